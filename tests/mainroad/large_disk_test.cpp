// Disks past 2^32 sectors (sparse 3 TiB images) through the command interface:
// a partition ending on the last describable sector lists, images and
// restores; entries and chains reaching past it are refused, never read or
// written wrapped round to the start of the disk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "engine/base/device.h"
#include "engine/base/error.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "engine/exec/image_exec.h"
#include "engine/session/command_extensions.h"
#include "generic/iface.h"
#include "host/win32_dir.h"
#include "library/endian.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"

using namespace volcore;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kDiskBytes = uint64_t{3} << 40;
constexpr uint64_t k2To32 = uint64_t{1} << 32;
constexpr uint32_t kFatSectors = 32768;  // 16 MiB: small enough to keep the test fast
constexpr uint8_t kInvalidPartitionSize = 6;

const std::string kFile(70000, 'z');

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Sets a 32-bit field (8 relative start, 12 sector count) of entry `index`
// of the table at `sector`, as a tool other than sfdisk could have written it.
void PatchEntry(const std::string& image, uint64_t sector, int index, int field, uint32_t value) {
  uint8_t b[4];
  le::put32(b, value);
  stvtest::write_bytes(image, sector * 512 + 446 + 16 * index + field,
                       std::string(reinterpret_cast<const char*>(b), 4));
}

// A whole entry: type, relative start and sector count (CHS left 0xFE 0xFF 0xFF).
void WriteEntry(const std::string& image, uint64_t sector, int index, uint8_t type, uint32_t start,
                uint32_t count) {
  uint8_t e[16] = {0, 0xFE, 0xFF, 0xFF, type, 0xFE, 0xFF, 0xFF};
  le::put32(e + 8, start);
  le::put32(e + 12, count);
  stvtest::write_bytes(image, sector * 512 + 446 + 16 * index, std::string(reinterpret_cast<const char*>(e), 16));
}

std::string Sectors(const std::string& image, uint64_t sector, uint64_t count) {
  return stvtest::read_bytes(image, sector * 512, count * 512);
}

class LargeDisk : public ::testing::Test {
 protected:
  void SetUp() override { registerImageExecution(); }
  void TearDown() override { commandExtensions() = CommandExtensions{}; }

  BackupImageBuilderImp* Builder(const std::string& name) {
    auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), U16(dir_.file(name)).c_str(),
                                                        u".vkz", nullptr, 0);
    EXPECT_NE(writer, nullptr);
    return CreateBackupImageBuilder(writer);
  }
  std::unique_ptr<BackupImageReaderImp> Open(const std::string& name) {
    auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), U16(dir_.file(name)).c_str(), u".vkz",
                                                   nullptr);
    if (!volumes) return nullptr;
    return std::unique_ptr<BackupImageReaderImp>(CreateBackupImageReader(volumes));
  }
  bool ArchiveExists(const std::string& name) {
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().filename().string().rfind(name, 0) == 0 && e.path().extension() == ".vkz") return true;
    return false;
  }

  stvtest::TempDir dir_;
};

// A FAT partition whose last sector is 2^32 - 1 lists with its place, images
// (command 77) and restores byte for byte onto the same disk.
TEST_F(LargeDisk, PartitionEndingOnTheLastDescribableSectorImagesAndRestores) {
  const uint64_t start = k2To32 - kFatSectors;
  const stvtest::DiskImage disk = stvtest::make_disk(dir_.file("near.img"), kDiskBytes, {
      {.start = start, .size = kFatSectors, .type = 0x06,
       .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "NEAREND",
                             .files = {stvtest::File("DATA/Z.TXT", kFile)}}},
  });
  const std::string original = Sectors(disk.path, start, kFatSectors);
  sessiontest::Session session({disk.path});
  engineCommand(6, 0);
  engineCommand(31, 1);
  EXPECT_EQ(engineQuery(149), 0xFFFFFFFFu) << "the disk's last addressable sector";
  auto* device = reinterpret_cast<simpledisk*>(engineQuery(148));
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(sessiontest::selectPartition(1), 0u);
  EXPECT_EQ(engineQuery(56), start);
  EXPECT_EQ(engineQuery(70), kFatSectors);
  EXPECT_EQ(engineQuery(62), kFsFat16);
  EXPECT_EQ(engineQuery(162), 0u) << reinterpret_cast<const char*>(engineQuery(163));

  engineCommand(81, 1);
  sessiontest::resetReports();
  engineCommand(77, reinterpret_cast<uintptr_t>(Builder("near")));
  ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  EXPECT_TRUE(sessiontest::reports().empty());

  // The partition is wiped, then restored from the archive through the disk.
  stvtest::write_bytes(disk.path, start * 512, std::string(uint64_t{kFatSectors} * 512, '\0'));
  auto reader = Open("near");
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->GetItemCount(), 2u);
  PartitionInformation target;
  InitPartitionInfo(target);
  target.device = device;
  target.sectorSize = 512;
  target.startSector = static_cast<uint32_t>(start);
  target.sectorCount = kFatSectors;
  FormatParameters params;
  InitFormatParams(params);
  const ErrorEntry* e = reader->RestorePartition(1, target, params);
  ASSERT_EQ(e, nullptr) << e->text;
  // The restore fits the boot sector's sectors per track and heads to the disk.
  std::string restored = Sectors(disk.path, start, kFatSectors), expected = original;
  for (std::string* b : {&restored, &expected}) b->replace(0x18, 4, 4, '\0');
  EXPECT_TRUE(restored == expected) << "the restore differs";
  stvtest::expect_files(disk.volume(1), stvtest::FsKind::Fat16, {stvtest::File("DATA/Z.TXT", kFile)});
}

