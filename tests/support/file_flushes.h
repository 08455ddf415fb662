// What FlushFileBuffers of the Windows stand-in flushed while a test runs,
// failing the flushes it picks; and the check that an archive's volumes and
// their folder were flushed. The real flush still runs each time.
// Header-only; the test links the host layer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/win32/files.h"

namespace stvtest {

class FileFlushes {
 public:
  struct Call {
    std::string path;  // the file or folder as the kernel named it when flushed
    uint64_t size = 0;
    bool folder = false;
    std::set<std::string> entries;  // a folder's names when it was flushed
  };

  FileFlushes() {
    win32::SetFlushHook([state = state_](const win32::FlushCall& c) { return state->take(c); });
  }
  ~FileFlushes() { win32::SetFlushHook(nullptr); }
  FileFlushes(const FileFlushes&) = delete;
  FileFlushes& operator=(const FileFlushes&) = delete;

  // From now on the flushes `which` picks fail with errno `error`.
  void fail(std::function<bool(const Call&)> which, int error) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->failing = std::move(which);
    state_->error = error;
  }
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->calls;
  }

 private:
  // Shared with the hook, which may outlive this object on another thread.
  struct State {
    int take(const win32::FlushCall& c) {
      Call call{c.path, c.size, c.folder, {}};
      std::error_code ec;
      if (c.folder)
        for (std::filesystem::directory_iterator it(c.path, ec), end; !ec && it != end; it.increment(ec))
          call.entries.insert(it->path().filename().string());
      std::lock_guard<std::mutex> hold(lock);
      calls.push_back(call);
      return failing && failing(call) ? error : 0;
    }
    std::mutex lock;
    std::vector<Call> calls;
    std::function<bool(const Call&)> failing;
    int error = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The archive `prefix` + ".vkz" in `folder` reached stable storage before it
// was done: each volume in turn was flushed with its final size, under its
// number or the plain name it had then, and at once the folder listing it;
// a volume renamed since had the folder flushed again with its new name
// before the next volume was flushed; the last flush is the folder's,
// listing every volume under the name it has now.
inline void expectArchiveFlushed(const std::vector<FileFlushes::Call>& calls, const std::string& folder,
                                 const std::string& prefix) {
  namespace fs = std::filesystem;
  const std::string where = fs::canonical(folder).string();
  const std::string plain = prefix + ".vkz";
  std::vector<std::string> names;  // the volumes as they are now, in order
  for (uint32_t k = 1; fs::exists(fs::path(where) / (prefix + std::to_string(k) + ".vkz")); ++k)
    names.push_back(prefix + std::to_string(k) + ".vkz");
  ASSERT_TRUE(fs::exists(fs::path(where) / plain)) << plain;
  names.push_back(plain);
  std::vector<FileFlushes::Call> here;
  for (const FileFlushes::Call& c : calls)
    if ((c.folder ? c.path : fs::path(c.path).parent_path().string()) == where) here.push_back(c);
  auto listed = [&](size_t i, const std::string& name) { return here[i].folder && here[i].entries.count(name) > 0; };

  size_t at = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string numbered = prefix + std::to_string(k + 1) + ".vkz";
    const uint64_t size = fs::file_size(fs::path(where) / names[k]);
    while (at < here.size() && (here[at].folder || here[at].size != size ||
                                (fileName(here[at].path) != numbered && fileName(here[at].path) != plain)))
      ++at;
    ASSERT_LT(at, here.size()) << names[k] << " was never flushed with all of it written";
    const std::string then = fileName(here[at].path);
    ASSERT_LT(at + 1, here.size()) << names[k];
    EXPECT_TRUE(listed(at + 1, then)) << "the folder is flushed with " << then << " in it";
    ++at;
    if (then == names[k] || k + 1 == names.size()) continue;
    size_t renamed = at;
    while (renamed < here.size() && here[renamed].folder && !(listed(renamed, names[k]) && !listed(renamed, then)))
      ++renamed;
    EXPECT_TRUE(renamed < here.size() && here[renamed].folder)
        << then << " became " << names[k] << " without a flush of the folder before the next volume";
  }
  ASSERT_FALSE(here.empty());
  const size_t last = here.size() - 1;
  EXPECT_TRUE(here[last].folder) << "the folder is flushed last";
  for (const std::string& name : names) EXPECT_TRUE(listed(last, name)) << name << " in the last folder flush";
  const std::string renamed = prefix + std::to_string(names.size()) + ".vkz";
  EXPECT_FALSE(listed(last, renamed)) << "the folder is flushed after the last volume took the plain name";
}

}  // namespace stvtest
