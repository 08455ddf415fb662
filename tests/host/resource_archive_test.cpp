// The ZIP reader over real archives made by zip, and over damaged copies of them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/resource_archive.h"
#include "tests/host/host_drive.h"
#include "tests/host/zip_fixture.h"

namespace {

using namespace hosttest;

// Makes archives with the zip tool, opens them with zip_file over a temporary drive and compares
// member bytes and statuses. The damage tests alter chosen fields of a good archive. A fault in
// the directory must show when the archive is opened, a fault in a member when that member is
// opened or read. The last test installs its own resourceOpener and reads a data file through the
// icu_data functions.
std::string text(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + " of the resource text\n";
  s.resize(n);
  return s;
}

// A zip_file over the given bytes, kept with its input file.
struct OpenZip {
  OpenZip(const TempDrive& t, const std::string& bytes) {
    t.put("a.zip", bytes);
    root = t.root();
    input.reset(root->open_read(u"a.zip"));
    zip = std::make_unique<zip_file>(input.get());
  }
  // Reads a member whole in steps of `step`; answers the bytes, status in *status.
  std::string read(const char16_t* name, uint32_t step, uint8_t* status) {
    std::unique_ptr<si_file> f(zip->open_read(name));
    if (!f) {
      *status = zip->status;
      // A refused member leaves its reason in the archive's status, as there is no member object
      // to ask. The marker text keeps this case apart from an empty member, which returns "".
      return "(none)";
    }
    std::string out;
    std::string buf(step, '\0');
    for (;;) {
      uint32_t done = 0;
      f->read(buf.data(), step, &done);
      out.append(buf.data(), done);
      // A clean end is a read of zero bytes with the status still ok. Bytes delivered together
      // with a failure have already been appended above.
      if (done == 0 || f->status != status_ok) break;
    }
    *status = f->status;
    return out;
  }
  // zip_file works on the raw pointer held by input, so input must outlive it. Members are
  // destroyed in reverse order of declaration: zip, then input, then root.
  std::unique_ptr<rio_dir> root;
  std::unique_ptr<ri_file> input;
  std::unique_ptr<zip_file> zip;
};

TEST(ZipArchive, StoredAndDeflatedMembersReadBack) {
  TempDrive t;
  std::string big = text(200000), small = "stored bytes";
  OpenZip z(t, make_zip({{"big.txt", big}, {"small.bin", small, true}}));
  ASSERT_EQ(z.zip->status, status_ok);
  uint8_t st = 99;
  // With full reads, 200000 bytes arrive as three blocks of 65536 and one of 3392, followed by an
  // empty read that ends the loop.
  EXPECT_EQ(z.read(u"big.txt", 65536, &st), big);
  EXPECT_EQ(st, status_ok);
  EXPECT_EQ(z.read(u"big.txt", 1, &st), big);  // byte by byte gives the same
  EXPECT_EQ(st, status_ok);
  EXPECT_EQ(z.read(u"small.bin", 5, &st), small);
  EXPECT_EQ(st, status_ok);
}

TEST(ZipArchive, ListingAnswersSizesAndNames) {
  TempDrive t;
  std::string big = text(50000);
  OpenZip z(t, make_zip({{"big.txt", big}, {"sub/Inner.TXT", "x", true}}));
  std::unique_ptr<i_dir::iterator> it(z.zip->begin());
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(std::u16string(it->name()), u"big.txt");
  EXPECT_EQ(it->size(), big.size());
  EXPECT_LT(it->packed_size(), big.size());
  EXPECT_EQ(it->kind(), kind_file);
  EXPECT_EQ(it->identifier(), nullptr);
  it->next();
  // The listing gives the name as stored, with its case and slash; differences in case and
  // separator are ignored when names are compared.
  EXPECT_EQ(std::u16string(it->name()), u"sub/Inner.TXT");
  it->next();
  EXPECT_EQ(it->status, status_end);
  EXPECT_EQ(it->name(), nullptr);
}

TEST(ZipArchive, NamesMatchWithoutAsciiCaseAndEitherSeparator) {
  EXPECT_TRUE(zip_name_equal(u"SUB\\inner.txt", u"sub/Inner.TXT"));
  EXPECT_TRUE(zip_name_equal(u"sub/x", u"sub\\X"));
  EXPECT_FALSE(zip_name_equal(u"\u00e9.txt", u"\u00c9.txt"));
  // A name that is merely the beginning of the other does not match.
  EXPECT_FALSE(zip_name_equal(u"a.txt", u"a.txt2"));
  TempDrive t;
  OpenZip z(t, make_zip({{"sub/Inner.TXT", "found", true}}));
  uint8_t st;
  EXPECT_EQ(z.read(u"SUB\\inner.txt", 64, &st), "found");
  EXPECT_EQ(z.zip->open_read(u"missing"), nullptr);
  EXPECT_EQ(z.zip->status, status_end);
}

TEST(ZipArchive, EmptyMemberDeliversNothingAndPassesItsCrc) {
  TempDrive t;
  OpenZip z(t, make_zip({{"empty.txt", ""}}));
  uint8_t st = 99;
  EXPECT_EQ(z.read(u"empty.txt", 16, &st), "");
  EXPECT_EQ(st, status_ok);
}

TEST(ZipArchive, DirectoryOperationsAreNotSupported) {
  TempDrive t;
  OpenZip z(t, make_zip({{"a", "b"}}));
  EXPECT_EQ(z.zip->open_dir(u"x"), nullptr);
  EXPECT_EQ(z.zip->status, status_not_supported);
  EXPECT_EQ(z.zip->self_entry(), nullptr);
  EXPECT_EQ(z.zip->status, status_not_supported);
  EXPECT_EQ(z.zip->path(), nullptr);
  EXPECT_EQ(z.zip->relation(z.zip.get()), 0);
  EXPECT_EQ(z.zip->relation(z.root.get()), 2);
}

// Damage applied to a good archive of one deflated member, and what it must give.
struct Damage {
  const char* what;
  void (*apply)(std::string& zip);
  uint8_t archive_status;  // status of the archive after opening
  uint8_t member_status;   // status after reading the member whole (if the archive opened)
};

void flip_crc(std::string& z) {
  // Central and local CRC changed alike: the header check passes, the data check fails.
  z[central_entry(z) + 16] ^= 1;
  z[local_header(z) + 14] ^= 1;
}
void unknown_method(std::string& z) {
  // Method 12 is neither stored (0) nor deflated (8). Both headers are changed alike, so that the
  // method is what fails and not the comparison of the two headers.
  le::put16(z.data() + central_entry(z) + 10, 12);
  le::put16(z.data() + local_header(z) + 8, 12);
}
// Changes the packed size in the local header alone, so it no longer agrees with the central
// entry.
void local_mismatch(std::string& z) { z[local_header(z) + 18] ^= 1; }
void bad_local_signature(std::string& z) { z[local_header(z)] = 'X'; }
void directory_too_big(std::string& z) { le::put32(z.data() + end_record(z) + 12, 0x7FFFFFFF); }
// Offset 28 is the name length; 65535 characters would run far beyond the end of the directory.
void name_past_directory(std::string& z) { le::put16(z.data() + central_entry(z) + 28, 0xFFFF); }
void no_entries(std::string& z) {
  // The entry counts for this disk and for the whole archive are both cleared, so they still agree
  // and the archive is refused for being empty.
  le::put16(z.data() + end_record(z) + 8, 0);
  le::put16(z.data() + end_record(z) + 10, 0);
}
// The end record follows the central directory, so a cut 20 bytes into the first entry removes it
// as well.
void truncated_directory(std::string& z) { z.resize(central_entry(z) + 20); }
void other_disk(std::string& z) { le::put16(z.data() + end_record(z) + 4, 1); }
void huge_size(std::string& z) {
  // The uncompressed size is at 24 in the central entry and at 22 in the local header. With both
  // changed alike the archive still opens, and the member is what fails.
  le::put32(z.data() + central_entry(z) + 24, 0xFFFFFFF0);
  le::put32(z.data() + local_header(z) + 22, 0xFFFFFFF0);
}
void data_past_end(std::string& z) {
  // The packed size becomes 16777215 in both headers, far more than the few thousand bytes that
  // the file can hold.
  le::put32(z.data() + central_entry(z) + 20, 0x00FFFFFF);
  le::put32(z.data() + local_header(z) + 18, 0x00FFFFFF);
}
void garbage_data(std::string& z) {
  // Member data starts after the 30 fixed bytes of the local header, the name and the extra field.
  // For "member.txt" without an extra field that is 30 + 10 + 0 = 40.
  size_t data = local_header(z) + 30 + le::get16(z.data() + local_header(z) + 26) +
                le::get16(z.data() + local_header(z) + 28);
  // A deflate block opens with three header bits. In 0xFF they are all ones, which gives the
  // reserved block type 3, so decoding fails at the first block.
  for (size_t i = 0; i < 8; ++i) z[data + i] = static_cast<char>(0xFF);
}

const Damage damages[] = {
    {"wrong CRC", flip_crc, status_ok, status_bad_format},
    {"unknown method", unknown_method, status_ok, status_not_supported},
    {"local header differs", local_mismatch, status_ok, status_bad_format},
    {"bad local signature", bad_local_signature, status_ok, status_bad_format},
    {"directory bigger than the file", directory_too_big, status_bad_format, 0},
    {"entry name past the directory", name_past_directory, status_bad_format, 0},
    {"no entries", no_entries, status_bad_format, 0},
    {"truncated central directory", truncated_directory, status_bad_format, 0},
    {"spanned archive", other_disk, status_bad_format, 0},
    {"impossible uncompressed size", huge_size, status_ok, status_bad_format},
    {"data past the end of the file", data_past_end, status_ok, status_bad_format},
    {"corrupt deflate data", garbage_data, status_ok, status_bad_format},
};

TEST(ZipArchive, DamagedArchivesGiveTheirStatus) {
  std::string good = make_zip({{"member.txt", text(20000)}});
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string bad = good;
    d.apply(bad);
    TempDrive t;
    OpenZip z(t, bad);
    EXPECT_EQ(z.zip->status, d.archive_status);
    uint8_t st = 99;
    std::string got = z.read(u"member.txt", 4096, &st);
    // An archive that failed to open must refuse both ways in: a member by name and the listing.
    if (d.archive_status != status_ok) {
      EXPECT_EQ(got, "(none)");
      EXPECT_EQ(z.zip->begin(), nullptr);
    } else {
      EXPECT_EQ(st, d.member_status);
    }
  }
}

