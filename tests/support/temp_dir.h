// A temporary folder that lives as long as one test.
#pragma once

#include <string>

namespace stvtest {

// Makes a fresh folder under $TMPDIR (or /tmp) on construction and removes it,
// with everything inside, on destruction. Set STVTEST_KEEP=1 to keep it for
// inspection (its path is then printed).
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
};

}  // namespace stvtest
