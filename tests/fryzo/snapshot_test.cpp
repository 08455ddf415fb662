// fryzo stand-in: snapshots keep the volume as it was at their start.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/fryzo/fryzo_fixture.h"

namespace fryzo_test {
namespace {

// Runs the snapshot calls against a disk image in a temporary folder and checks that a started
// snapshot keeps answering with the sectors as they were while the drive beneath it is rewritten.
// SetUp opens a drive, a volume and an unstarted snapshot over one partition filled with 'a'. A
// test then gives the snapshot its block bitmap, starts it, writes through the drive handle and
// compares what the snapshot, the volume and the image file hold. Drive writes take absolute
// sectors, while snapshot and volume reads count from the partition's first sector. The last test
// repeats this on a FAT16 volume with a concurrent writer.
class SnapshotTest : public FryzoTest {
 protected:
  // One 4096-sector partition starting at sector 2048, filled with 'a'.
  void SetUp() override {
    FryzoTest::SetUp();
    path = dir.file("disk.img");
    stvtest::make_disk(path, 8 << 20, {{.start = 2048, .size = 4096}});
    stvtest::write_bytes(path, 2048 * 512, std::string(4096 * 512, 'a'));
    start({path});
    drive = open_drive(1);
    volume = open_volume(1);
    // The snapshot is only created here, so each test decides when it is locked, given a bitmap
    // and started. A fatal failure in SetUp makes googletest skip the test body, so no test runs
    // on null handles.
    ASSERT_EQ(sbCreateSnapshot(volume, &snap), SB_OK);
  }

  // Block area from sector 16 in 8-sector blocks, every block used.
  void freeze() {
    // 510 blocks need (510 + 31) / 32 = 16 words, while the request's length counts bytes: (510 +
    // 7) / 8 = 64. The two spare bits at the end are set as well but lie beyond the block count.
    words.assign((kBlocks + 31) / 32, 0xFFFFFFFF);
    SbBitmapRequest request{sizeof request, words.data(), 16, 8, kBlocks, (kBlocks + 7) / 8};
    ASSERT_EQ(sbLock(snap), SB_OK);
    ASSERT_EQ(sbSetBitmap(snap, &request), SB_OK);
    ASSERT_EQ(sbStart(snap), SB_OK);
    ASSERT_EQ(sbUnlock(snap), SB_OK);
  }

  void write_volume(uint32_t sector, uint32_t count, char fill) {
    std::vector<uint8_t> buf(count * 512, static_cast<uint8_t>(fill));
    // ASSERT in a helper leaves only the helper, so a failed write is reported but the calling
    // test runs on.
    ASSERT_EQ(sbWriteDrive(drive, 2048 + sector, 0, count, buf.data()), SB_OK);
  }

  std::string read_snapshot(uint64_t sector, uint32_t count) {
    std::string data(count * 512, '\0');
    SbReadRequest r{};
    r.size = sizeof r;
    r.buffer = data.data();
    r.bufferSize = static_cast<uint32_t>(data.size());
    r.firstSector = sector;
    r.sectorCount = count;
    // EXPECT rather than ASSERT, because googletest's fatal assertions need a function returning
    // void.
    EXPECT_EQ(sbRead(snap, &r), SB_OK);
    EXPECT_EQ(r.served, count);
    return data;
  }

  uint64_t hint() {
    SbReadHint h{};
    h.size = sizeof h;
    EXPECT_EQ(sbGetReadInfo(snap, &h), SB_OK);
    // All ones stands for "no hint". It cannot be mistaken for a sector of this small volume,
    // whereas 0 could.
    return h.flags & SB_HINT_VALID ? h.sector : ~uint64_t(0);
  }

