// fat_image_test.cpp --- FAT imaging copy (stored sectors), snapshot map and restore fix-ups
#include <gtest/gtest.h>

#include <set>

#include "engine/device/device_memory.h"
#include "engine/base/error.h"
#include "fat/fat16_processor.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/fat/fat_fixture.h"
#include "tests/support/recording_device.h"
#include "tests/support/sector_restore.h"

using namespace volcore;
using namespace fattest;
using stvtest::FsKind;

namespace {

using stvtest::RecordingDevice;

// What an image must hold, read from the volume in a few lines of its own:
// reserved sectors, the active FAT, the fixed root and every cluster whose entry
// is neither free nor bad.
std::set<uint32_t> ReferenceSectors(const std::vector<uint8_t>& bytes) {
  Geometry g = ReadGeometry(bytes);
  std::set<uint32_t> s;
  for (uint32_t i = 0; i < g.reserved; ++i) s.insert(i);
  for (uint32_t i = 0; i < g.fatSectors; ++i) s.insert(g.reserved + g.activeFat * g.fatSectors + i);
  for (uint32_t i = g.reserved + g.fats * g.fatSectors; i < g.firstData; ++i) s.insert(i);
  uint32_t bad = g.fat32 ? 0x0FFFFFF7 : g.fat12 ? 0xFF7 : 0xFFF7;
  for (uint32_t c = 2; c < g.clusters + 2; ++c) {
    uint32_t v = FatEntry(bytes, g, g.activeFat, c);
    if (v == 0 || v == bad) continue;
    for (uint32_t k = 0; k < g.spc; ++k) s.insert(g.firstData + (c - 2) * g.spc + k);
  }
  return s;
}

const VolumeSpec kImagedVolumes[] = {
    {"fat12", FsKind::Fat12, 4000, 2, 2},
    {"fat16_3fats", FsKind::Fat16, 20000, 1, 3},
    {"fat16_spc8", FsKind::Fat16, 80000, 8, 2},
    {"fat32", FsKind::Fat32, 70000, 1, 2},
    {"fat32_fat1_active", FsKind::Fat32, 70000, 1, 3, true},
};

class FatImaging : public testing::TestWithParam<VolumeSpec> {};

TEST_P(FatImaging, StoresUsedSectorsAndMetadataOnly) {
  stvtest::TempDir dir;
  std::map<std::string, std::string> files;
  std::string image = MakePopulated(dir.path(), GetParam(), &files);
  auto dev = Load(image);
  // One bad cluster: marked bad in the table, so it is not stored.
  Geometry g = ReadGeometry(dev->bytes());
  for (uint32_t f = 0; f < g.fats; ++f)
    SetFatEntry(dev->bytes(), g, f, g.clusters, g.fat32 ? 0x0FFFFFF7 : g.fat12 ? 0xFF7 : 0xFFF7);
  if (g.fat32) le::put32(dev->sector(1) + 488, le::get32(dev->sector(1) + 488) - 1);  // FSInfo free count
  const uint32_t sectors = dev->lastSector + 1;
  uint8_t kind = GetParam().kind == FsKind::Fat32 ? kFsFat32 : kFsFat16;
  PartitionInformation rec = Record(dev.get(), 0, sectors, kind);
  ASSERT_EQ(CheckVolumeStrict(rec), nullptr) << ErrorText(rec.error);
  EXPECT_EQ(rec.badBlocks, 1u);

  RecordingDevice out(sectors);
  BackupVolume(rec, &out, nullptr);
  std::set<uint32_t> expected = ReferenceSectors(dev->bytes());
  EXPECT_EQ(out.written, expected);
  for (uint32_t s : out.written)
    ASSERT_EQ(0, std::memcmp(out.sector(s), dev->sector(s), 512)) << "sector " << s;

  // Restore to another offset on a larger disk: write the stored sectors back,
  // then fix up. The FAT copies that were not stored come from the active one.
  const uint32_t start = 2048;
  auto restoredDevice = stvtest::restore_stored_at(out, rec, start, kind);
  MemoryDevice& target = *restoredDevice;

  EXPECT_EQ(le::get32(target.sector(start) + 28), start);
  std::vector<uint8_t> restored(target.bytes().begin() + size_t{start} * 512, target.bytes().end());
  for (uint32_t f = 0; f < g.fats; ++f) {
    EXPECT_EQ(0, std::memcmp(restored.data() + (g.reserved + f * g.fatSectors) * 512,
                             restored.data() + (g.reserved + g.activeFat * g.fatSectors) * 512, g.fatSectors * 512))
        << "FAT " << f;
  }
  if (g.fat32) {
    EXPECT_EQ(0, std::memcmp(target.sector(start), target.sector(start + 6), 512));
  }
  std::string out_image = dir.file("restored.img");
  Save(target, out_image, uint64_t{start} * 512);
  std::string fsck;
  // fsck.fat knows one or two FATs, and only a mirrored FAT 0.
  if (!GetParam().secondFatActive && GetParam().fats <= 2) {
    EXPECT_TRUE(FsckClean(out_image, &fsck)) << fsck;
  }
  EXPECT_EQ(ReadTree(out_image, dir.file("tree")), files);
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatImaging, testing::ValuesIn(kImagedVolumes),
                         [](const auto& info) { return info.param.name; });

TEST(FatImaging, KeepBootSectorLeavesHiddenSectors) {
  stvtest::TempDir dir;
  std::string image = MakePopulated(dir.path(), {"keep", FsKind::Fat16, 20000, 1, 1}, nullptr);
  auto dev = Load(image);
  uint32_t hidden = le::get32(dev->sector(0) + 28);
  PartitionInformation rec = Record(dev.get(), 0, dev->lastSector + 1, kFsFat16);
  ASSERT_EQ(CheckVolumeStrict(rec), nullptr);
  stvtest::finish_restore_at(*dev, rec, 0, kFsFat16, true);
  EXPECT_EQ(le::get32(dev->sector(0) + 28), hidden);
}

TEST(FatSnapshotMap, RegionsOfActiveFat) {
  stvtest::TempDir dir;
  auto dev = Load(MakePopulated(dir.path(), {"snap", FsKind::Fat32, 70000, 1, 2, true}, nullptr));
  Geometry g = ReadGeometry(dev->bytes());
  PartitionInformation rec = Record(dev.get(), 0, dev->lastSector + 1, kFsFat32);
  NumberArray regions;
  Bitmap used;
  PrepareSnapshotBitmap(rec, regions, used);
  ASSERT_EQ(regions.Count(), 4u);
  EXPECT_EQ(regions.get(0), 0u);
  EXPECT_EQ(regions.get(1), g.reserved);
  EXPECT_EQ(regions.get(2), g.reserved + g.fatSectors);
  EXPECT_EQ(regions.get(3), g.reserved + 2 * g.fatSectors);
  EXPECT_EQ(used.Count(), g.clusters);
  EXPECT_TRUE(used.Test(0));  // the root
}

}  // namespace
