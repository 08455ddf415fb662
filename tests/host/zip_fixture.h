// zip_fixture.h --- ZIP archives made with the real zip tool, and byte surgery on them
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "library/endian.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace hosttest {

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ZipMember {
  std::string name;
  std::string bytes;
  bool stored = false;
};

// Builds a ZIP of the members with `zip` (stored members with -0) and answers its bytes.
inline std::string make_zip(const std::vector<ZipMember>& members, const std::string& comment = "") {
  stvtest::TempDir dir;
  std::string zip = dir.file("out.zip");
  for (const ZipMember& m : members) {
    std::string path = dir.file("in/" + m.name);
    stvtest::run_checked({"mkdir", "-p", path.substr(0, path.find_last_of('/'))});
    write_file(path, m.bytes);
    std::vector<std::string> argv = {"zip", "-q", "-X"};
    if (m.stored) argv.push_back("-0");
    argv.push_back(zip);
    argv.push_back(m.name);
    stvtest::run_checked(argv, {.cwd = dir.file("in")});
  }
  if (!comment.empty()) stvtest::run_checked({"zip", "-q", "-z", zip}, {.input = comment});
  return read_file(zip);
}

// Offsets of the records inside a ZIP image.
inline size_t end_record(const std::string& zip) { return zip.rfind("PK\x05\x06"); }
inline size_t central_entry(const std::string& zip, int index = 0) {
  size_t at = le::get32(zip.data() + end_record(zip) + 16);
  for (int i = 0; i < index; ++i)
    at += 46 + le::get16(zip.data() + at + 28) + le::get16(zip.data() + at + 30) + le::get16(zip.data() + at + 32);
  return at;
}
inline size_t local_header(const std::string& zip, int index = 0) {
  return le::get32(zip.data() + central_entry(zip, index) + 42);
}

}  // namespace hosttest
