// recorder_fixture.h --- a recorder folder holding the stand-in recorder, and its disc state
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "library/fxwstring.h"
#include "tests/support/temp_dir.h"

namespace cdtest {

// A folder with `cdrecord` and `readcd` (the stand-in) and an empty state
// folder for its disc; STV_FAKE_DIR points there while the fixture lives.
class RecorderFolder {
 public:
  RecorderFolder() {
    std::filesystem::create_directory(bin());
    std::filesystem::create_directory(state());
    std::filesystem::create_symlink(STV_FAKE_RECORDER, bin() + "/cdrecord");
    std::filesystem::create_symlink(STV_FAKE_RECORDER, bin() + "/readcd");
    setenv("STV_FAKE_DIR", state().c_str(), 1);
  }
  ~RecorderFolder() { unsetenv("STV_FAKE_DIR"); }

  std::string bin() const { return dir_.file("bin"); }
  std::string state() const { return dir_.file("state"); }
  // The folder in Windows form, as the settings would hold it.
  FXWString folder() const { return FXWString::fromUtf8("Z:" + bin()); }

  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(state() + "/" + name, std::ios::binary) << text;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(state() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string disc() const { return state() + "/disc.img"; }

 private:
  stvtest::TempDir dir_;
};

}  // namespace cdtest
