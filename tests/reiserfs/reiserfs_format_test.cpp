// reiserfs_format_test.cpp --- a new volume: the figures mkreiserfs gives, a clean check,
// and the smallest size
#include <gtest/gtest.h>

#include "engine/base/error.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "reiserfs/reiserfs_processor.h"
#include "tests/reiserfs/reiserfs_fixture.h"

using namespace volcore;
using namespace reisertest;

namespace {

TEST(ReiserFormat, MatchesTheToolsFigures) {
  registerFileSystems();
  stvtest::TempDir dir;
  const std::string reference = MakeEmpty(dir.path(), "mkfs", 100);
  MemoryDevice dev(100u << 11);
  PartitionInformation rec = Record(&dev, 0, 100u << 11);
  ASSERT_EQ(FormatVolume(rec, FormatParams()), nullptr);
  const std::string image = dir.file("ours.img");
  Save(dev, image);

  DebugInfo ours = Debug(image), theirs = Debug(reference);
  EXPECT_EQ(ours.blocks, 25600u);
  EXPECT_EQ(ours.root, 8211u);
  EXPECT_EQ(ours.freeBlocks, 17388u);
  EXPECT_EQ(ours.blocks, theirs.blocks);
  EXPECT_EQ(ours.root, theirs.root);
  EXPECT_EQ(ours.freeBlocks, theirs.freeBlocks);
  EXPECT_EQ(ours.height, theirs.height);
  // Clean, with nothing to fix: not even the journal header.
  stvtest::CheckResult c = stvtest::check_fs({.image = image}, stvtest::FsKind::Reiserfs);
  EXPECT_EQ(c.exit_code, 0) << c.output;
  EXPECT_NE(c.output.find("No corruptions found"), std::string::npos) << c.output;
  EXPECT_EQ(c.output.find("fixed"), std::string::npos) << c.output;
  EXPECT_EQ(CompareFiles(image, {}), "");
  // And it opens and checks as a fresh volume.
  PartitionInformation back = Record(&dev, 0, 100u << 11);
  ASSERT_EQ(CheckVolumeStrict(back), nullptr) << ErrorText(back.error);
  EXPECT_EQ(back.freeBlocks, 17388u);
  EXPECT_EQ(back.module220, 8212u * 8);
}

// 8216 blocks is the smallest partition that takes a volume; below it the
// format is refused before anything is written.
TEST(ReiserFormat, SmallestSize) {
  registerFileSystems();
  stvtest::TempDir dir;
  for (uint32_t blocks : {8216u, 8215u, 8208u}) {
    SCOPED_TRACE(blocks);
    MemoryDevice dev(blocks * 8);
    PartitionInformation rec = Record(&dev, 0, blocks * 8);
    const ErrorEntry* e = FormatVolume(rec, FormatParams());
    if (blocks == 8216) {
      ASSERT_EQ(e, nullptr) << ErrorText(e);
      const std::string image = dir.file("small.img");
      Save(dev, image);
      EXPECT_EQ(FsckProblems(image), "");
      EXPECT_EQ(Debug(image).freeBlocks, 4u);
    } else {
      EXPECT_EQ(e, &ErrFormatImpossible);
      EXPECT_TRUE(std::all_of(dev.bytes().begin(), dev.bytes().end(), [](uint8_t b) { return b == 0; }));
    }
  }
}

// A requested block size other than 4 KiB is refused.
TEST(ReiserFormat, RequestedBlockSize) {
  registerFileSystems();
  MemoryDevice dev(100u << 11);
  PartitionInformation rec = Record(&dev, 0, 100u << 11);
  FormatParameters f = FormatParams();
  f.clusterSize = 16;
  EXPECT_EQ(FormatVolume(rec, f), &ErrFormatImpossible);
  f.clusterSize = 8;
  EXPECT_EQ(FormatVolume(rec, f), nullptr);
}

}  // namespace