  // The area starts at sector 16, so (4096 - 16) / 8 = 510 blocks end exactly at the volume's last
  // sector.
  static constexpr uint32_t kBlocks = (4096 - 16) / 8;
  std::string path;
  sbHandle drive = nullptr, volume = nullptr, snap = nullptr;
  std::vector<uint32_t> words;
};

TEST_F(SnapshotTest, ReadsSeeTheStateAtStart) {
  freeze();
  write_volume(0, 40, 'b');
  write_volume(100, 1, 'c');
  // The range mixes sectors 0 to 39, which were overwritten, with 40 to 63, which were not.
  // Sectors 0 to 15 lie before the block area and must be preserved all the same.
  EXPECT_EQ(read_snapshot(0, 64), std::string(64 * 512, 'a'));
  EXPECT_EQ(read_snapshot(100, 1), std::string(512, 'a'));
  std::string now(512, '\0');
  ASSERT_EQ(sbReadVolume(volume, 100, 1, now.data()), SB_OK);
  EXPECT_EQ(now, std::string(512, 'c'));
  // A second write to a saved sector keeps the first saved contents.
  write_volume(100, 1, 'd');
  EXPECT_EQ(read_snapshot(100, 1), std::string(512, 'a'));
}

TEST_F(SnapshotTest, HintsPointAtChangedBlocksNotYetRead) {
  freeze();
  EXPECT_EQ(hint(), ~uint64_t(0));
  write_volume(100, 1, 'c');  // block (100 - 16) / 8 = 10
  write_volume(30, 2, 'c');   // block 1
  write_volume(8, 1, 'c');    // before the block area: no block
  // Block 1 was written after block 10 but is hinted first, as sector 24. Reading its eight
  // sectors moves the hint on to block 10, at sector 96.
  EXPECT_EQ(hint(), 16u + 1 * 8);
  read_snapshot(24, 8);
  EXPECT_EQ(hint(), 16u + 10 * 8);
  read_snapshot(96, 8);
  EXPECT_EQ(hint(), ~uint64_t(0));
  // A block already read is not hinted again when it changes.
  write_volume(26, 1, 'e');
  EXPECT_EQ(hint(), ~uint64_t(0));
}

TEST_F(SnapshotTest, UnusedBlocksAreNeverHinted) {
  words.assign((kBlocks + 31) / 32, 0);
  // Bits count from the lowest of each word, so this marks sectors 40 to 47 as used.
  words[0] = 1u << 3;  // only block 3
  SbBitmapRequest request{sizeof request, words.data(), 16, 8, kBlocks, (kBlocks + 7) / 8};
  ASSERT_EQ(sbSetBitmap(snap, &request), SB_OK);
  ASSERT_EQ(sbStart(snap), SB_OK);
  write_volume(16 + 2 * 8, 1, 'x');
  EXPECT_EQ(hint(), ~uint64_t(0));
  // Sector 47 is the last of block 3. The hint still names the block's first sector, 40.
  write_volume(16 + 3 * 8 + 7, 1, 'x');
  EXPECT_EQ(hint(), 16u + 3 * 8);
}

TEST_F(SnapshotTest, WritersWaitWhileTheSnapshotHoldsTheVolume) {
  words.assign((kBlocks + 31) / 32, 0xFFFFFFFF);
  ASSERT_EQ(sbLock(snap), SB_OK);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    write_volume(50, 1, 'w');
    written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The pause gives the writer time to reach the held volume. A slow thread start cannot make this
  // check fail, since the flag is then still false.
  EXPECT_FALSE(written);
  SbBitmapRequest request{sizeof request, words.data(), 16, 8, kBlocks, (kBlocks + 7) / 8};
  ASSERT_EQ(sbSetBitmap(snap, &request), SB_OK);
  ASSERT_EQ(sbStart(snap), SB_OK);
  ASSERT_EQ(sbUnlock(snap), SB_OK);
  writer.join();
  EXPECT_TRUE(written);
  // The snapshot started before the waiting write got through, so it answers 'a' while the image
  // already holds 'w'.
  EXPECT_EQ(read_snapshot(50, 1), std::string(512, 'a'));
  EXPECT_EQ(stvtest::read_bytes(path, (2048 + 50) * 512, 512), std::string(512, 'w'));
}

TEST_F(SnapshotTest, ClosingTheSnapshotLetsWritersGo) {
  ASSERT_EQ(sbLock(snap), SB_OK);
  std::thread writer([&] { write_volume(50, 1, 'w'); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(sbClose(snap), SB_OK);
  // The snapshot was neither started nor unlocked, so closing it is what frees the writer. If it
  // did not, this join would hang instead of reporting a failure.
  writer.join();
  EXPECT_EQ(stvtest::read_bytes(path, (2048 + 50) * 512, 512), std::string(512, 'w'));
}

TEST_F(SnapshotTest, ReadsServeWhatFits) {
  freeze();
  std::vector<uint8_t> buf(4 * 512);
  struct Case {
    const char* name;
    bool with_buffer;
    uint32_t buffer_size;
    uint64_t first;
    uint32_t count;
    uint32_t max_served;
    uint32_t answer;
    uint32_t served;
  };
  // The count served is the smallest of what was asked, what a given buffer holds, the sectors
  // left and the limit, where 0 sets none. From sector 4090 that leaves 4096 - 4090 = 6.
  const Case cases[] = {
      {"no buffer: all asked", false, 0, 0, 1000, 0, SB_OK, 1000},
      {"buffer bounds the count", true, 4 * 512, 0, 10, 0, SB_OK, 4},
      {"limit", true, 4 * 512, 0, 10, 3, SB_OK, 3},
      {"volume end", false, 0, 4090, 100, 0, SB_OK, 6},
      {"buffer below one sector", true, 511, 0, 1, 0, SB_ERROR_INSUFFICIENT_BUFFER, 0},
      {"past the end", false, 0, 4096, 1, 0, SB_ERROR_SECTOR_NOT_FOUND, 0},
      {"nothing asked", false, 0, 0, 0, 0, SB_ERROR_SECTOR_NOT_FOUND, 0},
  };
  for (const Case& c : cases) {
    // Set anew for every row, or the limit of 3 would carry over and spoil the row expecting 6.
    fryzo::set_library({.max_served = c.max_served});
    SbReadRequest r{};
    r.size = sizeof r;
    r.buffer = c.with_buffer ? buf.data() : nullptr;
    r.bufferSize = c.buffer_size;
    r.firstSector = c.first;
    r.sectorCount = c.count;
    EXPECT_EQ(sbRead(snap, &r), c.answer) << c.name;
    EXPECT_EQ(r.served, c.served) << c.name;
  }
  SbReadRequest wrong{};
  wrong.size = 40;
  // With one sector asked, the record size is the only thing left to refuse.
  wrong.sectorCount = 1;
  EXPECT_EQ(sbRead(snap, &wrong), SB_ERROR_INVALID_PARAMETER);
}

TEST_F(SnapshotTest, BitmapRequestsAreChecked) {
  std::vector<uint32_t> bits(20, ~0u);
  struct Case {
    const char* name;
    SbBitmapRequest request;
  };
  // Each row breaks one rule and keeps the others. For 511 blocks the length of 64 bytes is right,
  // but 16 + 511 * 8 = 4104 passes sector 4096.
  const Case cases[] = {
      {"zero block size", {sizeof(SbBitmapRequest), bits.data(), 16, 0, 10, 2}},
      {"blocks past the volume", {sizeof(SbBitmapRequest), bits.data(), 16, 8, 511, 64}},
      {"area start past the volume", {sizeof(SbBitmapRequest), bits.data(), 5000, 8, 0, 0}},
      {"length disagrees", {sizeof(SbBitmapRequest), bits.data(), 16, 8, 10, 1}},
      {"no words", {sizeof(SbBitmapRequest), nullptr, 16, 8, 10, 2}},
      {"record size", {24, bits.data(), 16, 8, 10, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(sbSetBitmap(snap, &c.request), SB_ERROR_INVALID_PARAMETER) << c.name;
  // 16 + 510 * 8 = 4096 ends exactly at the volume's end, the largest area that fits.
  SbBitmapRequest fine{sizeof(SbBitmapRequest), bits.data(), 16, 8, 510, 64};
  EXPECT_EQ(sbSetBitmap(snap, &fine), SB_OK);
}

TEST_F(SnapshotTest, HandlesOfTheWrongKindAreRefused) {
  SbReadHint h{};
  h.size = sizeof h;
  EXPECT_EQ(sbGetReadInfo(volume, &h), SB_ERROR_INVALID_HANDLE);
  EXPECT_EQ(sbStart(drive), SB_ERROR_INVALID_HANDLE);
  sbHandle other = nullptr;
  EXPECT_EQ(sbCreateSnapshot(snap, &other), SB_ERROR_INVALID_HANDLE);
  std::vector<uint8_t> buf(512);
  EXPECT_EQ(sbReadVolume(volume, 4096, 1, buf.data()), SB_ERROR_SECTOR_NOT_FOUND);
  EXPECT_EQ(sbReadVolume(volume, 4095, 1, buf.data()), SB_OK);
}

// A FAT volume copied through the snapshot while another thread rewrites it
// with junk comes out as it was at the start: clean, with its files.
TEST_F(FryzoTest, LiveCopyOfAFatVolumeIsConsistent) {
  std::string path = dir.file("disk.img");
  std::string big(300000, '\0');
  // 512 is not a multiple of 251, so neighbouring sectors differ and a misplaced one shows up in
  // the file comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  stvtest::DiskImage disk = stvtest::make_disk(
      path, 12 << 20,
      {{.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16,
                                             .files = {stvtest::File("DATA/BIG.BIN", big), stvtest::File("A.TXT", "a")}}}});
  start({path});
  sbHandle drive = open_drive(1), volume = open_volume(1), snap = nullptr;
  ASSERT_EQ(sbCreateSnapshot(volume, &snap), SB_OK);
  ASSERT_EQ(sbLock(snap), SB_OK);
  // The block area starts at sector 0 here: 16384 / 8 = 2048 blocks, held in 64 words or 256
  // bytes.
  std::vector<uint32_t> words(16384 / 8 / 32, ~0u);
  SbBitmapRequest request{sizeof request, words.data(), 0, 8, 16384 / 8, 16384 / 8 / 8};
  ASSERT_EQ(sbSetBitmap(snap, &request), SB_OK);
  ASSERT_EQ(sbStart(snap), SB_OK);
  ASSERT_EQ(sbUnlock(snap), SB_OK);

  uint64_t first = disk.partition(1).start;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::vector<uint8_t> junk(512 * 8, 0xE5);
    for (uint32_t s = 0; s < 16384 && !stop; s += 8)
      EXPECT_EQ(sbWriteDrive(drive, static_cast<uint32_t>(first + s), 0, 8, junk.data()), SB_OK);
  });
  std::string copy = dir.file("copy.img");
  stvtest::make_image(copy, 16384 * 512);
  std::vector<char> buf(64 * 512);
  for (uint64_t s = 0; s < 16384;) {
    SbReadRequest r{};
    r.size = sizeof r;
    r.buffer = buf.data();
    r.bufferSize = static_cast<uint32_t>(buf.size());
    r.firstSector = s;
    r.sectorCount = 64;
    ASSERT_EQ(sbRead(snap, &r), SB_OK);
    ASSERT_GT(r.served, 0u);
    stvtest::write_bytes(copy, s * 512, std::string(buf.data(), r.served * 512));
    // A read may serve fewer sectors than asked, so the copy advances by the served count. The
    // check above keeps a zero count from looping forever.
    s += r.served;
  }
  stop = true;
  writer.join();
  ASSERT_EQ(sbClose(snap), SB_OK);

  stvtest::Volume copied{copy};
  stvtest::expect_files(copied, stvtest::FsKind::Fat16, {stvtest::File("DATA/BIG.BIN", big), stvtest::File("A.TXT", "a")});
}

}  // namespace
}  // namespace fryzo_test
