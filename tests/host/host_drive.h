// host_drive.h --- a temporary folder served as drive T: of the Windows stand-in
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "host/win32_dir.h"
#include "tests/support/temp_dir.h"

namespace hosttest {

// Maps T: to a fresh folder with the given drive options ("quota=300",
// "readonly", "cdrom,sector=2048", ...) while it lives.
class TempDrive {
 public:
  explicit TempDrive(const std::string& options = "") { set_options(options); }
  ~TempDrive() { unsetenv("STAVEMARK_DRIVES"); }

  // Changes the options of T: (the quota counter starts again).
  void set_options(const std::string& options) {
    std::string spec = "T=" + dir_.path() + (options.empty() ? "" : "," + options);
    setenv("STAVEMARK_DRIVES", spec.c_str(), 1);
  }

  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }

  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const { return read(file(name)); }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // T:\ as a host directory of the profile's family.
  std::unique_ptr<rio_dir> root() const { return std::unique_ptr<rio_dir>(get_current_dir()->open_dir(u"T:\\")); }

 private:
  stvtest::TempDir dir_;
};

}  // namespace hosttest
