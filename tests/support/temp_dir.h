// A temporary folder that lives as long as one test.
#pragma once

#include <string>

namespace stvtest {

// Makes a fresh folder under $TMPDIR (or /tmp) on construction and removes it,
// with everything inside (mounts and loop devices over its files released
// first), on destruction, or when the process ends for one never destroyed.
// Set STVTEST_KEEP=1 to keep it for inspection (it is renamed stvkept.* and
// its path printed). While the process that made it runs, it holds the
// folder's lock; a forked child neither holds nor drops it. The first one a
// process makes also sweeps the folders of test processes that were killed
// (see scratch_leftovers.h).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name; makes no file.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  long owner_;     // the process that made it
  int lock_ = -1;  // its handle on the folder, locked
};

}  // namespace stvtest
