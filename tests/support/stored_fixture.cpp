// stored_fixture.cpp --- xz-compressed fixtures of the source tree, uncompressed
#include "tests/support/stored_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "tests/support/run.h"

namespace stvtest {

// Copies the compressed fixture into the caller's folder and has xz unpack that copy, so the
// source tree itself is not written to.
std::string stored_fixture(const std::string& relative, const std::string& dir) {
  const char* source = std::getenv("STV_SOURCE_DIR");
  if (source == nullptr) throw FixtureError("STV_SOURCE_DIR is not set: run the test through ctest");
  const std::filesystem::path from = std::filesystem::path(source) / relative;
  const std::filesystem::path copy = std::filesystem::path(dir) / from.filename();
  std::filesystem::copy_file(from, copy, std::filesystem::copy_options::overwrite_existing);
  // xz -d turns x.img.xz into x.img and deletes its input; -f overwrites a result already there.
  run_checked({"xz", "-d", "-f", copy.string()});
  return copy.parent_path() / copy.stem();
}

}  // namespace stvtest