// A primary entry reaching past 2^32 sectors lists with "Invalid partition
// size"; imaging and editing it are refused and no sector of the disk
// changes (its end would wrap round onto the FAT partition at the start).
TEST_F(LargeDisk, EntryCrossingTheLimitIsRefused) {
  const uint64_t crossing = k2To32 - 16384;
  const stvtest::DiskImage disk = stvtest::make_disk(dir_.file("cross.img"), kDiskBytes, {
      {.start = 2048, .size = kFatSectors, .type = 0x06,
       .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .files = {stvtest::File("Z.TXT", kFile)}}},
      {.start = crossing, .size = 16384, .type = 0x83},
  });
  PatchEntry(disk.path, 0, 1, 12, 32768);  // now ends 16384 sectors past 2^32
  const std::string head = Sectors(disk.path, 0, 2048 + kFatSectors);
  const std::string tail = Sectors(disk.path, crossing, 16384);
  {
    sessiontest::Session session({disk.path});
    ASSERT_EQ(sessiontest::selectPartition(1), 0u);
    EXPECT_EQ(engineQuery(162), 0u) << "the partition below the limit is sound";
    ASSERT_EQ(sessiontest::selectPartition(2), 0u);
    EXPECT_EQ(engineQuery(56), crossing);
    EXPECT_EQ(engineQuery(70), 32768u);
    EXPECT_EQ(engineQuery(162), kInvalidPartitionSize);
    EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(163)), "Invalid partition size");

    engineCommand(81, 1);
    sessiontest::resetReports();
    engineCommand(77, reinterpret_cast<uintptr_t>(Builder("cross")));
    EXPECT_NE(engineQuery(88), 0u) << "imaging is refused";
    EXPECT_EQ(engineQuery(203), kInvalidPartitionSize) << reinterpret_cast<const char*>(engineQuery(204));
    EXPECT_FALSE(ArchiveExists("cross"));

    // Moving or copying it would read its sectors past the limit.
    for (uint8_t begin : {7, 8}) {
      ASSERT_EQ(sessiontest::selectPartition(2), 0u);
      engineCommand(40, 0);
      ASSERT_EQ(sessiontest::selectPartition(2), 0u);
      engineCommand(begin, 0);
      EXPECT_NE(engineQuery(88), 0u) << "command " << int(begin);
      EXPECT_EQ(engineQuery(203), kInvalidPartitionSize) << "command " << int(begin);
      engineCommand(11, 0);
    }
    volcore::engineRunQueued();
  }
  EXPECT_TRUE(Sectors(disk.path, 0, 2048 + kFatSectors) == head) << "the start of the disk changed";
  EXPECT_TRUE(Sectors(disk.path, crossing, 16384) == tail);
  EXPECT_TRUE(stvtest::check_fs(disk.volume(1), stvtest::FsKind::Fat16).clean);
}

