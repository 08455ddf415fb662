// explore_archive_test.cpp --- letters and the attach schedule over an archive opened in the engine
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/explore/explore_letters.h"
#include "app/explore/explore_schedules.h"
#include "backup/archive/builder.h"
#include "backup/archive/archive_records.h"
#include "backup/archive/reader.h"
#include "generic/partition_info.h"
#include "engine/command/session.h"
#include "library/locale_format.h"
#include "tests/session/archive_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_flavour.h"
#include "tests/ui/headless_app.h"

namespace {

constexpr uint32_t letterBit(char letter) { return 1u << (letter - 'A'); }
// Every letter from C to Z.
constexpr uint32_t kAllHardDiskLetters = (letterBit('Z') << 1) - letterBit('C');

// A disk with FAT16, NTFS and ext2 partitions, imaged once into a protected
// archive; each test opens it in a session of its own.
class ExploreArchive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Windows 9x attaches no NTFS: the letters counted here are NT's.
    flavour_.emplace("nt");
    stvtest::headless_app();
    ASSERT_TRUE(initLocaleFormats());
    dir_ = new stvtest::TempDir;
    const stvtest::DiskImage disk = stvtest::make_disk(dir_->file("src.img"), 48 << 20, {
        {.size = 24576, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "DATA"}},
        {.size = 24576, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ntfs, .label = "Win"}},
        {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext2}},
    });
    sessiontest::Session session({disk.path});
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(78, 1);
    engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(dir_->file("a"), 0)));
    ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  }
  static void TearDownTestSuite() {
    delete dir_;
    flavour_.reset();
  }

  void SetUp() override {
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{});
    volcore::BackupImageReaderImp* reader = sessiontest::openArchive(dir_->file("a"));
    ASSERT_NE(reader, nullptr);
    engineCommand(41, reinterpret_cast<uintptr_t>(reader));
    ASSERT_EQ(engineQuery(88), 0u);
    // The archive's computer becomes current, as the wizard makes it.
    engineCommand(27, 0);
    engineCommand(5, 0);
    ASSERT_NE(engineQuery(5), 0u);
  }
  void TearDown() override { session_.reset(); }

  // The archive item of each partition of the archive's disk, by the
  // engine's partition order, with its file-system kind.
  static std::vector<std::pair<uint32_t, uint8_t>> partitionItems() {
    std::vector<std::pair<uint32_t, uint8_t>> items;
    engineCommand(29, 0);
    for (;;) {
      engineCommand(13, 0);
      if (engineQuery(35) == 0) break;
      if (engineQuery(181) == 0 || engineQuery(5) == 0) continue;
      items.emplace_back(static_cast<uint32_t>(engineQuery(110)), static_cast<uint8_t>(engineQuery(62)));
    }
    return items;
  }

  static inline std::optional<stvtest::WindowsFlavour> flavour_;
  static stvtest::TempDir* dir_;
  std::unique_ptr<sessiontest::Session> session_;
};

stvtest::TempDir* ExploreArchive::dir_ = nullptr;

// Each partition names its item in the archive, which the archive's reader
// knows as a partition of the same kind: the attach request carries it.
TEST_F(ExploreArchive, PartitionsNameTheirArchiveItems) {
  const std::vector<std::pair<uint32_t, uint8_t>> items = partitionItems();
  ASSERT_EQ(items.size(), 3u);
  std::unique_ptr<volcore::BackupImageReaderImp> reader(sessiontest::openArchive(dir_->file("a")));
  ASSERT_NE(reader, nullptr);
  for (const auto& [index, kind] : items) {
    ASSERT_LT(index, reader->GetItemCount());
    EXPECT_FALSE(reader->IsDiskItem(index)) << index;
    volcore::PartitionInformation info{};
    volcore::RestoreOptions options{};
    ASSERT_EQ(reader->GetItemInfo(index, info, options), nullptr) << index;
    EXPECT_EQ(info.kind, kind) << index;
  }
  EXPECT_NE(items[0].first, items[1].first);
  EXPECT_NE(items[1].first, items[2].first);
}

TEST_F(ExploreArchive, FatAndNtfsGetTheLowestFreeLettersAndExt2None) {
  uint32_t used = letterBit('A') | letterBit('C') | letterBit('D');
  EXPECT_EQ(giveFreeLetters(used), 2) << "FAT16 and NTFS can be attached, ext2 cannot";
  EXPECT_EQ(used, letterBit('A') | letterBit('C') | letterBit('D') | letterBit('E') | letterBit('F'));

  uint32_t count = 0;
  const std::string text = mountScheduleText(count).toUtf8();
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(text.find("%??"), std::string::npos);
  const size_t fat = text.find("Operation 1 of 2\n");
  const size_t ntfs = text.find("Operation 2 of 2\n");
  ASSERT_NE(fat, std::string::npos) << text;
  ASSERT_NE(ntfs, std::string::npos) << text;
  EXPECT_NE(text.find("<bold>Assigning Logical Drive Letter\n</bold>"), std::string::npos);
  const std::string first = text.substr(fat, ntfs - fat), second = text.substr(ntfs);
  EXPECT_NE(first.find("Drive letter:\tE:\n"), std::string::npos) << first;
  EXPECT_NE(first.find("File system:\tFAT16\n"), std::string::npos) << first;
  EXPECT_NE(first.find("Volume label:\tDATA\n"), std::string::npos) << first;
  EXPECT_NE(first.find("Cluster size:\t"), std::string::npos) << first;
  EXPECT_NE(second.find("Drive letter:\tF:\n"), std::string::npos) << second;
  EXPECT_NE(second.find("File system:\tNTFS\n"), std::string::npos) << second;
  EXPECT_NE(second.find("Volume label:\tWin\n"), std::string::npos) << second;
  EXPECT_EQ(text.find("Ext2"), std::string::npos) << "ext2 has no letter, so no block";

  // Entering the page again starts from the system's drives: the same letters.
  uint32_t again = letterBit('A') | letterBit('C') | letterBit('D');
  EXPECT_EQ(giveFreeLetters(again), 2);
  EXPECT_EQ(again, used);
  EXPECT_EQ(mountScheduleText(count).toUtf8(), text);
}

TEST_F(ExploreArchive, NoFreeLetterLeavesThePartitionsWithout) {
  uint32_t used = kAllHardDiskLetters;
  EXPECT_EQ(giveFreeLetters(used), 2);
  EXPECT_EQ(used, kAllHardDiskLetters);
  uint32_t count = 9;
  EXPECT_TRUE(mountScheduleText(count).isEmpty());
  EXPECT_EQ(count, 0u);

  // One letter free: the first partition takes it.
  used = kAllHardDiskLetters & ~letterBit('Q');
  EXPECT_EQ(giveFreeLetters(used), 2);
  EXPECT_EQ(used, kAllHardDiskLetters);
  const std::string text = mountScheduleText(count).toUtf8();
  EXPECT_EQ(count, 1u);
  EXPECT_NE(text.find("Drive letter:\tQ:\nFile system:\tFAT16"), std::string::npos) << text;
}

}  // namespace
