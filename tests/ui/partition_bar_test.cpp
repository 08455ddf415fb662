// The partition bar without a display: box widths, colour settings, filling from the engine.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/command/session.h"
#include "library/locale_format.h"
#include "library/size_format.h"
#include "tests/session/session_fixture.h"
#include "tests/ui/partition_disks.h"
#include "tests/ui/ui_catalogue.h"
#include "tests/ui/widget_disks.h"
#include "ui/widgets/partition_bar_layout.h"
#include "ui/widgets/partition_colors.h"
#include "ui/widgets/partition_view_item_list.h"

namespace {

// Checks the bar's width arithmetic and colour parsing as plain functions, then fills an item list
// from engine sessions over disk images. A list is given a disk number first and filled second;
// the fill walks the engine's own cursor and has to put it back, so the fixture compares that
// cursor before and after. The last test joins both halves by feeding the sizes of filled items
// back into the width calculation.
TEST(PartitionBoxWidths, MinimumPlusShareAndTheLastTakesTheRest) {
  struct Case {
    const char* what;
    std::vector<uint32_t> sizes;
    int width;
    std::vector<int> widths;
  };
  // With a minimum of 24, four boxes in 424 pixels leave 424 - 96 = 328 to share. Size 100 of 1000
  // gets 24 + 32.8, cut to 56; the last box takes 424 - 56 - 122 - 89 = 157, so rounding losses
  // end up there and the bar is filled exactly.
  const Case cases[] = {
      {"shares of 328 spare pixels", {100, 300, 200, 400}, 424, {56, 122, 89, 157}},
      {"one box fills the bar", {5000}, 300, {300}},
      {"narrower than the minimums", {1, 1000, 1000000}, 50, {24, 24, 24}},
      {"sizes that sum to 0 share equally", {0, 0, 0, 0}, 200, {50, 50, 50, 50}},
      {"an empty bar", {}, 200, {}},
      // Above 2^31 sectors a signed size would turn negative.
      {"sizes beyond 2^31 sectors", {1048576, 3220174848u}, 600, {24, 576}},
      {"two halves of 2^32 - 2 sectors", {0xFFFFFFFFu, 0xFFFFFFFFu}, 448, {224, 224}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(partitionBoxWidths(c.sizes, c.width), c.widths) << c.what;
  }
}

TEST(PartitionColors, SettingsThatAreNotNumbersKeepTheDefaults) {
  struct Case {
    const char* text;
    FX::FXColor expected;
  };
  constexpr FX::FXColor kFallback = 0xFF00FF00;
  // Signed and unsigned spellings of a 32-bit word both count: -16711681 + 2^32 is 0xFF00FFFF. The
  // whole text must be a decimal number, so a leading blank, a trailing letter or a value outside
  // 32 bits yields the fallback.
  const Case cases[] = {
      {"-16711681", 0xFF00FFFF},  // the toolkit's colour word as a signed integer
      {"4294967295", 0xFFFFFFFF},
      {"255", 0x000000FF},
      {"+255", 0x000000FF},
      {nullptr, kFallback},
      {"", kFallback},
      {"yellow", kFallback},
      {"0xFF00FFFF", kFallback},
      {"12abc", kFallback},
      {" 12", kFallback},
      {"99999999999", kFallback},
      {"-2147483649", kFallback},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseColorSetting(c.text, kFallback), c.expected) << (c.text ? c.text : "(none)");
  }

  // Three outcomes in one read: a number that parses, a text that does not, and a key that was
  // never written. The last two both end at the default colour.
  FX::FXRegistry settings;
  settings.writeStringEntry("SETTINGS", "COLOR_PRIMARY", "255");
  settings.writeStringEntry("SETTINGS", "COLOR_LOGICAL", "light blue");
  const PartitionColors colors = readPartitionColors(settings);
  EXPECT_EQ(colors.primary, 255u);
  EXPECT_EQ(colors.logical, PartitionColors().logical);
  EXPECT_EQ(colors.unallocated, PartitionColors().unallocated);
  // Unallocated space wins over primary, and anything else is logical.
  EXPECT_EQ(colorOfKinds(0x14, colors), colors.unallocated);
  // Bit 0x04 is what separates this value from the 0x01 below, and so primary from logical.
  EXPECT_EQ(colorOfKinds(0x05, colors), colors.primary);
  EXPECT_EQ(colorOfKinds(0x01, colors), colors.logical);
}

using partitiontest::makeFourBoxDisk;

class PartitionBarFill : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stvtest::install_ui_catalogue();
    ASSERT_TRUE(initLocaleFormats());
  }
  // The three engine cursors a fill could disturb; the defaulted comparison lets one EXPECT_EQ
  // cover them together.
  struct Position {
    uintptr_t disk, listed, partition;
    bool operator==(const Position&) const = default;
  };
  static Position position() { return {engineQuery(30), engineQuery(97), engineQuery(35)}; }

  // Sets the inherited disk number directly, so a test can choose a disk without building the
  // widget around the list.
  class List : public PartitionViewItemList {
   public:
    void setDisk(uint32_t disk) { disk_ = disk; }
  };

  // As a fixture member it outlives the session local to a test body, so the image files exist
  // until the engine has let go of them.
  stvtest::TempDir dir_;
};

