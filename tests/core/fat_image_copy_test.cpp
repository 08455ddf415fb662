// fat_image_copy_test.cpp --- raw copies, moves and images of a real FAT16 partition
//
// The disk is an image made by sfdisk and mkfs.fat, loaded into a memory
// device behind an engine disk; results are written back to the image and
// checked with fsck.fat and mtools.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/device/device_backed.h"
#include "engine/device/device_forwarding.h"
#include "engine/device/device_memory.h"
#include "engine/base/hooks.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/support/disk_image.h"

namespace volcore {
namespace {

// Runs volume copies and backups on a real FAT16 partition and compares the resulting bytes with
// the source. The fixture loads the image into memory, a BackedDisk puts the engine's disk
// interface over that memory, and Record describes the source and target ranges handed to
// CopyVolume or BackupVolume. Device wrappers placed between disk and memory inject read errors or
// a cancel request. Changes stay in memory until WriteBack, so outside tools see a copy only after
// that call.
constexpr uint32_t kStart = 2048;
constexpr uint32_t kSectors = 8192;  // 4 MiB
constexpr uint64_t kImageBytes = 16 << 20;

// The i * 31 term repeats every 256 bytes, and i / 4096 shifts it from one 4096-byte block to the
// next: byte 0 is 0, byte 4096 is 1. A 4096-byte block copied to the wrong place therefore shows
// up as a mismatch.
std::string Big() {
  std::string s(300000, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 31 + i / 4096);
  return s;
}

class FatImage : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterNoFSProcessor();
    image = stvtest::make_disk(dir.file("disk.img"), kImageBytes,
        {{.start = kStart, .size = kSectors,
          .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "DATA",
                                .cluster_size = 512,
                                .extra_args = {"-F", "16"},
                                .files = {stvtest::File("DOCS/A.TXT", "hello"),
                                          stvtest::File("BIG.BIN", Big())}}}});
    std::string bytes = stvtest::read_bytes(image.path, 0, kImageBytes);
    mem = std::make_unique<MemoryDevice>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // maxHead is the highest head number, so a patched boot sector must show 254 + 1 = 255 heads.
    mem->maxHead = 254;  // a geometry mkfs.fat did not use
    mem->sectorsPerTrack = 63;
  }
  // Runs even when an ASSERT ends a test early, so a global error hook can't leak into the next
  // test.
  void TearDown() override { diskIoSetErrorHook(nullptr); }

  // Fields not set here, such as cancelFlag, stay zero. start and count are in units of
  // sectorSize, which is not always 512 bytes.
  PartitionInformation Record(simpledisk& device, uint32_t start, uint32_t count, uint8_t kind,
                              uint32_t sectorSize = 512) {
    PartitionInformation r{};
    r.device = &device;
    r.sectorSize = sectorSize;
    r.startSector = start;
    r.sectorCount = count;
    r.kind = kind;
    return r;
  }

  void WriteBack() {
    stvtest::write_bytes(image.path, 0, std::string(mem->bytes().begin(), mem->bytes().end()));
  }

  stvtest::Volume VolumeAt(uint32_t start) {
    return stvtest::Volume{image.path, uint64_t{start} * 512, uint64_t{kSectors} * 512};
  }

  std::vector<uint8_t> PartitionBytes(uint32_t start) {
    auto first = mem->bytes().begin() + uint64_t{start} * 512;
    return std::vector<uint8_t>(first, first + uint64_t{kSectors} * 512);
  }

  stvtest::TempDir dir;
  stvtest::DiskImage image;
  std::unique_ptr<MemoryDevice> mem;
};

class FatImageMove : public FatImage, public ::testing::WithParamInterface<uint32_t> {};

// A far start, and a higher start that overlaps the old place.
INSTANTIATE_TEST_SUITE_P(Starts, FatImageMove, ::testing::Values(20480u, kStart + 3000));

TEST_P(FatImageMove, RawCopyKeepsTheFileSystem) {
  {
    const uint32_t to = GetParam();
    // Saved before the copy because an overlapping target destroys part of the source: a start of
    // 5048 lies inside sectors 2048 to 10239, so the last 5192 source sectors are overwritten.
    std::vector<uint8_t> original = PartitionBytes(kStart);
    BackedDisk disk(*mem);
    PartitionInformation src = Record(disk, kStart, kSectors, kFsFat16);
    PartitionInformation dst = Record(disk, to, kSectors, kFsNone);
    FormatParameters params{};  // kind 0: sector copy
    uint8_t modified = 0;
    ASSERT_EQ(CopyVolume(dst, src, params, &modified), nullptr) << to;
    WriteBack();

    stvtest::Volume copy = VolumeAt(to);
    stvtest::expect_files(copy, stvtest::FsKind::Fat16,
                          {stvtest::File("DOCS/A.TXT", "hello"), stvtest::File("BIG.BIN", Big())});

    const uint8_t* boot = mem->sector(to);
    EXPECT_EQ(le::get16(boot + 24), 63);
    EXPECT_EQ(le::get16(boot + 26), 255);
    EXPECT_EQ(le::get32(boot + 28), to);
    // Everything but the geometry and hidden sectors is as it was.
    std::vector<uint8_t> moved = PartitionBytes(to);
    std::fill(moved.begin() + 24, moved.begin() + 32, 0);
    std::fill(original.begin() + 24, original.begin() + 32, 0);
    EXPECT_TRUE(moved == original) << to;
    EXPECT_EQ(dst.checked, 1);
    EXPECT_EQ(dst.startSector, to);
  }
}

