// The message catalogue: file round trip, damaged files, and loading before
// every other static object of a program.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "library/endian.h"
#include "library/message_catalog.h"
#include "library/message_catalog_writer.h"
#include "tests/host/host_drive.h"
#include "tests/host/zip_fixture.h"

namespace {

using namespace hosttest;
namespace fs = std::filesystem;

// Builds catalogues in memory with buildMessageCatalogue and reads them back through a temporary
// drive, whole, damaged or with the wrong message count. The later tests put a catalogue beside a
// copied probe program, or in a ZIP appended to it, and judge the load by exit code and output. In
// both halves the count fixed in the reading code must equal the count in the file.
std::vector<CatalogueEntry> sample() {
  return {{u"Hello"}, {u"W\u00f6rld {0}"}, {u"", "cp437", true}, {u""}, {u"<b>last</b>"}};
}

// Reads catalogue bytes through the host layer into a catalogue of `count`.
bool read_bytes(const std::string& bytes, MessageCatalog& cat, uint8_t* status = nullptr) {
  TempDrive t;
  t.put("c.msg", bytes);
  auto root = t.root();
  std::unique_ptr<ri_file> in(root->open_read(u"c.msg"));
  bool ok = MessageCatalog::read(cat, in.get());
  // The stream status tells two refusals apart that both return false: status_end when the data
  // ran out, status_ok when the bytes were there but their content was rejected.
  if (status) *status = in->status;
  return ok;
}

TEST(MessageCatalog, RoundTrip) {
  MessageCatalog cat("c.msg", 5);
  ASSERT_TRUE(read_bytes(buildMessageCatalogue(sample()), cat));
  EXPECT_EQ(std::u16string(cat.text(0)), u"Hello");
  EXPECT_EQ(std::u16string(cat.text(1)), u"W\u00f6rld {0}");
  EXPECT_STREQ(cat.bytes(2), "cp437");
  EXPECT_EQ(std::u16string(cat.text(3)), u"");
  EXPECT_EQ(std::u16string(cat.text(4)), u"<b>last</b>");
  // The five entries have indices 0 to 4. One past them gives null, unlike entry 3, which exists
  // and is an empty string.
  EXPECT_EQ(cat.text(5), nullptr);
}

struct CatalogDamage {
  const char* what;
  void (*apply)(std::string& file);
  uint8_t stream_status;
};

// The pool size stands at byte 4 and the offsets start at byte 8, four bytes each, so byte 12
// holds the offset of entry 1. Cutting to 8 + 6 bytes leaves one offset and half of the next.
const CatalogDamage catalogDamages[] = {
    {"cut in the offsets", [](std::string& f) { f.resize(8 + 6); }, status_end},
    {"cut in the pool", [](std::string& f) { f.resize(f.size() - 3); }, status_end},
    {"cut in the header", [](std::string& f) { f.resize(5); }, status_end},
    {"odd offset", [](std::string& f) { le::put32(f.data() + 12, 1); }, status_ok},
    {"offset past the pool", [](std::string& f) { le::put32(f.data() + 12, 0x10000); }, status_ok},
    {"pool without terminator", [](std::string& f) { f[f.size() - 1] = 'x'; }, status_ok},
    {"huge pool claimed", [](std::string& f) { le::put32(f.data() + 4, 0xFFFFFFF0); }, status_end},
};

TEST(MessageCatalog, DamagedFilesAreRejectedWhole) {
  std::string good = buildMessageCatalogue(sample());
  for (const CatalogDamage& d : catalogDamages) {
    SCOPED_TRACE(d.what);
    std::string bad = good;
    d.apply(bad);
    MessageCatalog cat("c.msg", 5);
    uint8_t st = 99;
    EXPECT_FALSE(read_bytes(bad, cat, &st));
    EXPECT_EQ(st, d.stream_status);
    // The "odd offset" row spoils just entry 1, yet entry 0 must be null too: a failed read leaves
    // nothing usable behind.
    EXPECT_EQ(cat.text(0), nullptr);
  }
}

TEST(MessageCatalog, CountMustMatchTheBuiltInOne) {
  std::string file = buildMessageCatalogue(sample());
  MessageCatalog fewer("c.msg", 4), more("c.msg", 6);
  EXPECT_FALSE(read_bytes(file, fewer));
  EXPECT_FALSE(read_bytes(file, more));
}

// A copy of the catalogue probe program (3 messages, "probe.msg").
struct ProbeProgram {
  ProbeProgram() {
    path = dir.file("cat");
    fs::copy_file(CATALOGUE_PROBE, path);
  }
  stvtest::RunResult run() const { return stvtest::run({path}); }
  void append_zip(const std::string& zip) {
    write_file(dir.file("a.zip"), zip);
    // A ZIP is located from its end, so the program's bytes may stand in front of it and the
    // joined file still runs.
    std::string joined = stvtest::run_checked({"cat", path, dir.file("a.zip")}).out;
    write_file(path, joined);
    fs::permissions(path, fs::perms::owner_all);
  }
  stvtest::TempDir dir;
  std::string path;
};

std::string probe_catalogue(const std::u16string& first) {
  return buildMessageCatalogue({{first}, {u"Gr\u00fc\u00dfe"}, {u"", "cp437", true}});
}

TEST(MessageCatalogLoad, LoadsFirstFromTheArchiveOrALooseFile) {
  ProbeProgram p;
  p.append_zip(make_zip({{"probe.msg", probe_catalogue(u"from the archive")}}));
  stvtest::RunResult r = p.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "from the archive\nGr\u00fc\u00dfe\ncp437\n");
  // The archive is still attached in this second run, so the new first line proves that the loose
  // file takes precedence.
  write_file(p.dir.file("probe.msg"), probe_catalogue(u"loose file"));
  EXPECT_EQ(p.run().out, "loose file\nGr\u00fc\u00dfe\ncp437\n");
}

TEST(MessageCatalogLoad, MissingOrMismatchedCatalogueEndsTheProgram) {
  ProbeProgram p;
  stvtest::RunResult missing = p.run();
  EXPECT_EQ(missing.exit_code, 255);
  EXPECT_NE(missing.err.find("ABNORMAL TERMINATION"), std::string::npos);
  // Two messages here and four below both miss the three that the probe expects, so too many is as
  // fatal as too few.
  write_file(p.dir.file("probe.msg"), buildMessageCatalogue({{u"a"}, {u"b"}}));
  EXPECT_EQ(p.run().exit_code, 255);
  write_file(p.dir.file("probe.msg"), buildMessageCatalogue({{u"a"}, {u"b"}, {u"c"}, {u"d"}}));
  EXPECT_EQ(p.run().exit_code, 255);
  std::string cut = probe_catalogue(u"x");
  // The pool is now four bytes shorter than its header says, so the load fails although the
  // message count is right.
  cut.resize(cut.size() - 4);
  write_file(p.dir.file("probe.msg"), cut);
  stvtest::RunResult r = p.run();
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, "");
}

}  // namespace
