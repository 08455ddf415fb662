// A copy edit whose source is a partition of an archive restores it into free
// space of another disk; a damaged archive leaves that disk's table alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>
#include <string>

#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "host/win32_dir.h"
#include "tests/edit/edit_fixture.h"
#include "tests/session/archive_fixture.h"
#include "tests/session/session_fixture.h"

namespace {

using namespace volcore;
using namespace edittest;
namespace fs = std::filesystem;
using stvtest::FsKind;

const stvtest::Tree kStoredFiles = {
    stvtest::File("A.TXT", "alpha"),
    stvtest::File("NOISE.BIN", pattern(800, 11)),
    stvtest::File("DIR/C.TXT", std::string(5000, 'c')),
};

using sessiontest::status;

// One FAT12 partition imaged once (command 77) into a password-protected archive.
class ArchiveRestore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new stvtest::TempDir;
    const stvtest::DiskImage source = makeDisk(dir_->file("src.img"), 8 << 20, {
        {.start = 512, .size = 4096, .type = 0x01,
         .fs = stvtest::FsSpec{.kind = FsKind::Fat12, .label = "STORED", .files = kStoredFiles}},
    });
    sessiontest::Session session({source.path});
    ASSERT_EQ(sessiontest::selectPartition(1), 0u);
    engineCommand(81, 1);
    BackupImageBuilderImp* builder = sessiontest::newArchiveBuilder(dir_->file("part"), 64 << 20);
    ASSERT_NE(builder, nullptr);
    engineCommand(77, reinterpret_cast<uintptr_t>(builder));
    ASSERT_EQ(status(), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  }
  static void TearDownTestSuite() { delete dir_; }

  // The archive's only volume file under `name`, copied from "part".
  static std::string Volume(const std::string& folder, const std::string& name) {
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind(name, 0) == 0) return e.path().string();
    return {};
  }

  // Opens the archive as a computer, copies its partition into the
  // destination (the local disk 1) at sector 4096 and applies.
  static void RestoreAndApply(BackupImageReaderImp* reader) {
    engineCommand(6, 0);
    engineCommand(31, 1);
    const uint32_t dest = static_cast<uint32_t>(engineQuery(30));
    engineCommand(40, 0);
    engineCommand(41, reinterpret_cast<uintptr_t>(reader));
    ASSERT_EQ(status(), 0u);
    engineCommand(31, 1);
    engineCommand(29, 1);
    ASSERT_NE(engineQuery(36), 0u) << "the stored partition";
    engineCommand(8, 0);
    ASSERT_EQ(engineQuery(121), 0u) << "an archived partition is restored sector by sector";
    engineCommand(54, dest);
    engineCommand(56, 4096);
    ASSERT_EQ(status(), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    ASSERT_EQ(engineQuery(166), 4096u);
    engineCommand(11, 0);
    sessiontest::resetReports();
    engineRunQueued();
  }

  static stvtest::TempDir* dir_;
};

stvtest::TempDir* ArchiveRestore::dir_ = nullptr;

TEST_F(ArchiveRestore, PartitionIntoFreeSpaceOfLargerDisk) {
  stvtest::TempDir tmp;
  const stvtest::DiskImage dest = makeDisk(tmp.file("dest.img"), 16 << 20, {{.start = 512, .size = 2048, .type = 0x83}});
  {
    sessiontest::Session session({dest.path});
    RestoreAndApply(sessiontest::openArchive(dir_->file("part")));
    ASSERT_EQ(status(), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    EXPECT_TRUE(sessiontest::reports().empty());
  }
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  ASSERT_EQ(after.partitions.size(), 2u) << stvtest::sfdisk_dump(dest.path);
  EXPECT_EQ(after.partition(1).start, 512u) << "the disk's own partition stays";
  const stvtest::Partition& restored = after.partition(2);
  EXPECT_EQ(restored.start, 4096u);
  EXPECT_GE(restored.size, 4096u);
  EXPECT_EQ(restored.type, 0x01);
  stvtest::expect_files(after.volume(2), FsKind::Fat12, kStoredFiles);
}

TEST_F(ArchiveRestore, DamagedArchiveLeavesTheTableAsItWas) {
  stvtest::TempDir tmp;
  const std::string volume = Volume(dir_->path(), "part");
  ASSERT_FALSE(volume.empty());
  const std::string copy = tmp.file("bad" + fs::path(volume).filename().string().substr(4));
  fs::copy_file(volume, copy);
  // Inside the stored sectors of the noise file.
  std::string bytes = stvtest::read_bytes(copy, 200000, 64);
  for (char& c : bytes) c = static_cast<char>(~c);
  stvtest::write_bytes(copy, 200000, bytes);

  const stvtest::DiskImage dest = makeDisk(tmp.file("dest.img"), 16 << 20, {{.start = 512, .size = 2048, .type = 0x83}});
  const std::string before = stvtest::sfdisk_dump(dest.path);
  {
    sessiontest::Session session({dest.path});
    RestoreAndApply(sessiontest::openArchive(tmp.file("bad")));
    EXPECT_EQ(status(), 8u);
    EXPECT_EQ(engineQuery(203), 32u);
    EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(204)), "Image corrupted");
    ASSERT_EQ(sessiontest::reports().size(), 1u);
    EXPECT_EQ(sessiontest::reports()[0].code, 32);
    EXPECT_NE(sessiontest::reports()[0].object, 0u) << "the archived partition";
  }
  EXPECT_EQ(stvtest::sfdisk_dump(dest.path), before);
}

