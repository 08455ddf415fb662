// Live images of FAT and NTFS volumes written to while they are copied restore
// to the state at the snapshot's start.
#include <string>
#include <vector>

#include "backup/archive/reader.h"
#include "tests/live/live_fixture.h"

using namespace volcore;

namespace livetest {
namespace {

std::string Pattern(size_t n, char salt) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(salt + (i * 7 + i / 509) % 61);
  return s;
}

const stvtest::Tree kFiles = {
    stvtest::File("DOCS/README.TXT", "frozen at the start\n"),
    stvtest::File("DOCS/DEEP/NOTES.TXT", Pattern(9000, 'a')),
    stvtest::File("BIG.BIN", Pattern(700 * 1024, 'B')),
    stvtest::File("SMALL.DAT", Pattern(3000, 'c')),
};

struct LiveCase {
  const char* name;
  stvtest::FsKind fs;
  uint8_t kind;
  uint64_t sectors;
  uint32_t chunkBytes;
};

class LiveRoundTrip : public LiveTest, public ::testing::WithParamInterface<LiveCase> {};

// Scribbles over the volume twice while it is copied: once after the first
// read (so that hinted blocks are copied out of order) and once halfway.
TEST_P(LiveRoundTrip, RestoresTheStateAtTheSnapshotStart) {
  const LiveCase& c = GetParam();
  MakeVolume(c.fs, c.sectors, kFiles);
  const std::string before = VolumeBytes();
  const std::vector<std::string> rootBefore = stvtest::list_folder(volumeOnDisk, c.fs, "");
  const uint64_t sectors = c.sectors;
  int waves = 0;
  onProgress = [&](uint32_t done, uint32_t total) {
    if (waves == 0 && done > 0) {
      ++waves;
      WriteVolume(0, 8, 0xEE);
      for (uint64_t s = 61; s < sectors; s += 61) WriteVolume(s, 1, 0xEE);
      WriteVolume(sectors - 16, 16, 0xEE);
    } else if (waves == 1 && done >= total / 2) {
      ++waves;
      for (uint64_t s = 5; s < sectors; s += 17) WriteVolume(s, 2, 0xDD);
    }
  };
  ASSERT_EQ(ErrorText(Image(c.kind, false, c.chunkBytes)), std::string("No error"));
  EXPECT_EQ(waves, 2);
  EXPECT_EQ(lastDone, lastTotal);
  ASSERT_EQ(Finish(), nullptr);

  // The volume itself did change under the copy.
  const std::string after = VolumeBytes();
  EXPECT_EQ(after.substr(61 * 512, 512), std::string(512, '\xEE'));
  EXPECT_NE(after, before);

  PartitionInformation stored;
  stvtest::Volume restored = Restore(&stored);
  EXPECT_EQ(stored.kind, c.kind);
  EXPECT_EQ(stored.startSector, disk.partition(1).start);
  EXPECT_EQ(stored.sectorCount, c.sectors);
  stvtest::expect_files(restored, c.fs, kFiles);
  EXPECT_EQ(stvtest::list_folder(restored, c.fs, ""), rootBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, LiveRoundTrip,
    ::testing::Values(LiveCase{"fat16", stvtest::FsKind::Fat16, kFsFat16, 16384, 16 << 10},
                      LiveCase{"fat32", stvtest::FsKind::Fat32, kFsFat32, 70000, 64 << 10},
                      LiveCase{"ntfs", stvtest::FsKind::Ntfs, kFsNtfs, 24576, 16 << 10},
                      // 8-sector clusters over 4-sector chunks: a read group spans two chunks.
                      LiveCase{"ntfs_small_chunks", stvtest::FsKind::Ntfs, kFsNtfs, 24576, 2 << 10}),
    [](const ::testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

// Sector mode stores every sector of the volume under the engine's record.
TEST_F(LiveTest, SectorModeStoresEverySectorUnderTheEngineRecord) {
  MakeVolume(stvtest::FsKind::Fat16, 8192, {stvtest::File("A.TXT", Pattern(5000, 'x'))});
  const std::string before = VolumeBytes();
  bool wrote = false;
  onProgress = [&](uint32_t done, uint32_t) {
    if (!wrote && done > 0) {
      wrote = true;
      for (uint64_t s = 0; s < 8192; s += 97) WriteVolume(s, 3, 0x5A);
    }
  };
  ASSERT_EQ(ErrorText(Image(kFsFat16, true, 32 << 10)), std::string("No error"));
  EXPECT_TRUE(wrote);
  EXPECT_EQ(lastTotal, 8192u);
  ASSERT_EQ(Finish(), nullptr);
  PartitionInformation stored;
  archive.status = 0;
  std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(new archtest::BorrowedFile(archive)));
  ASSERT_NE(reader, nullptr);
  RestoreOptions options;
  ASSERT_EQ(reader->GetItemInfo(0, stored, options), nullptr);
  reader.reset();
  EXPECT_EQ(stored.kind, kFsFat16);
  EXPECT_EQ(options.sectorMode, 1);
  EXPECT_EQ(stored.startSector, 2048u);
  std::string sectors = StoredSectors();
  ASSERT_EQ(sectors.size(), before.size());
  EXPECT_TRUE(sectors == before) << "the stored sectors differ from the volume at the start";
}

}  // namespace
}  // namespace livetest