TEST_F(FatImage, BackupVolumeEqualsThePartitionBytes) {
  BackedDisk disk(*mem);
  PartitionInformation r = Record(disk, kStart, kSectors, kFsNone);
  MemoryDevice out(kSectors);
  // Static so that the lambda can reach them without captures; the last call must report all
  // sectors done.
  static uint32_t lastDone, lastTotal;
  BackupVolume(r, &out, [](uint32_t d, uint32_t t) { lastDone = d, lastTotal = t; });
  EXPECT_TRUE(out.bytes() == PartitionBytes(kStart));
  EXPECT_EQ(lastDone, kSectors);
  EXPECT_EQ(lastTotal, kSectors);
}

TEST_F(FatImage, CopyTo2048ByteSectors) {
  BackedDisk disk(*mem);
  PartitionInformation src = Record(disk, kStart, kSectors, kFsFat16);
  FormatParameters params{};

  // 8192 sectors of 512 bytes fill 2048 sectors of 2048 bytes. With 100 sectors in front, the
  // partition ends exactly at the device's end, which lets the slice below run to end().
  MemoryDevice big(kSectors / 4 + 100, 2048);
  BackedDisk bigDisk(big);
  PartitionInformation dst = Record(bigDisk, 100, kSectors / 4, kFsNone, 2048);
  ASSERT_EQ(CopyVolume(dst, src, params, nullptr), nullptr);
  std::vector<uint8_t> copied(big.bytes().begin() + 100 * 2048, big.bytes().end());
  std::vector<uint8_t> original = PartitionBytes(kStart);
  EXPECT_EQ(le::get32(copied.data() + 28), 100u);  // hidden sectors follow the new start
  std::fill(copied.begin() + 24, copied.begin() + 32, 0);
  std::fill(original.begin() + 24, original.begin() + 32, 0);
  EXPECT_TRUE(copied == original);

  // 2047 sectors hold only 8188 of the 8192 source sectors, so the copy is refused.
  PartitionInformation small = Record(bigDisk, 100, kSectors / 4 - 1, kFsNone, 2048);
  EXPECT_EQ(CopyVolume(small, src, params, nullptr), &ErrResizeImpossible);
  EXPECT_STREQ(ErrorText(&ErrResizeImpossible), "Resize impossible");
}

TEST_F(FatImage, BadSectorIgnoredReadsAsZerosDefaultAborts) {
  FaultyDevice faulty(*mem);
  faulty.badSectors = {kStart + 100};
  faulty.badOnWriteOnly = false;
  BackedDisk disk(faulty);
  PartitionInformation src = Record(disk, kStart, kSectors, kFsFat16);
  FormatParameters params{};

  PartitionInformation aborted = Record(disk, 20480, kSectors, kFsNone);
  EXPECT_EQ(CopyVolume(aborted, src, params, nullptr), &ErrRead);  // no hook: abort

  // The engine must narrow the failure down to the one bad sector and pass its absolute disk
  // address, 2148, not its offset 100 in the partition.
  diskIoSetErrorHook([](uint32_t, uint8_t op, uint32_t sector) -> uint8_t {
    EXPECT_EQ(op, kTransferRead);
    EXPECT_EQ(sector, kStart + 100);
    return kDiskIoIgnore;
  });
  PartitionInformation src2 = Record(disk, kStart, kSectors, kFsFat16);
  PartitionInformation dst = Record(disk, 20480, kSectors, kFsNone);
  ASSERT_EQ(CopyVolume(dst, src2, params, nullptr), nullptr);
  // Sector 100 of the copy covers bytes 51200 to 51711; good data must resume at 51712.
  std::vector<uint8_t> copied = PartitionBytes(20480), original = PartitionBytes(kStart);
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(copied[100 * 512 + i], 0) << i;
  EXPECT_TRUE(std::equal(copied.begin() + 101 * 512, copied.end(), original.begin() + 101 * 512));
}

TEST_F(FatImage, CancelDuringACopyEndsItAsCanceled) {
  // Static because a local class can't use its function's automatic variables; reset by hand since
  // the initialiser runs only once per process.
  static CancelByte cancel{0};
  cancel = 0;
  // The user interface sets the cancel byte while the first read runs.
  struct CancelOnRead : ForwardingDevice {
    using ForwardingDevice::ForwardingDevice;
    bool Transfer(uint8_t op, uint32_t s, void* b, uint32_t n, uint32_t& done) override {
      if (op == kTransferRead) cancel = 1;
      // The read itself is still passed on, so it is the cancel byte that has to end the copy.
      return ForwardingDevice::Transfer(op, s, b, n, done);
    }
  } device(*mem);
  static bool reported = false;
  engineSetReportHook([](uint32_t, uint32_t, bool, uint8_t, const char*, bool) { reported = true; });
  BackedDisk disk(device);
  PartitionInformation src = Record(disk, kStart, kSectors, kFsFat16);
  src.cancelFlag = &cancel;
  // Kept to show that a canceled copy leaves the source record unchanged.
  PartitionInformation before = src;
  PartitionInformation dst = Record(disk, 20480, kSectors, kFsNone);
  FormatParameters params{};
  uint8_t modified = 0;
  const ErrorEntry* e = CopyVolume(dst, src, params, &modified);
  EXPECT_EQ(e, &ErrCanceled);
  EXPECT_STREQ(ErrorText(e), "Operation canceled by user");
  EXPECT_EQ(modified, 0);
  EXPECT_EQ(src, before);
  EXPECT_FALSE(reported);
  // TearDown clears only the disk error hook, so this one is reset here.
  engineSetReportHook(nullptr);
}

}  // namespace
}  // namespace volcore