// An extended chain whose logical partition and next link reach past 2^32
// sectors: the partition is refused; the link stays in its table but is not
// followed, so the table that the wrapped sector number would name (planted
// in free space near the start) is never read.
TEST_F(LargeDisk, ChainLinkPastTheLimitIsNotFollowed) {
  const uint64_t ext = k2To32 - 131072;
  const uint64_t planted = 40960;  // where ext + link wraps to
  const stvtest::DiskImage disk = stvtest::make_disk(dir_.file("chain.img"), kDiskBytes, {
      {.start = 2048, .size = 4096, .type = 0x06},
      {.start = ext, .size = 65536, .type = 0x05},
      {.number = 5, .start = ext + 2048, .size = 16384, .type = 0x83},
  });
  WriteEntry(disk.path, ext, 1, 0x05, static_cast<uint32_t>(k2To32 - ext + planted), 4096);
  std::string ebr(512, '\0');
  ebr[510] = 0x55;
  ebr[511] = static_cast<char>(0xAA);
  stvtest::write_bytes(disk.path, planted * 512, ebr);
  WriteEntry(disk.path, planted, 0, 0x83, 2048, 2048);
  // The logical partition itself reaches past 2^32 sectors as well.
  PatchEntry(disk.path, ext, 0, 12, 200000);
  const std::string before = Sectors(disk.path, ext, 1), plantedBefore = Sectors(disk.path, planted, 1);
  const std::string mbr = Sectors(disk.path, 0, 1);

  sessiontest::Session session({disk.path});
  ASSERT_EQ(sessiontest::selectPartition(5), 0u);
  EXPECT_EQ(engineQuery(56), ext + 2048);
  EXPECT_EQ(engineQuery(70), 200000u);
  EXPECT_EQ(engineQuery(162), kInvalidPartitionSize);
  sessiontest::selectPartition(6);
  EXPECT_EQ(engineQuery(70), 0u) << "no partition from the wrapped link, found one at " << engineQuery(56);
  engineCommand(6, 0);
  engineCommand(31, 1);
  engineCommand(33, planted + 2048);
  EXPECT_EQ(engineQuery(177), 1u) << "free space where the wrapped table points";

  // Deleting the first partition rewrites the master boot record: the chain
  // is written back as it was read, the wrapped sector is left alone.
  ASSERT_EQ(sessiontest::selectPartition(1), 0u);
  engineCommand(10, 0);
  volcore::engineRunQueued();
  EXPECT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  const std::string mbrAfter = Sectors(disk.path, 0, 1);
  EXPECT_EQ(uint8_t(mbrAfter[446 + 4]), 0) << "the first entry is gone";
  // Its type, start and size; the boot flag and the CHS fields are the engine's own.
  EXPECT_TRUE(mbrAfter.substr(462 + 8, 8) == mbr.substr(462 + 8, 8)) << "the extended entry keeps its place";
  EXPECT_EQ(mbrAfter[462 + 4], 0x05);
  EXPECT_TRUE(Sectors(disk.path, ext, 1) == before) << "the link stays as it was";
  EXPECT_TRUE(Sectors(disk.path, planted, 1) == plantedBefore);
}

// A new partition at the end of the disk stays below 2^32 sectors: one asked
// to start past the last describable cylinder does not fit, one asked for
// more than the rest is given the rest; the table on disk stays as it was.
TEST_F(LargeDisk, NewPartitionsStayBelowTheLimit) {
  const stvtest::DiskImage disk = stvtest::make_disk(dir_.file("new.img"), kDiskBytes, {
      {.start = 2048, .size = 4096, .type = 0x06},
  });
  const std::string table = Sectors(disk.path, 0, 1);
  {
    sessiontest::Session session({disk.path});
    struct Case {
      uint32_t start, size;
      uint8_t status;
    } cases[] = {{0xFFFFF000u, 4096, 2}, {static_cast<uint32_t>(k2To32 - 1048576), 0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
      engineCommand(40, 0);
      engineCommand(6, 0);
      engineCommand(31, 1);
      engineCommand(33, c.start);
      engineCommand(9, 0);
      engineCommand(53, 0);  // no file system: any size will do
      engineCommand(56, c.start);
      engineCommand(70, c.size);
      EXPECT_EQ(engineQuery(88), c.status) << c.start;
      if (c.status == 0) {
        EXPECT_LE(uint64_t{engineQuery(166)} + engineQuery(167), k2To32);
      }
      // The edit's partition (still where command 53 placed it when the
      // start was refused) goes with the edit.
      engineCommand(36, 1);
      engineCommand(10, 0);
      EXPECT_EQ(engineQuery(88), 0u) << c.start;
    }
  }
  EXPECT_TRUE(Sectors(disk.path, 0, 1) == table);
}

}  // namespace