TEST(ZipArchive, CrcIsCheckedWhenTheReaderStopsAtTheSize) {
  std::string zip = make_zip({{"m.txt", "exactly these bytes", true}});
  flip_crc(zip);
  TempDrive t;
  OpenZip z(t, zip);
  std::unique_ptr<si_file> f(z.zip->open_read(u"m.txt"));
  ASSERT_NE(f, nullptr);
  std::string buf(f->size(), '\0');
  uint32_t done = 0;
  f->read(buf.data(), static_cast<uint32_t>(buf.size()), &done);
  EXPECT_EQ(done, buf.size());
  // The buffer is exactly as long as the member, so no second read ever asks for the end. The CRC
  // must therefore be compared as the last byte is delivered; the bytes arrive in full, and the
  // status alone tells that they are wrong.
  EXPECT_EQ(f->status, status_bad_format);
}

TEST(ZipArchive, LongCommentIsSearchedButNotBeyondTheWindow) {
  // With its 22 fixed bytes the end record starts 65022 bytes before the end of the file, within
  // the 65557 that the longest comment allows.
  std::string with_comment = make_zip({{"a.txt", "A", true}}, std::string(65000, 'c'));
  TempDrive t;
  {
    OpenZip z(t, with_comment);
    uint8_t st;
    EXPECT_EQ(z.read(u"a.txt", 8, &st), "A");
  }
  // An end record further than the window from the end is not looked for.
  std::string far = make_zip({{"a.txt", "A", true}}) + std::string(70000, '\0');
  // The zeros put the end record 70022 bytes from the end, farther than a comment of 65535 bytes
  // could.
  OpenZip z(t, far);
  EXPECT_EQ(z.zip->status, status_bad_format);
}

