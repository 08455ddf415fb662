// ISO 9660 session headers: names, order, layout, and what xorriso reads of them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "backup/cd/cdrecord_writer.h"
#include "backup/cd/iso9660_session.h"
#include "library/endian.h"
#include "tests/cd/recorder_fixture.h"
#include "tests/support/run.h"

namespace backupmedia {
namespace {

// Checks the ISO 9660 header at the start of a CD session on three levels: file names and their
// order, the bytes BuildSessionHeader lays out, and what ParseEarlierSession accepts when those
// bytes are read back. The parser tests build a good header and then damage one spot, so builder
// and parser are held to the same layout. The last test burns two sessions through the recorder
// writer and lets xorriso extract them. Session data starts 21 sectors after the session's own
// start, behind 16 empty sectors and 5 header sectors.
const uint8_t kStamp[7] = {126, 12, 14, 15, 40, 5, 4};

CDFileInfo File(const char16_t* name, uint32_t start, uint32_t size) {
  // Going through FromName checks the name and folds it to upper case; start is a sector number
  // and size a byte count.
  CDFileInfo f = CDFileInfo::FromName(name);
  f.start = start;
  f.size = size;
  std::memcpy(f.date, kStamp, 7);
  return f;
}

TEST(CDFileName, NamesFromVolumeNames) {
  struct Case {
    std::u16string name;
    const char* identifier;  // null: invalid
  } cases[] = {
      {u"img.vkz", "IMG.VKZ;1"},
      {u"IMG2", "IMG2.;1"},
      {u"a_1.B2", "A_1.B2;1"},
      {u".VKZ", nullptr},
      {u"A.B.C", nullptr},
      {u"my img.vkz", nullptr},
      {u"my-img.vkz", nullptr},
      {u"caf\u00e9.vkz", nullptr},
      {u"", nullptr},
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ1.234", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1.234;1"},  // 31 characters
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ12.234", nullptr},                          // 32
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", nullptr},  // 31 plus the added period
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    CDFileInfo f = CDFileInfo::FromName(c.name);
    // A valid name gets a period even without an extension, then ";1", so IMG2 becomes IMG2.;1.
    // The limit of 31 characters counts the period but not the ";1".
    EXPECT_EQ(f.valid(), c.identifier != nullptr);
    if (c.identifier) EXPECT_EQ(f.Identifier(), c.identifier);
    else EXPECT_TRUE(f.base.empty() && f.extension.empty());
  }
  EXPECT_FALSE(CDFileInfo::FromBytes("A\xE9.VKZ").valid());
}

TEST(CDFileName, SetOrdersByBaseThenExtensionAndReplacesTheSameName) {
  CDFileSet set;
  // The base decides before the extension, so IMG.B stays ahead of IMG1, and '_' (0x5F) sorts
  // after '1' (0x31).
  for (const char16_t* n : {u"IMG_", u"IMG1", u"IMG", u"IMG.B", u"IMG.A"}) EnterFile(&set, File(n, 1, 1));
  // Folds to IMG1 and so replaces that entry instead of adding a sixth; the start of 99 found
  // below shows that the newer data won.
  EnterFile(&set, File(u"img1", 99, 7));
  std::vector<std::string> order;
  for (const auto& f : set) order.push_back(f.Identifier());
  EXPECT_EQ(order, (std::vector<std::string>{"IMG.;1", "IMG.A;1", "IMG.B;1", "IMG1.;1", "IMG_.;1"}));
  EXPECT_EQ(set.find(File(u"IMG1", 0, 0))->start, 99u);
}

uint32_t Both32(const uint8_t* p) {
  // ISO 9660 stores such numbers twice, little-endian and then big-endian. The first half is
  // returned; a differing second half records a failure but does not stop the test.
  uint32_t v = le::get32(p);
  EXPECT_EQ(v, (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7]);
  return v;
}

TEST(SessionHeader, LayoutOfAFirstAndALaterSession) {
  std::vector<uint8_t> h;
  CDFileSet set;
  EnterFile(&set, File(u"IMG.VKZ", 21, 5000));
  ASSERT_TRUE(BuildSessionHeader(0, set, kStamp, &h));
  // Sector 16 holds the primary descriptor, 18 and 19 the path tables and 20 the root directory,
  // so file data can begin at sector 21.
  ASSERT_EQ(h.size(), 21u * 2048);
  for (size_t i = 0; i < 16 * 2048; ++i) ASSERT_EQ(h[i], 0) << i;
  const uint8_t* d = &h[16 * 2048];
  EXPECT_EQ(Both32(d + 80), 24u);  // 21 + ceil(5000 / 2048)
  EXPECT_EQ(le::get32(d + 140), 18u);
  EXPECT_EQ(d[151], 19);
  // The stamp's year counts from 1900: 126 gives 2026, then 12 14 15 40 05 and 00 hundredths. The
  // zone follows as a raw byte in quarter hours, so 4 is one hour ahead of GMT.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 813), 16), "2026121415400500");
  EXPECT_EQ(d[829], 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 847), 17), std::string(16, '0') + '\0');
  const uint8_t* root = &h[20 * 2048];
  // The directory opens with its own and its parent's entry, 34 bytes each, so the first file
  // record is at 68. Its first byte is its length: 33 fixed bytes plus the identifier, padded to
  // an even number.
  EXPECT_EQ(root[68], 33 + 9 + 0);  // "IMG.VKZ;1" is odd: no padding
  EXPECT_EQ(Both32(root + 68 + 10), 5000u);

  CDFileSet later;
  EnterFile(&later, File(u"A", 21, 100));
  EnterFile(&later, File(u"B", 20021, 2048));
  EnterFile(&later, File(u"ABCDEFG", 21, 100));   // "ABCDEFG.;1": 10 bytes, padded to 44
  EnterFile(&later, File(u"ABCDEFGH", 21, 100));  // "ABCDEFGH.;1": 11 bytes, 44
  ASSERT_TRUE(BuildSessionHeader(20000, later, kStamp, &h));
  d = &h[16 * 2048];
  // The volume size counts from the session's start: B ends before sector 20022, less 20000 gives
  // 22. The root's extent stays an absolute disc sector, 20000 + 20.
  EXPECT_EQ(Both32(d + 80), 22u);
  EXPECT_EQ(Both32(d + 156 + 2), 20020u);
  root = &h[20 * 2048];
  // Records follow the set's order, not the order of entry: A at 68, ABCDEFG at 106 and ABCDEFGH
  // at 150.
  EXPECT_EQ(root[68], 33 + 4 + 1);  // "A.;1"
  EXPECT_EQ(root[68 + 38], 44);
  EXPECT_EQ(root[68 + 38 + 44], 44);
  EXPECT_EQ(root[68 + 38 + 33 + 9], '1');
  EXPECT_EQ(root[68 + 38 + 33 + 10], 0);  // the padding byte
}