// A FAT32 partition of 80 MiB holding 6 MiB, archived, restored onto a
// 48 MiB disk: smaller than the partition, larger than its data.
class SmallerDisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new stvtest::TempDir;
    const stvtest::DiskImage source = makeDisk(dir_->file("src.img"), 96 << 20, {
        {.start = 512, .size = 163840,
         .fs = stvtest::FsSpec{.kind = FsKind::Fat32, .label = "STORED", .cluster_size = 512, .files = kBigFiles}},
    });
    sessiontest::Session session({source.path});
    ASSERT_EQ(sessiontest::selectPartition(1), 0u);
    engineCommand(81, 1);
    engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(dir_->file("part"), 256 << 20)));
    ASSERT_EQ(status(), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  }
  static void TearDownTestSuite() { delete dir_; }

  void SetUp() override {
    dest_ = makeDisk(tmp_.file("dest.img"), 48 << 20, {});
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{dest_.path});
    engineCommand(6, 0);
    engineCommand(31, 1);
    destDisk_ = static_cast<uint32_t>(engineQuery(30));
    // The archive's computer takes the reader over.
    BackupImageReaderImp* reader = sessiontest::openArchive(dir_->file("part"));
    ASSERT_NE(reader, nullptr);
    engineCommand(41, reinterpret_cast<uintptr_t>(reader));
    ASSERT_EQ(status(), 0u);
    engineCommand(31, 1);
    engineCommand(29, 1);
    ASSERT_NE(engineQuery(36), 0u) << "the stored partition";
    engineCommand(8, 0);
  }
  void TearDown() override { session_.reset(); }

  static inline const stvtest::Tree kBigFiles = {
      stvtest::File("A.TXT", "alpha"),
      stvtest::File("NOISE.BIN", pattern(12288, 21)),
  };
  static stvtest::TempDir* dir_;
  stvtest::TempDir tmp_;
  stvtest::DiskImage dest_;
  std::unique_ptr<sessiontest::Session> session_;
  uint32_t destDisk_ = 0;
};

stvtest::TempDir* SmallerDisk::dir_ = nullptr;

// Resized (its file-system kind asked for), the partition takes the disk's
// room, or a smaller size down to its file system's smallest, in whichever
// order the destination, the kind and the size come.
TEST_F(SmallerDisk, ResizedRestoreIsPlacedBetweenItsSmallestAndTheDisksRoom) {
  constexpr uint32_t kRoom = 98272;  // the disk after its first track, to a cylinder end
  struct Row {
    const char* name;
    std::vector<std::pair<uint8_t, uint32_t>> commands;  // 0 stands for the destination disk's number
    uint32_t placed;  // 0: the file system's smallest (query 195), to the cylinder
  };
  const std::vector<Row> rows = {
      {"kind, then disk", {{62, 6}, {54, 0}}, kRoom},
      {"disk, then kind", {{54, 0}, {62, 6}}, kRoom},
      {"kind, disk, a smaller size", {{62, 6}, {54, 0}, {70, 70000}}, 70112},
      {"below the smallest", {{62, 6}, {54, 0}, {70, 1000}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    for (const auto& [code, arg] : row.commands) engineCommand(code, arg != 0 ? arg : destDisk_);
    EXPECT_EQ(status(), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    EXPECT_NE(engineQuery(173), 0u) << "the layout is computed";
    const uint32_t smallest = static_cast<uint32_t>(engineQuery(195));
    EXPECT_GT(smallest, 60000u) << "a FAT32 of 6 MiB in 512-byte clusters still needs 65525 of them";
    const uint32_t placed = static_cast<uint32_t>(engineQuery(167));
    if (row.placed != 0) {
      EXPECT_EQ(placed, row.placed);
    } else {
      EXPECT_NEAR(placed, smallest, kCylinder);
    }
  }
}

// Kept as it is (no kind asked for), the partition keeps its size: no
// size of this disk takes it, and the engine says so.
TEST_F(SmallerDisk, RestoreAtItsSizeDoesNotFit) {
  engineCommand(54, destDisk_);
  EXPECT_EQ(status(), 16u);
  EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(204)), "Resize impossible");
  engineCommand(70, 70000);
  EXPECT_EQ(status(), 16u);
  EXPECT_EQ(engineQuery(173), 0u);
}

}  // namespace
