// Temporary folder per test.
//
// Notes: a fixture that keeps one folder for the whole program makes it with
// new and never deletes it (the toolkit's application, say, lives until the
// process ends); the folders still alive are removed when the process ends.
// A forked child that ends through exit() removes none of its parent's.
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "tests/support/disk_registry.h"
#include "tests/support/run.h"
#include "tests/support/scratch_leftovers.h"

namespace stvtest {
namespace {

std::string scratch_base() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

// Whatever the folder holds goes, its mounts and loop devices first.
void remove_scratch(const std::string& path) {
  std::error_code ec;
  if (release_mounts_and_loops(path)) std::filesystem::remove_all(path, ec);
}

// The folders of this process not yet removed. Never destroyed: a folder
// kept by a static object may go after the process's end has been handled.
class LiveFolders {
 public:
  static LiveFolders& get() {
    static LiveFolders* folders = [] {
      auto* made = new LiveFolders;
      std::atexit([] { get().removeAll(); });
      return made;
    }();
    return *folders;
  }
  void add(const std::string& path, long owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_[path] = owner;
  }
  void drop(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.erase(path);
  }

 private:
  void removeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [path, owner] : paths_)
      if (owner == ::getpid()) remove_scratch(path);
    paths_.clear();
  }

  std::mutex mutex_;
  std::map<std::string, long> paths_;  // path, the process that made it
};

}  // namespace

TempDir::TempDir() : owner_(::getpid()) {
  LiveFolders& live = LiveFolders::get();
  const std::string base = scratch_base();
  // Once per process: what cases killed by their time limit left.
  static std::once_flag swept;
  std::call_once(swept, [&] { sweep_dead_scratch(base); });
  std::string pattern = base + "/" + kScratchPrefix + std::to_string(owner_) + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw FixtureError("cannot make a temporary folder: " + std::string(std::strerror(errno)));
  path_ = buf.data();
  live.add(path_, owner_);
}

TempDir::~TempDir() {
  if (::getpid() != owner_) return;
  LiveFolders::get().drop(path_);
  forget_disks_under(path_);
  const char* keep = std::getenv("STVTEST_KEEP");
  if (keep && *keep && std::string(keep) != "0") {
    // Renamed out of the scratch names, so that no later sweep takes it.
    const size_t name = path_.rfind('/') + 1;
    std::string kept = path_.substr(0, name) + "stvkept" + path_.substr(name + sizeof kScratchPrefix - 2);
    if (std::rename(path_.c_str(), kept.c_str()) != 0) kept = path_;
    std::fprintf(stderr, "stvtest: kept %s\n", kept.c_str());
    return;
  }
  remove_scratch(path_);
}

}  // namespace stvtest