TEST_F(PartitionBarFill, ListsTheDisksObjectsInOneUnitAndLeavesTheEnginePositionAlone) {
  const stvtest::DiskImage disk = makeFourBoxDisk(dir_.file("d.img"));
  sessiontest::Session session({disk.path});
  // A selected partition gives the cursor a value other than 0; otherwise a fill that merely reset
  // it would pass unnoticed.
  ASSERT_EQ(sessiontest::selectPartition(2), 0);
  const Position before = position();
  ASSERT_NE(before.partition, 0u);

  List list;
  list.setDisk(1);
  list.fill();
  EXPECT_EQ(position(), before);

  std::vector<uint32_t> shownSizes;
  std::vector<uint32_t> kinds;
  for (int i = 0; i < list.getNumItems(); ++i) {
    const FXKPartitionViewItem* item = list.getItem(i);
    EXPECT_EQ(item->sectorSize, 512u);
    if (!item->isShown()) continue;
    shownSizes.push_back(item->size);
    // Keeps bits 0x01, 0x04 and 0x10, the ones the expected values are written in; other kind bits
    // may be set without failing the comparison.
    kinds.push_back(item->kinds & 0x15);
    EXPECT_EQ(item->getColor(), list.colorOf(*item));
  }
  // As the disk lies, although the engine lists the free space at the end
  // right after the first primary and the logical after every primary; the
  // extended partition stays in the list but is not shown.
  EXPECT_EQ(list.getNumItems(), 5);
  // Fatal on mismatch, because the fixed indexes below would otherwise read past the vector.
  ASSERT_EQ(shownSizes.size(), 4u);
  EXPECT_EQ(kinds, (std::vector<uint32_t>{0x05, 0x05, 0x01, 0x10}));
  EXPECT_EQ(shownSizes[0], 16384u);
  EXPECT_EQ(shownSizes[1], 8192u);
  EXPECT_EQ(shownSizes[2], 30720u);
  for (int i = 1; i < list.getNumItems(); ++i) EXPECT_LE(list.getItem(i - 1)->start, list.getItem(i)->start) << i;
  // Every box prints in MB, the unit the largest needs, with the fewest decimals any needs.
  const FXKPartitionViewItem* first = list.getItem(0);
  // 16384 * 512 bytes is exactly 8 MB, and the neighbours come to 4 and 15 MB, so no decimals are
  // needed.
  EXPECT_EQ(first->sizeText(), formatSize(16384.0 * 512, kSizeMB, 0));
}

TEST_F(PartitionBarFill, AVanishedDiskGivesAnEmptyBarAndAnEmptyTableNoPartitionBox) {
  const stvtest::DiskImage disk = makeFourBoxDisk(dir_.file("d.img"));
  const stvtest::DiskImage empty = stvtest::make_disk(dir_.file("e.img"), 96 << 20, {});

  // Disks are numbered from 1 in the order of these paths: the blank image is disk 2, and 99 below
  // matches none.
  sessiontest::Session session({disk.path, empty.path});
  ASSERT_EQ(sessiontest::selectPartition(1), 0);
  const Position before = position();

  List gone;
  gone.setDisk(99);
  gone.fill();
  EXPECT_EQ(gone.getNumItems(), 0);
  EXPECT_EQ(position(), before);

  List blank;
  blank.setDisk(2);
  blank.fill();
  // The engine answers an empty table with one stretch of unallocated space:
  // no partition box.
  for (int i = 0; i < blank.getNumItems(); ++i) {
    const FXKPartitionViewItem* item = blank.getItem(i);
    // A shown item is allowed as long as it is not volume-like, so the free stretch may appear; a
    // list without items passes too.
    EXPECT_FALSE(item->isShown() && item->isVolumeLike()) << "item " << i;
  }
  EXPECT_EQ(position(), before);
}

TEST_F(PartitionBarFill, ALargeDiskKeepsSizesBeyondTwoToTheThirtyOneInProportion) {
  const stvtest::DiskImage disk = widgettest::makeLargeDisk(dir_.file("large.img"));
  sessiontest::Session session({disk.path});
  List list;
  list.setDisk(1);
  list.fill();
  std::vector<uint32_t> sizes;
  const FXKPartitionViewItem* first = nullptr;
  const FXKPartitionViewItem* second = nullptr;
  for (int i = 0; i < list.getNumItems(); ++i) {
    const FXKPartitionViewItem* item = list.getItem(i);
    if (!item->isShown()) continue;
    sizes.push_back(item->size);
    // The start sector identifies the two partitions, since the list may also hold free areas
    // around them.
    if (item->start == 2048) first = item;
    if (item->start == (1u << 31) + 4096) second = item;
  }
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->size, 1u << 31);
  EXPECT_GT(second->start, 1u << 31);
  // One unit for the bar: terabytes, with three decimals.
  EXPECT_EQ(first->sizeText().toUtf8(), formatSize(1099511627776.0, kSizeTB, 3).toUtf8());
  // Three decimals are an upper limit: trailing zeros are dropped, so 2^31 sectors of 512 bytes
  // read as "1 TB" and not "1.000 TB".
  EXPECT_EQ(first->sizeText().toUtf8(), "1 TB");
  EXPECT_EQ(second->sizeText().toUtf8(), formatSize(static_cast<double>(second->size) * 512, kSizeTB, 3).toUtf8());

  constexpr int kWidth = 1000;
  const std::vector<int> widths = partitionBoxWidths(sizes, kWidth);
  // 64 bits wide, so that adding up sector counts near 2^32 cannot wrap.
  uint64_t total = 0;
  for (uint32_t size : sizes) total += size;
  const int spare = kWidth - kPartitionBoxMinimum * static_cast<int>(sizes.size());
  // The last box is left out because it takes the remainder rather than its computed share.
  for (size_t i = 0; i + 1 < sizes.size(); ++i) {
    // Widths are whole pixels, hence the tolerance of one. The cast comes before the product, as
    // 2^31 times several hundred pixels would overflow 32 bits.
    EXPECT_NEAR(widths[i], kPartitionBoxMinimum + static_cast<double>(sizes[i]) * spare / total, 1.0) << i;
  }
}

}  // namespace
