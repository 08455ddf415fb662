// device_test.cpp --- stddisk transfers: bad-sector questions, overlay, counters, rate, model text
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/device.h"
#include "engine/base/error.h"
#include "engine/device/device_backed.h"
#include "engine/device/device_forwarding.h"
#include "engine/device/device_memory.h"
#include "engine/base/hooks.h"

namespace volcore {
namespace {

// A memory disk whose sector n holds the byte n+1 throughout.
MemoryDevice NumberedDisk(uint32_t sectors) {
  // The n + 1 sets sector 0 apart from a zeroed buffer. memset keeps the low byte only, so this
  // holds up to sector 254; sector 255 would be filled with zeros.
  MemoryDevice disk(sectors);
  for (uint32_t n = 0; n < sectors; ++n) std::memset(disk.sector(n), int(n + 1), 512);
  return disk;
}

// Answers the disk-I/O question from a script and records the questions.
struct Script {
  // The hook is a plain function without a context argument, so script and record are static and
  // each test has to start by clearing them.
  static inline std::vector<uint8_t> answers;
  static inline std::vector<uint32_t> asked;
  static uint8_t Hook(uint32_t, uint8_t, uint32_t sector) {
    asked.push_back(sector);
    // A question the script did not foresee ends the transfer, so a test cannot go round in
    // retries.
    if (answers.empty()) return kDiskIoAbort;
    uint8_t a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

class StdDiskTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    Script::answers.clear();
    Script::asked.clear();
    diskIoSetErrorHook(&Script::Hook);
  }
  // The hook is global: null brings back the default, so that later tests do not run into this
  // script.
  void TearDown() override { diskIoSetErrorHook(nullptr); }
};

TEST_F(StdDiskTransfer, IgnoreGivesZerosAndCountsTheSector) {
  MemoryDevice mem = NumberedDisk(16);
  FaultyDevice faulty(mem);
  faulty.badSectors = {3};
  BackedDisk disk(faulty);
  Script::answers = {kDiskIoIgnore};
  // The fill shows that the zeros for sector 3 were written by the transfer and not just left in
  // the buffer.
  std::vector<uint8_t> buf(8 * 512, 0xEE);
  uint32_t done = 99;
  ASSERT_TRUE(disk.Transfer(kTransferRead, 0, buf.data(), 8, done));
  EXPECT_EQ(done, 8u);
  EXPECT_EQ(Script::asked, std::vector<uint32_t>{3});
  for (uint32_t s = 0; s < 8; ++s) EXPECT_EQ(buf[s * 512 + 7], s == 3 ? 0 : s + 1) << s;
  EXPECT_EQ(disk.sectorsRead, 8u);
}

TEST_F(StdDiskTransfer, AnswersDecideAbortRetryAndIgnoreAll) {
  struct Case {
    const char* name;
    std::vector<uint8_t> answers;
    bool ok;
    uint32_t done;
    size_t questions;
  } cases[] = {
      {"abort", {kDiskIoAbort}, false, 3, 1},
      {"retry twice then ignore", {kDiskIoRetry, kDiskIoRetry, kDiskIoIgnore, kDiskIoIgnore}, true, 8, 4},
      {"ignore all asks once", {kDiskIoIgnoreAll}, true, 8, 1},
      {"unknown answer aborts", {0x40}, false, 3, 1},
  };
  for (const Case& c : cases) {
    MemoryDevice mem = NumberedDisk(16);
    FaultyDevice faulty(mem);
    faulty.badSectors = {3, 5};
    BackedDisk disk(faulty);
    Script::answers = c.answers;
    Script::asked.clear();
    std::vector<uint8_t> buf(8 * 512);
    uint32_t done = 0;
    EXPECT_EQ(disk.Transfer(kTransferRead, 0, buf.data(), 8, done), c.ok) << c.name;
    EXPECT_EQ(done, c.done) << c.name;
    EXPECT_EQ(Script::asked.size(), c.questions) << c.name;
  }
}

TEST_F(StdDiskTransfer, RetryClearsTheSectorAndSucceedsWhenTheFaultGoes) {
  MemoryDevice mem = NumberedDisk(4);
  struct Flaky : FaultyDevice {
    using FaultyDevice::FaultyDevice;
    // Three failures lead to only two questions, because a failed run is first repeated sector by
    // sector without asking.
    int failures = 3;
    bool Transfer(uint8_t op, uint32_t s, void* b, uint32_t n, uint32_t& done) override {
      if (failures > 0) {
        --failures;
        std::memset(b, 0xEE, n * 512);  // garbage a read retry must clear
        done = 0;
        return false;
      }
      return FaultyDevice::Transfer(op, s, b, n, done);
    }
  } flaky(mem);
  BackedDisk disk(flaky);
  Script::answers = {kDiskIoRetry, kDiskIoRetry};
  std::vector<uint8_t> buf(512);
  uint32_t done = 0;
  ASSERT_TRUE(disk.Transfer(kTransferRead, 2, buf.data(), 1, done));
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(Script::asked, (std::vector<uint32_t>{2, 2}));
}

TEST_F(StdDiskTransfer, IgnoreAllLastsForTheDiskOnly) {
  MemoryDevice memA = NumberedDisk(8), memB = NumberedDisk(8);
  FaultyDevice fa(memA), fb(memB);
  fa.badSectors = fb.badSectors = {1, 2};
  BackedDisk a(fa), b(fb);
  // The first answer belongs to disk a and lasts through its second transfer. Disk b starts
  // without it and asks for sectors 1 and 2, which makes three questions in all.
  Script::answers = {kDiskIoIgnoreAll, kDiskIoIgnore, kDiskIoIgnore};
  std::vector<uint8_t> buf(4 * 512);
  uint32_t done;
  EXPECT_TRUE(a.Transfer(kTransferRead, 0, buf.data(), 4, done));
  EXPECT_TRUE(a.Transfer(kTransferRead, 0, buf.data(), 4, done));
  EXPECT_EQ(Script::asked.size(), 1u);
  EXPECT_TRUE(b.Transfer(kTransferRead, 0, buf.data(), 4, done));
  EXPECT_EQ(Script::asked.size(), 3u);
}

TEST_F(StdDiskTransfer, IgnoredWriteIsNotCountedAsWritten) {
  MemoryDevice mem(8);
  FaultyDevice faulty(mem);
  // Writes fail from sector 6 on, so 6 and 7 are each asked about and ignored. Unlike an ignored
  // read, which counts as done, they are left out of done: 8 - 2 = 6.
  faulty.fullFrom = 6;
  BackedDisk disk(faulty);
  Script::answers = {kDiskIoIgnore, kDiskIoIgnore};
  std::vector<uint8_t> buf(8 * 512, 0x5A);
  uint32_t done = 0;
  EXPECT_TRUE(disk.Transfer(kTransferWrite, 0, buf.data(), 8, done));
  EXPECT_EQ(done, 6u);
  EXPECT_TRUE(disk.dirty);
  EXPECT_EQ(disk.sectorsWritten, 8u);  // counts the request
}

// A write the user gave up (Cancel at the question of a disk in use, which
// the disk asks and marks) fails at once, with no question for each sector,
// and ends as cancelled. The mark is that write's alone: a later write that
// fails for a sector of its own asks about it and ends as a write error.
TEST_F(StdDiskTransfer, AGivenUpWriteAsksNothingMoreAndMarksOnlyItself) {
  // While armed, gives up writes of `givenUpAt`, but those that touch a bad
  // sector, which fail as such.
  struct GivingUp : FaultyDevice {
    using FaultyDevice::FaultyDevice;
    uint32_t givenUpAt = UINT32_MAX;
    bool armed = true;
    bool Transfer(uint8_t op, uint32_t s, void* b, uint32_t n, uint32_t& done) override {
      // The two lower bounds differ just when a bad sector lies in s to s + n - 1. With 2 bad, a
      // run of 8 from 0 is bad, while a single sector at 5 is not.
      const bool bad = badSectors.lower_bound(s) != badSectors.lower_bound(s + n);
      if (armed && !bad && op == kTransferWrite && s <= givenUpAt && givenUpAt < s + n) {
        // Both kinds of failure return false with nothing done; the mark is what sets this one
        // apart from a bad sector.
        markWriteGivenUp();
        done = 0;
        return false;
      }
      return FaultyDevice::Transfer(op, s, b, n, done);
    }
  };
  std::vector<uint8_t> buf(8 * 512, 0x5A);
  uint32_t done = 0;
  {
    SCOPED_TRACE("the whole run given up, then a failing write");
    MemoryDevice mem(16);
    GivingUp device(mem);
    device.givenUpAt = 3;
    device.badSectors = {10};
    BackedDisk disk(device);
    EXPECT_FALSE(disk.Transfer(kTransferWrite, 0, buf.data(), 8, done));
    EXPECT_TRUE(Script::asked.empty()) << "asked about sectors of a write given up";
    // Its caller does not ask why (a table sector written): the next write
    // is on its own.
    device.armed = false;
    Script::answers = {kDiskIoAbort};
    EXPECT_FALSE(disk.Transfer(kTransferWrite, 8, buf.data(), 4, done));
    EXPECT_EQ(Script::asked, std::vector<uint32_t>{10});
    // Addresses are compared because writeFailure returns a reference to one of the shared error
    // objects.
    EXPECT_EQ(&writeFailure(), &ErrWrite);
  }
  {
    SCOPED_TRACE("a sector given up while the run is written sector by sector");
    Script::asked.clear();
    MemoryDevice mem(16);
    GivingUp device(mem);
    // The run from 0 to 7 contains bad sector 2, so it fails as an ordinary fault and is repeated
    // by sector. Sector 2 is asked about and ignored; sector 5 then meets the given-up branch and
    // ends the write.
    device.givenUpAt = 5;
    device.badSectors = {2};
    BackedDisk disk(device);
    Script::answers = {kDiskIoIgnore};
    EXPECT_FALSE(disk.Transfer(kTransferWrite, 0, buf.data(), 8, done));
    EXPECT_EQ(Script::asked, std::vector<uint32_t>{2}) << "the given-up sector was asked about";
    EXPECT_EQ(&writeFailure(), &ErrCanceled);
    // Asking for the reason uses up the mark, so the second call falls back to the write error.
    EXPECT_EQ(&writeFailure(), &ErrWrite) << "told once";
  }
}

TEST_F(StdDiskTransfer, DefaultHookAborts) {
  // SetUp has installed the script; null puts the default hook in its place.
  diskIoSetErrorHook(nullptr);
  MemoryDevice mem = NumberedDisk(8);
  FaultyDevice faulty(mem);
  faulty.badSectors = {2};
  BackedDisk disk(faulty);
  std::vector<uint8_t> buf(4 * 512);
  uint32_t done = 0;
  EXPECT_FALSE(disk.Transfer(kTransferRead, 0, buf.data(), 4, done));
}

TEST(StdDisk, WritesMakeDirtyAndACommitCleans) {
  MemoryDevice mem(4);
  BackedDisk disk(mem);
  std::vector<uint8_t> buf(512);
  uint32_t done = 0;
  EXPECT_FALSE(disk.dirty);
  ASSERT_TRUE(disk.Transfer(kTransferWrite, 1, buf.data(), 1, done));
  EXPECT_TRUE(disk.dirty);
  // A commit moves no data, so it takes a null buffer and no sectors.
  ASSERT_TRUE(disk.Transfer(kTransferCommit, 0, nullptr, 0, done));
  EXPECT_FALSE(disk.dirty);
}

TEST(StdDisk, ZeroSectorsSucceed) {
  MemoryDevice mem(4);
  BackedDisk disk(mem);
  uint32_t done = 5;
  EXPECT_TRUE(disk.Transfer(kTransferRead, 0, nullptr, 0, done));
  EXPECT_EQ(done, 0u);
}

TEST(StdDisk, OverlayMapsSectorZeroToOne) {
  MemoryDevice mem = NumberedDisk(8);
  struct Overlaid : BackedDisk {
    using BackedDisk::BackedDisk;
    bool overlay = true;
    bool hasOverlay() override { return overlay; }
    void setOverlay(bool on) override { overlay = on; }
  } disk(mem);
  std::vector<uint8_t> buf(3 * 512);
  uint32_t done = 0;
  // With the overlay on, a request for sector 0 is served from sector 1, so the buffer starts with
  // 2, 2, 3 instead of 1, 2, 3. The flag has to be on again after the transfer.
  ASSERT_TRUE(disk.Transfer(kTransferRead, 0, buf.data(), 3, done));
  EXPECT_EQ(done, 3u);  // the full count of the second transfer is added
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(buf[512], 2);
  EXPECT_EQ(buf[1024], 3);
  EXPECT_TRUE(disk.overlay);
}

TEST(StdDisk, NumbersComeFromOneCounter) {
  MemoryDevice mem(1);
  // This only looks at the counter: the next disk built gets the same number.
  uint32_t next = nextDiskNumber();
  BackedDisk a(mem);
  EXPECT_EQ(a.diskNumber, next);
  {
    BackedDisk b(mem);
    EXPECT_EQ(b.diskNumber, next + 1);
  }
  // Destroying b did not free its number. This call steps the counter back by one, so c gets the
  // number b had.
  giveBackDiskNumber();
  BackedDisk c(mem);
  EXPECT_EQ(c.diskNumber, next + 1);
}

TEST(StdDisk, SharedBufferGrowsWithSectorSize) {
  MemoryDevice mem(4, 2048);
  BackedDisk disk(mem);
  EXPECT_EQ(disk.sectorSize, 2048u);
  // At least, not exactly: the buffer is shared and may have grown for another disk before.
  EXPECT_GE(sharedSectorBufferSize(), 2048u);
  EXPECT_NE(sharedSectorBuffer(), nullptr);
}

TEST(StdDisk, RateSampleNeedsTimeReadsAndNoWrites) {
  MemoryDevice mem(1);
  BackedDisk disk(mem);
  EXPECT_TRUE(sampleRate(disk, false));  // nothing running
  startRateSample(disk);
  disk.sampleReads = 1000;
  EXPECT_FALSE(sampleRate(disk, false));  // under 550 ms
  // Moving the start back by 600 ms passes the time limit without waiting, so the number of reads
  // is now what holds the sample up.
  disk.sampleStartMs -= 600;
  disk.sampleReads = 50;
  EXPECT_FALSE(sampleRate(disk, false));  // under 100 sectors
  disk.sampleReads = 1200;
  EXPECT_TRUE(sampleRate(disk, true));
  EXPECT_GT(disk.readRate, 1u);
  // A start of 0 means that no sample is running.
  EXPECT_EQ(disk.sampleStartMs, 0u);

  BackedDisk written(mem);
  // Time and reads would be enough here; the recent write alone ends the sample without a result
  // and leaves the rate at 1.
  written.recentWrites = 1;
  startRateSample(written);
  written.sampleStartMs -= 600;
  written.sampleReads = 5000;
  EXPECT_TRUE(sampleRate(written, true));
  EXPECT_EQ(written.readRate, 1u);  // not measured
}

TEST(StdDisk, ModelTextIsNormalised) {
  struct Case {
    std::u16string in, out;
  } cases[] = {{u"  QEMU\t HARDDISK  ", u"QEMU HARDDISK"},
               {u"A\nB", u"A B"},
               {u"   ", u""},
               {u"", u""},
               {u"X", u"X"}};
  MemoryDevice mem(1);
  BackedDisk disk(mem);
  for (const Case& c : cases) {
    // The length goes along with the text. Blanks at both ends are dropped, and a run of spaces,
    // tabs or line feeds inside becomes one space, so text of blanks alone ends up empty.
    setModel(disk, c.in.data(), static_cast<uint32_t>(c.in.size()));
    EXPECT_EQ(disk.model, c.out);
  }
}

}  // namespace
}  // namespace volcore
