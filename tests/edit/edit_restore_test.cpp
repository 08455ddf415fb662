// A copy edit whose source is a partition of an archive restores it into free
// space of another disk; a damaged archive leaves that disk's table alone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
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

const stvtest::Tree kFiles = {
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
         .fs = stvtest::FsSpec{.kind = FsKind::Fat12, .label = "STORED", .files = kFiles}},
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
  const stvtest::CheckResult check = stvtest::check_fs(after.volume(2), FsKind::Fat12);
  EXPECT_TRUE(check.clean) << check.output;
  for (const stvtest::TreeEntry& f : kFiles)
    EXPECT_EQ(stvtest::read_file(after.volume(2), FsKind::Fat12, f.path), f.data) << f.path;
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

}  // namespace
