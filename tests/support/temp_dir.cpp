// Temporary folder per test.
//
// Notes: a fixture that keeps one folder for the whole program makes it with
// new and never deletes it (the toolkit's application, say, lives until the
// process ends); the folders still alive are removed when the process ends.
// A forked child that ends through exit() removes none of its parent's. The
// lock that tells a live folder belongs to the process that made it: a child
// forked from it closes its copies of the handles at once (closing drops no
// lock its parent still holds), so that a child left running after its
// parent was killed keeps no folder.
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>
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
      // No other thread changes the list while a child is forked.
      ::pthread_atfork([] { get().mutex_.lock(); }, [] { get().mutex_.unlock(); },
                       [] { get().forgetLocksInChild(); });
      return made;
    }();
    return *folders;
  }

  // Makes a folder from `pattern` (mkdtemp's) and takes its lock; its path
  // and handle. Under the list's lock, so that no child is forked between.
  std::pair<std::string, int> make(const std::string& pattern, long owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A sweep may take a folder made but not yet locked: then another.
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::vector<char> buf(pattern.begin(), pattern.end());
      buf.push_back('\0');
      if (!::mkdtemp(buf.data()))
        throw FixtureError("cannot make a temporary folder: " + std::string(std::strerror(errno)));
      const int fd = lock_scratch(AT_FDCWD, buf.data());
      if (fd < 0) {
        ::rmdir(buf.data());  // unless a sweep has removed it already
        continue;
      }
      paths_[buf.data()] = {owner, fd};
      return {buf.data(), fd};
    }
    throw FixtureError("cannot make a temporary folder: every one made was swept before it was locked");
  }
  // Answers whether the folder was still listed.
  bool drop(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_.erase(path) != 0;
  }

 private:
  struct Held {
    long owner;  // the process that made it
    int lock;
  };

  void removeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [path, held] : paths_) {
      if (held.owner != ::getpid()) continue;
      remove_scratch(path);
      ::close(held.lock);
    }
    paths_.clear();
  }
  // In a forked child, which owns none of them (no lock is taken here).
  void forgetLocksInChild() {
    for (const auto& [path, held] : paths_) ::close(held.lock);
    paths_.clear();
    mutex_.unlock();
  }

  std::mutex mutex_;
  std::map<std::string, Held> paths_;
};

}  // namespace

TempDir::TempDir() : owner_(::getpid()) {
  LiveFolders& live = LiveFolders::get();
  const std::string base = scratch_base();
  // Once per process: what cases killed by their time limit left.
  static std::once_flag swept;
  std::call_once(swept, [&] { sweep_dead_scratch(base); });
  std::tie(path_, lock_) = live.make(base + "/" + kScratchPrefix + std::to_string(owner_) + ".XXXXXX", owner_);
}

TempDir::~TempDir() {
  if (::getpid() != owner_) return;
  // Its handle was closed with the list's entry when the process ended.
  if (!LiveFolders::get().drop(path_)) return;
  forget_disks_under(path_);
  const char* keep = std::getenv("STVTEST_KEEP");
  if (keep && *keep && std::string(keep) != "0") {
    // Renamed out of the scratch names, so that no later sweep takes it.
    const size_t name = path_.rfind('/') + 1;
    std::string kept = path_.substr(0, name) + "stvkept" + path_.substr(name + sizeof kScratchPrefix - 2);
    if (std::rename(path_.c_str(), kept.c_str()) != 0) kept = path_;
    std::fprintf(stderr, "stvtest: kept %s\n", kept.c_str());
  } else {
    remove_scratch(path_);
  }
  ::close(lock_);
}

}  // namespace stvtest
