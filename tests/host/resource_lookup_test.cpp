// Resource lookup through a copy of a small program: loose file beside the
// program, then "<program>.dat", then the ZIP appended to the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/host/zip_fixture.h"

namespace {

using namespace hosttest;
namespace fs = std::filesystem;

// A copy of the probe program in a fresh folder.
struct Program {
  Program(const std::string& probe, const std::string& name) {
    path = dir.file(name);
    fs::copy_file(probe, path);
  }
  void append_zip(const std::string& zip) {
    // As the build does it: cat program archive > program.
    write_file(dir.file("archive.zip"), zip);
    std::string joined = stvtest::run_checked({"cat", path, dir.file("archive.zip")}).out;
    write_file(path, joined);
    fs::permissions(path, fs::perms::owner_all);
  }
  stvtest::RunResult run(const std::vector<std::string>& args, const std::string& cwd = "") const {
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    return stvtest::run(argv, {.cwd = cwd});
  }
  stvtest::TempDir dir;
  std::string path;
};

TEST(ResourceLookup, LooseFileThenDatArchiveThenAppendedArchive) {
  Program p(RESOURCE_PROBE, "probe");
  EXPECT_EQ(p.run({"a.txt"}).out, "null");
  p.append_zip(make_zip({{"a.txt", "from the appended archive"}, {"b.txt", "only appended", true}}));
  EXPECT_EQ(p.run({"a.txt"}).out, "from the appended archive");
  write_file(p.dir.file("probe.dat"), make_zip({{"a.txt", "from the dat archive"}}));
  EXPECT_EQ(p.run({"a.txt"}).out, "from the dat archive");
  EXPECT_EQ(p.run({"b.txt"}).out, "null");  // the dat file replaces the whole archive
  write_file(p.dir.file("a.txt"), "loose beside the program");
  EXPECT_EQ(p.run({"a.txt"}).out, "loose beside the program");
}

TEST(ResourceLookup, FilePlantedInTheCurrentDirectoryIsNotUsed) {
  Program p(RESOURCE_PROBE, "probe");
  p.append_zip(make_zip({{"a.txt", "genuine"}}));
  stvtest::TempDir elsewhere;
  write_file(elsewhere.file("a.txt"), "planted");
  EXPECT_EQ(p.run({"a.txt"}, elsewhere.path()).out, "genuine");
}

TEST(ResourceLookup, EmptyAndMissingResourcesLoadAsNull) {
  Program p(RESOURCE_PROBE, "probe");
  p.append_zip(make_zip({{"empty.txt", ""}}));
  EXPECT_EQ(p.run({"empty.txt"}).out, "null");
  EXPECT_EQ(p.run({"nothing.txt"}).out, "null");
}

TEST(ResourceLookup, DamagedMemberDoesNotLoad) {
  Program p(RESOURCE_PROBE, "probe");
  std::string zip = make_zip({{"a.txt", "some text", true}});
  zip[central_entry(zip) + 16] ^= 1;
  zip[local_header(zip) + 14] ^= 1;
  p.append_zip(zip);
  EXPECT_EQ(p.run({"a.txt"}).out, "null");
}

}  // namespace