TEST(ZipArchive, TinyFilesHoldNoArchive) {
  TempDrive t;
  // The signature is right, but the file is 10 bytes long and an end record needs 22.
  OpenZip z(t, "PK\x05\x06 short");
  EXPECT_EQ(z.zip->status, status_bad_format);
  OpenZip e(t, "");
  EXPECT_EQ(e.zip->status, status_bad_format);
}

}  // namespace

#include "library/resource_lookup.h"

namespace {

// The text library's data file is read through the resource opener.
hosttest::TempDrive* icu_drive = nullptr;
i_file* open_from_drive(const char* name) {
  auto root = icu_drive->root();
  // Each char becomes one char16_t, which is correct for ASCII names like the ones used here.
  std::u16string wide(name, name + std::char_traits<char>::length(name));
  // The root directory object goes away on return, so the opened file must work without it. The
  // caller takes over the file.
  return root->open_read(wide.c_str());
}

TEST(IcuDataHooks, ReadThroughTheResourceOpener) {
  hosttest::TempDrive t;
  t.put("icudt20l.dat", "0123456789");
  icu_drive = &t;
  auto saved = resourceOpener;
  resourceOpener = open_from_drive;
  EXPECT_EQ(icu_data_open(nullptr, "rb"), nullptr);
  EXPECT_EQ(icu_data_open("", "rb"), nullptr);
  EXPECT_EQ(icu_data_open("missing.dat", "rb"), nullptr);
  icu_data_file* f = icu_data_open("icudt20l.dat", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(icu_data_size(f), 10);
  char buf[8];
  EXPECT_EQ(icu_data_read(f, buf, 8), 8);
  EXPECT_FALSE(icu_data_error(f));
  // Of the 10 bytes, 8 went to the first read and 2 remain. A short count at the end is not an
  // error.
  EXPECT_EQ(icu_data_read(f, buf, 8), 2);
  EXPECT_FALSE(icu_data_error(f));
  icu_data_close(f);
  EXPECT_TRUE(icu_data_error(nullptr));
  // The opener is global and reads from t through icu_drive, so it must not stay installed after t
  // is gone.
  resourceOpener = saved;
}

}  // namespace