TEST(SessionHeader, DirectoryThatDoesNotFitBuildsNothing) {
  CDFileSet set;
  for (int i = 0; i < 45; ++i) {
    // Each identifier has 19 characters, so a record takes 52 bytes. The sector has room for 38 of
    // them after the first 68 bytes, and 45 do not fit.
    std::u16string n = u"VOLUME_NUMBER_" + std::u16string(1, u'A' + i / 10) + std::u16string(1, u'0' + i % 10);
    EnterFile(&set, File(n.c_str(), 21, 1));
  }
  std::vector<uint8_t> h;
  EXPECT_FALSE(BuildSessionHeader(0, set, kStamp, &h));
  EXPECT_TRUE(h.empty());
}

// Crafted earlier sessions: the sectors from P+16 as read back.
class EarlierSession : public ::testing::Test {
 protected:
  static constexpr uint32_t P = 20000;
  void Make(const CDFileSet& files) {
    std::vector<uint8_t> h;
    ASSERT_TRUE(BuildSessionHeader(P, files, kStamp, &h));
    // Without the 16 empty sectors the buffer starts at the primary descriptor, which puts the
    // root directory at sector 4.
    sectors.assign(h.begin() + 16 * 2048, h.end());
  }
  uint8_t Parse() { return ParseEarlierSession(sectors.data(), sectors.size(), P, &set); }
  uint8_t* root() { return &sectors[4 * 2048]; }
  std::vector<uint8_t> sectors;
  CDFileSet set;
};

