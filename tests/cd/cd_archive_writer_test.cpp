// The CD file space against the stand-in recorder, checked with xorriso.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backup/cd/cd_archive_writer.h"
#include "tests/cd/recorder_fixture.h"
#include "tests/support/run.h"

namespace backupmedia {
namespace {

// Each test gets its own recorder folder. Data goes in through the writer under test, and comes
// back through xorriso, so a layout error cannot cancel itself out.
class CDArchiveWriterTest : public ::testing::Test {
 protected:
  // The disc lives in the recorder folder and not in the writer, so a new writer meets whatever
  // sessions are already recorded there.
  std::unique_ptr<CDRArchiveWriter> Space() {
    return std::make_unique<CDRArchiveWriter>(rec.folder(), "dev=1,0,0");
  }
  // Creates, writes and ends one session; answers the file status.
  uint8_t Burn(CDRArchiveWriter& space, const char16_t* name, const std::string& data, uint64_t hint = 0) {
    std::unique_ptr<o_file> f(space.create(name, hint, 0));
    // The status is a uint8_t and would print as a character without the cast.
    EXPECT_TRUE(f) << int(space.status) << space.transcript();
    if (!f) return space.status;
    uint32_t done = 0;
    f->write(data.data(), static_cast<uint32_t>(data.size()), &done);
    EXPECT_EQ(done, data.size());
    // The session ends here, so the status is read only afterwards: a recorder failure may not
    // show before its exit.
    f->flush();
    return f->status;
  }
  // The files xorriso extracts from the session at `start`, by name.
  std::string Extract(uint32_t start, const std::string& name) {
    stvtest::TempDir out;
    // Loading by start sector opens the directory of that one session, which lets a test look at
    // an older state of the disc.
    auto r = stvtest::run({"xorriso", "-abort_on", "FAILURE", "-indev", "stdio:" + rec.disc(), "-load", "sbsector",
                           std::to_string(start), "-ecma119_map", "stripped", "-osirrox", "on", "-extract", "/",
                           out.path() + "/x"});
    EXPECT_TRUE(r.ok()) << r.output();
    std::ifstream in(out.file("x/" + name), std::ios::binary);
    // A marker instead of an empty string keeps an absent file apart from an empty one.
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  cdtest::RecorderFolder rec;
};

TEST_F(CDArchiveWriterTest, BlankMediumThenAnAppendedSessionListingBoth) {
  auto space = Space();
  std::string one(100 * 2048 + 5, 'a'), two(3000, 'b');
  ASSERT_EQ(Burn(*space, u"img1.vkz", one, one.size()), 0);
  EXPECT_EQ(space->sessionStart(), 0u);
  // 101 data sectors, run-out to 279, 21 header sectors.
  EXPECT_EQ(rec.Get("sessions"), "0 300\n");
  EXPECT_EQ(Extract(0, "IMG1.VKZ"), one);

  ASSERT_EQ(Burn(*space, u"img2.vkz", two, two.size()), 0);
  EXPECT_EQ(space->sessionStart(), 300u + 11400);
  ASSERT_EQ(space->files().size(), 2u);
  EXPECT_EQ(Extract(300 + 11400, "IMG2.VKZ"), two);
  // The new session's directory must also list the older file, whose data was burnt in the first
  // session.
  EXPECT_EQ(Extract(300 + 11400, "IMG1.VKZ"), one);
}

TEST_F(CDArchiveWriterTest, RunOutAfterTheData) {
  auto space = Space();
  // With 101 data sectors the session was filled up to 300; here 21 + 1000 is already past that,
  // so a run-out of 63 sectors follows the data.
  ASSERT_EQ(Burn(*space, u"A.VKZ", std::string(1000 * 2048, 'k')), 0);
  EXPECT_EQ(rec.Get("sessions"), "0 1084\n");  // 21 + 1000 + 63
}

// The recorder's buffer below a quarter full allows one megabyte of padding, once.
TEST_F(CDArchiveWriterTest, LowFifoAllowsPadding) {
  // 25 is the edge: exactly a quarter full does not count as low.
  for (const char* level : {"10", "25"}) {
    SCOPED_TRACE(level);
    rec.Put("fifo", level);
    rec.Put("sessions", "");
    auto space = Space();
    std::unique_ptr<o_file> f(space->create(u"IMG.VKZ", 0, 0));
    ASSERT_TRUE(f);
    std::string data(256 * 1024, 'f');
    uint32_t done = 0;
    f->write(data.data(), static_cast<uint32_t>(data.size()), &done);
    f->flush();  // the reader thread has seen every report when the session ends
    ASSERT_EQ(f->status, 0);
    bool low = std::string(level) == "10";
    // Asking for the allowance also uses it up, so the order of these two checks matters.
    EXPECT_EQ(space->padding_allowance(), low ? 1048576u : 0u);
    EXPECT_EQ(space->padding_allowance(), 0u);
  }
}

TEST_F(CDArchiveWriterTest, RenameWritesASmallSessionWithTheNewName) {
  auto space = Space();
  std::string data(5000, 'r');
  ASSERT_EQ(Burn(*space, u"IMG1.VKZ", data), 0);
  // 332812 sectors are left for the file, which is 681598976 bytes.
  EXPECT_EQ(space->sizeLimit(), (332850u - 21 - 17) * 2048);  // no hint: all the free space
  space->rename(u"IMG1.VKZ", u"img1.vkz");  // the same name: nothing written
  EXPECT_EQ(space->status, 0);
  EXPECT_EQ(rec.Get("sessions"), "0 300\n");
  space->rename(u"IMG1.VKZ", u"bad name");
  EXPECT_EQ(space->status, 9);
  // Cleared by hand so that the next check sees only what the next rename reports.
  space->status = 0;
  space->rename(u"IMG1.VKZ", u"IMG.VKZ");
  ASSERT_EQ(space->status, 0) << space->transcript();
  // The rename is burnt as a second session of the minimum 300 sectors, while the first stays as
  // it was.
  EXPECT_EQ(rec.Get("sessions"), "0 300\n11700 300\n");
  EXPECT_EQ(Extract(11700, "IMG.VKZ"), data);
  // The new session lists the data under the new name only.
  EXPECT_EQ(Extract(11700, "IMG1.VKZ"), "<missing>");
  space->rename(u"IMG.VKZ", u"OTHER.VKZ");  // no session was just ended
  EXPECT_EQ(space->status, 14);
}

TEST_F(CDArchiveWriterTest, FreeSpaceAndSizeHintLimits) {
  struct Case {
    uint32_t capacity;
    uint64_t hint;
    uint8_t status;
  } cases[] = {
      {301, 0, 4},
      {302, 0, 0},
      {1000, (1000 - 38) * 2048ull, 0},
      {1000, (1000 - 38) * 2048ull + 1, 4},
  };
  // A hint of 0 means none, and then 302 sectors is the least capacity accepted. On 1000 sectors,
  // 962 * 2048 = 1970176 bytes just fit, and one byte more needs a sector that is not there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    rec.Put("capacity", std::to_string(c.capacity));
    rec.Put("sessions", "");  // a blank disc for each case
    auto space = Space();
    std::unique_ptr<o_file> f(space->create(u"IMG.VKZ", c.hint, 0));
    EXPECT_EQ(space->status, c.status);
    EXPECT_EQ(f != nullptr, c.status == 0);
  }
}

TEST_F(CDArchiveWriterTest, UnreadableTableOfContentsIsAMediaErrorNotABlankDisc) {
  auto space = Space();
  ASSERT_EQ(Burn(*space, u"IMG1.VKZ", std::string(2048, 'z')), 0);
  std::string before = rec.Get("disc.img");
  rec.Put("mode", "fail");
  // Taking the failed read for a blank disc would start the new session at sector 0, over the
  // first one.
  std::unique_ptr<o_file> f(space->create(u"IMG2.VKZ", 0, 0));
  EXPECT_FALSE(f);
  EXPECT_EQ(space->status, 1);
  rec.Put("mode", "");
  EXPECT_EQ(rec.Get("disc.img"), before);
  EXPECT_EQ(rec.Get("sessions"), "0 300\n");
}

// A recorder that stops reading, or prints junk and takes nothing: write failure.
TEST_F(CDArchiveWriterTest, RecorderThatEndsEarlyFailsTheSession) {
  for (const char* mode : {"early", "garbage"}) {
    SCOPED_TRACE(mode);
    rec.Put("mode", mode);
    auto space = Space();
    std::unique_ptr<o_file> f(space->create(u"IMG.VKZ", 0, 0));
    // The recorder may be gone before create has finished or only during the writes; both must end
    // in status 3.
    if (!f) {
      EXPECT_EQ(space->status, 3);
      continue;
    }
    // One megabyte is far more than the 64 KiB the "early" recorder takes before it gives up.
    std::string data(1 << 20, 'e');
    uint32_t done = 0;
    f->write(data.data(), static_cast<uint32_t>(data.size()), &done);
    // Small writes can still land in the pipe after the recorder stops, so the failure may first
    // show at the flush.
    if (f->status == 0) f->flush();
    EXPECT_EQ(f->status, 3);
    f.reset();
    space->status = 0;
    space->rename(u"IMG.VKZ", u"X.VKZ");  // after a failed session
    EXPECT_EQ(space->status, 14);
  }
}

TEST_F(CDArchiveWriterTest, InvalidNamesDeleteAndSecondCreate) {
  auto space = Space();
  EXPECT_FALSE(space->create(u"a-b.vkz", 0, 0));
  EXPECT_EQ(space->status, 10);
  std::unique_ptr<o_file> f(space->create(u"A.VKZ", 0, 0));
  ASSERT_TRUE(f);
  // Refused while the first file is still open, as one recorder can burn one session at a time.
  EXPECT_FALSE(space->create(u"B.VKZ", 0, 0));
  EXPECT_EQ(space->status, 14);
  space->delete_file(u"A.VKZ");
  EXPECT_EQ(space->status, 14);
  EXPECT_EQ(space->alignment(), 2048u);
}

TEST_F(CDArchiveWriterTest, ReadSectorsDeliversExactlyOrFails) {
  auto space = Space();
  ASSERT_EQ(Burn(*space, u"IMG.VKZ", std::string(2048, 'q')), 0);
  std::vector<uint8_t> buf(5 * 2048);
  size_t before = space->transcript().size();
  // Sector 16 holds the ISO 9660 volume descriptor: byte 0 is its type and the identifier follows
  // from byte 1.
  ASSERT_TRUE(space->ReadSectors(buf.data(), 16, 5));
  EXPECT_EQ(buf[1], 'C');  // "CD001"
  EXPECT_LT(space->transcript().size(), before + 2048);  // the data left the transcript
  // Sectors 298 to 302 are asked for, but the session ends at 300, so the whole read fails.
  EXPECT_FALSE(space->ReadSectors(buf.data(), 298, 5));  // past the recorded end
}

}  // namespace
}  // namespace backupmedia