TEST_F(EarlierSession, ListsTheFilesOfTheSession) {
  CDFileSet files;
  EnterFile(&files, File(u"IMG.VKZ", 20021, 123456));
  EnterFile(&files, File(u"IMG1.VKZ", 21, 700));
  Make(files);
  ASSERT_EQ(Parse(), 0);
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set.begin()->Identifier(), "IMG.VKZ;1");
  EXPECT_EQ(set.begin()->start, 20021u);
  EXPECT_EQ(set.begin()->size, 123456u);
  EXPECT_EQ(0, std::memcmp(set.begin()->date, kStamp, 7));
}

TEST_F(EarlierSession, TwentyEightFilesAreAcceptedTwentyNineAreTooMany) {
  CDFileSet files;
  for (int i = 0; i < 29; ++i) {
    std::u16string n = u"V" + std::u16string(1, u'A' + i / 10) + std::u16string(1, u'0' + i % 10);
    if (i < 28) EnterFile(&files, File(n.c_str(), 21, 1));
  }
  Make(files);
  EXPECT_EQ(Parse(), 0);
  EXPECT_EQ(set.size(), 28u);
  // The directory has room to spare (68 + 28 * 40 + 38 = 1226 bytes), so status 4 comes from the
  // number of files alone.
  EnterFile(&files, File(u"ZZ", 21, 1));
  Make(files);
  set.clear();
  EXPECT_EQ(Parse(), 4);
  EXPECT_TRUE(set.empty());
}

// Each damage is refused with status 10 and adds nothing.
TEST_F(EarlierSession, DamageIsRefused) {
  CDFileSet files;
  EnterFile(&files, File(u"IMG.VKZ", 20021, 5000));
  // The file record starts at 4 * 2048 + 68. Within it, byte 0 is the length, 2 to 9 the extent,
  // 10 to 17 the size, 25 the flags, 32 the identifier length and 33 its first character. An
  // identifier length of 12 would need 45 bytes where the record has 42.
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
  } cases[] = {
      {"only own and parent entry", [](std::vector<uint8_t>& s) { std::memset(&s[4 * 2048 + 68], 0, 100); }},
      {"descriptor type", [](std::vector<uint8_t>& s) { s[0] = 2; }},
      {"standard id", [](std::vector<uint8_t>& s) { s[3] = 'X'; }},
      {"block size halves disagree", [](std::vector<uint8_t>& s) { s[128 + 3] = 0x10; }},
      {"root extent elsewhere", [](std::vector<uint8_t>& s) { le::put32(&s[156 + 2], 5); }},
      {"odd record length", [](std::vector<uint8_t>& s) { s[4 * 2048 + 68] = 43; }},
      {"record below 34 bytes", [](std::vector<uint8_t>& s) { s[4 * 2048 + 68] = 32; }},
      {"extent halves disagree", [](std::vector<uint8_t>& s) { s[4 * 2048 + 68 + 2] ^= 1; }},
      {"size halves disagree", [](std::vector<uint8_t>& s) { s[4 * 2048 + 68 + 17] ^= 1; }},
      {"interleave set", [](std::vector<uint8_t>& s) { s[4 * 2048 + 68 + 26] = 1; }},
      {"identifier longer than the record", [](std::vector<uint8_t>& s) { s[4 * 2048 + 68 + 32] = 12; }},
      {"no version suffix", [](std::vector<uint8_t>& s) { s[4 * 2048 + 68 + 33 + 8] = '2'; }},
      {"invalid name", [](std::vector<uint8_t>& s) { s[4 * 2048 + 68 + 33] = '-'; }},
      {"a directory entry", [](std::vector<uint8_t>& s) { s[4 * 2048 + 68 + 25] = 2; }},
      {"parent entry id", [](std::vector<uint8_t>& s) { s[4 * 2048 + 34 + 33] = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilt for each case, so that damages do not add up.
    Make(files);
    c.damage(sectors);
    set.clear();
    EXPECT_EQ(Parse(), 10);
    EXPECT_TRUE(set.empty());
  }
  Make(files);
  sectors.resize(4 * 2048);
  EXPECT_EQ(Parse(), 10);  // short read
}

TEST_F(EarlierSession, NameTwiceIsRefused) {
  CDFileSet files;
  EnterFile(&files, File(u"A", 20021, 1));
  EnterFile(&files, File(u"B", 20021, 1));
  Make(files);
  // A set cannot hold one name twice, so the duplicate has to be made in the finished directory.
  root()[68 + 33] = 'B';  // "A.;1" becomes "B.;1"
  EXPECT_EQ(Parse(), 10);
}

// Two sessions burnt through the stand-in recorder; xorriso reads each one and
// the second lists both files; the header read back through readcd parses.
TEST(SessionOnDisc, XorrisoReadsEverySession) {
  cdtest::RecorderFolder rec;
  CDRWriter w(rec.folder(), "dev=1,0,0");
  std::string first(5000, 'x'), second(3 * 2048 + 17, 'y');
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>('a' + i % 26);

  auto burn = [&](uint32_t S, CDFileSet& set, const char16_t* name, const std::string& data) {
    CDFileInfo f = CDFileInfo::FromName(name);
    f.start = S + 21;
    f.size = static_cast<uint32_t>(data.size());
    std::memcpy(f.date, w.timeStamp(), 7);
    EnterFile(&set, f);
    ASSERT_TRUE(w.StartDataSession());
    ASSERT_TRUE(WriteSessionHeader(w, S, set));
    ASSERT_TRUE(w.WriteToChild(data.data(), static_cast<uint32_t>(data.size())));
    // Zeros fill the session up to 300 sectors and complete the file's last partial sector: for
    // 5000 bytes that is 614400 - 43008 - 5000 = 566392.
    std::vector<char> runOut(300 * 2048 - 21 * 2048 - data.size(), 0);
    ASSERT_TRUE(w.WriteToChild(runOut.data(), static_cast<uint32_t>(runOut.size())));
    ASSERT_TRUE(w.WaitForExit()) << w.transcript();
  };
  CDFileSet set;
  burn(0, set, u"img1.vkz", first);
  uint32_t P = 0, W = 0;
  ASSERT_TRUE(w.ReadMultisessionInfo(&P, &W));
  ASSERT_EQ(P, 0u);

  // Read the first session back as the CD file space does.
  ASSERT_TRUE(w.Run({"readcd", "dev=1,0,0", "-s", "f=-", "sectors=16-21"}, false, true));
  // The transcript also holds the command line, so the sector data starts after its last argument:
  // 13 characters and the newline.
  size_t before = w.transcript().find("sectors=16-21\n") + 14;
  ASSERT_TRUE(w.WaitForExit());
  // The upper bound is not included: 16-21 reads sectors 16 to 20.
  ASSERT_EQ(w.transcript().size() - before, 5u * 2048);
  CDFileSet earlier;
  ASSERT_EQ(ParseEarlierSession(reinterpret_cast<const uint8_t*>(w.transcript().data() + before), 5 * 2048, P,
                                &earlier), 0);
  ASSERT_EQ(earlier.size(), 1u);
  // The set comes from the disc and not from the first burn, so IMG1.VKZ can reach the second
  // directory only if the parse recovered it.
  burn(W, earlier, u"img.vkz", second);

  for (uint32_t S : {0u, W}) {
    SCOPED_TRACE(S);
    stvtest::TempDir out;
    auto r = stvtest::run({"xorriso", "-abort_on", "FAILURE", "-indev", "stdio:" + rec.disc(), "-load", "sbsector",
                           std::to_string(S), "-ecma119_map", "stripped", "-osirrox", "on", "-extract", "/",
                           out.path() + "/x", "-ls", "/"});
    ASSERT_TRUE(r.ok()) << r.output();
    std::ifstream a(out.file("x/IMG1.VKZ"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), first) << r.output();
    std::ifstream b(out.file("x/IMG.VKZ"), std::ios::binary);
    // The first session does not list IMG.VKZ, and a stream on a file that was not extracted reads
    // as empty.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), S == 0 ? "" : second) << r.output();
  }
}

}  // namespace
}  // namespace backupmedia
