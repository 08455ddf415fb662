// partition_cells_test.cpp --- partition snapshots and the partition list's cells over sfdisk images
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/command/session.h"
#include "library/locale_format.h"
#include "tests/session/session_fixture.h"
#include "tests/support/windows_flavour.h"
#include "tests/ui/ui_catalogue.h"
#include "tests/ui/widget_disks.h"
#include "ui/widgets/partition_cells.h"

namespace {

using namespace sessiontest;

// Every object of the session's first disk, as the partition list walks it.
std::vector<FXKPartitionItem> listedObjects() {
  engineCommand(6, 0);
  engineCommand(31, 1);
  // Takes the disk that the command before it made current, so these two must stay in this order.
  engineCommand(97, engineQuery(30));
  std::vector<FXKPartitionItem> items;
  // Clears the current object so that the first step of the loop lands on the first object of the
  // list.
  engineCommand(35, 0);
  // Steps before it tests: query 35 answering 0 means the walk has run off the end, or that the
  // disk has no objects at all.
  for (engineCommand(22, 0); engineQuery(35) != 0; engineCommand(22, 0)) {
    items.emplace_back();
    // The fill reads whatever object the engine is on, so it has to happen before the next step.
    items.back().fill(false);
  }
  return items;
}

// Returns a reference into the caller's vector, valid only while that vector lives unchanged. The
// flag tells a volume from another kind of object at the same sector; a miss throws, which ends
// the test as a failure instead of handing back a dangling reference.
const FXKPartitionItem& at(const std::vector<FXKPartitionItem>& items, uint32_t start, bool volume = true) {
  for (const auto& item : items)
    if (item.start == start && item.has(PARTITION_VOLUME) == volume) return item;
  throw std::runtime_error("no object at sector " + std::to_string(start));
}

std::string cell(const FXKPartitionItem& item, uint32_t column) { return partitionCellText(item, column).toUtf8(); }

class PartitionCells : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stvtest::install_ui_catalogue();
    ASSERT_TRUE(initLocaleFormats());
  }
  stvtest::WindowsFlavour flavour_{"nt"};  // the volumes' current letters, which 9x does not record
  stvtest::TempDir dir_;
};

TEST_F(PartitionCells, MixedDiskRowsReadAsTheEngineSeesThem) {
  const stvtest::DiskImage disk = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  Session session({disk.path});
  const std::vector<FXKPartitionItem> items = listedObjects();

  // Only the columns named in a row are checked. The end sector is inclusive: 35 MB is 71,680
  // sectors, and 2,048 + 71,680 - 1 = 73,727, directly before the next row's start. Type numbers
  // are hexadecimal and get a leading 0 when they begin with a letter, as in 0A5h against 7h.
  const struct {
    uint32_t start;
    std::map<uint32_t, std::string> cells;
  } rows[] = {
      {2048, {{PARTCOL_PARTITION, "C:"}, {PARTCOL_FLAGS, "Pri,Act"}, {PARTCOL_LABEL, "SYSTEM"},
              {PARTCOL_CAPACITY, "35 MB"}, {PARTCOL_TYPE, "FAT32"}, {PARTCOL_TYPE_NUMBER, "0Bh"},
              {PARTCOL_NUMBER, "1"}, {PARTCOL_START, "2,048"}, {PARTCOL_END, "73,727"}}},
      {73728, {{PARTCOL_PARTITION, ""}, {PARTCOL_FLAGS, "Pri"}, {PARTCOL_LABEL, ""}, {PARTCOL_CAPACITY, "4 MB"},
               {PARTCOL_FREE, ""}, {PARTCOL_FREE_PERCENT, ""}, {PARTCOL_USED, ""}, {PARTCOL_USED_PERCENT, ""},
               {PARTCOL_TYPE, "FS: None Partition: 0x7 (NTFS, HPFS)"}, {PARTCOL_TYPE_NUMBER, "7h"},
               {PARTCOL_NUMBER, "2"}}},
      {83968, {{PARTCOL_FLAGS, ""}, {PARTCOL_LABEL, "LINUXDATA"}, {PARTCOL_CAPACITY, "8 MB"},
               {PARTCOL_TYPE, "Ext2"}, {PARTCOL_TYPE_NUMBER, "83h"}, {PARTCOL_NUMBER, "5"}}},
      {102400, {{PARTCOL_PARTITION, "E:"}, {PARTCOL_CAPACITY, "4 MB"}, {PARTCOL_FREE_PERCENT, "<1"},
                {PARTCOL_TYPE, "FAT16"}, {PARTCOL_TYPE_NUMBER, "6h"}, {PARTCOL_NUMBER, "6"}}},
      {112640, {{PARTCOL_CAPACITY, "2 MB"}, {PARTCOL_TYPE, "0xa5 (FreeBSD, BSD/386)"}, {PARTCOL_TYPE_NUMBER, "0A5h"},
                {PARTCOL_NUMBER, "7"}, {PARTCOL_FREE, ""}}},
  };
  for (const auto& row : rows) {
    const FXKPartitionItem& item = at(items, row.start);
    for (const auto& [column, text] : row.cells)
      EXPECT_EQ(cell(item, column), text) << "sector " << row.start << ", column " << column;
  }

  // Every size of a row is in the unit of its capacity, even a few kilobytes free.
  for (uint32_t start : {2048u, 83968u, 102400u}) {
    const FXKPartitionItem& item = at(items, start);
    for (uint32_t column : {PARTCOL_CAPACITY, PARTCOL_FREE, PARTCOL_USED}) {
      const std::string text = cell(item, column);
      // A text shorter than three characters makes the subtraction wrap and substr throw, so an
      // empty cell fails here as well.
      EXPECT_EQ(text.substr(text.size() - 3), " MB") << start << ": " << text;
    }
    // These three have a recognised file system, unlike the volume at 73728, whose usage cells
    // stay empty.
    EXPECT_NE(cell(item, PARTCOL_USED_PERCENT), "");
  }
  // Under 1% of 4 MB is free, about 40 KB at most, yet the cell stays in MB and starts with a
  // zero.
  EXPECT_EQ(cell(at(items, 102400), PARTCOL_FREE).substr(0, 2), "0.");

  // The free space behind the last logical partition, to the end of the disk.
  const FXKPartitionItem& unallocated = at(items, 116736, false);
  EXPECT_TRUE(unallocated.has(PARTITION_UNALLOCATED));
  EXPECT_EQ(cell(unallocated, PARTCOL_TYPE), "Unallocated");
  EXPECT_EQ(cell(unallocated, PARTCOL_CAPACITY), "39 MB");
  EXPECT_EQ(cell(unallocated, PARTCOL_LABEL), "");
  EXPECT_EQ(cell(unallocated, PARTCOL_FLAGS), "");

}

TEST_F(PartitionCells, CapacityOrdersBySectorsNotByText) {
  const stvtest::DiskImage disk = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  Session session({disk.path});
  std::vector<FXKPartitionItem> items = listedObjects();
  // The 39 MB of free space would sort behind the 35 MB volume and break the check on the last
  // item, so only volumes stay.
  std::erase_if(items, [](const FXKPartitionItem& i) { return i.has(PARTITION_MBR) || !i.isVolumeLike(); });
  ASSERT_GE(items.size(), 5u);
  // std::sort needs a strict order: "< 0" turns the three-way result into one, and the two 4 MB
  // volumes count as equivalent.
  std::sort(items.begin(), items.end(), [](const FXKPartitionItem& a, const FXKPartitionItem& b) {
    return comparePartitionCells(a, b, PARTCOL_CAPACITY) < 0;
  });
  // "2 MB" < "4 MB" < "8 MB" < "35 MB": by text "35 MB" would come second.
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                             [](const FXKPartitionItem& a, const FXKPartitionItem& b) { return a.size < b.size; }));
  EXPECT_EQ(cell(items.back(), PARTCOL_CAPACITY), "35 MB");
  // A column without an order answers 0, which leaves rows tied instead of ranking them by text.
  EXPECT_EQ(comparePartitionCells(items[0], items[1], PARTCOL_FLAGS), 0) << "flags do not sort";
}

TEST_F(PartitionCells, LargeDiskKeepsSectorsUnsigned) {
  const stvtest::DiskImage disk = widgettest::makeLargeDisk(dir_.file("large.img"));
  Session session({disk.path});
  const std::vector<FXKPartitionItem> items = listedObjects();
  const FXKPartitionItem& first = at(items, 2048);
  // Starts at sector 2,147,487,744, past the largest signed 32-bit value, so a signed conversion
  // would print a negative start.
  const FXKPartitionItem& second = at(items, (1u << 31) + 4096);
  EXPECT_EQ(cell(first, PARTCOL_CAPACITY), "1 TB");
  EXPECT_EQ(cell(second, PARTCOL_START), "2,147,487,744");
  EXPECT_EQ(cell(second, PARTCOL_END), "3,219,128,319");
  // The unit is chosen per row here: this volume is below 1 TB and reads in GB although its
  // neighbour reads in TB.
  EXPECT_EQ(cell(second, PARTCOL_CAPACITY), "511 GB");
  // Both directions are checked. The first size is 2^31 sectors, which read as signed would be
  // negative and reverse the two results.
  EXPECT_EQ(comparePartitionCells(first, second, PARTCOL_CAPACITY), 1);
  EXPECT_EQ(comparePartitionCells(second, first, PARTCOL_CAPACITY), -1);
}

TEST_F(PartitionCells, ZeroSizeLeavesThePercentagesEmpty) {
  // Built by hand, with no session: the cell texts depend only on the item's fields.
  FXKPartitionItem item;
  item.object = 1;
  // Space is marked as known, so the empty percentages below come from the size of 0, which cannot
  // be divided by, and not from missing figures.
  item.kinds = PARTITION_VOLUME | PARTITION_SPACE_KNOWN;
  item.sectorSize = 512;
  EXPECT_EQ(cell(item, PARTCOL_FREE_PERCENT), "");
  EXPECT_EQ(cell(item, PARTCOL_USED_PERCENT), "");
  item.size = 1000;
  item.freeSectors = 1000;
  EXPECT_EQ(cell(item, PARTCOL_FREE_PERCENT), "100");
  // Nothing is used, yet the cell reads "<1" rather than "0": shares below one percent, zero
  // included, print alike.
  EXPECT_EQ(cell(item, PARTCOL_USED_PERCENT), "<1");
}

TEST_F(PartitionCells, IdentifiersMatchVolumesByObjectNumberAndOthersByStart) {
  // The arguments are the volume flag, object number, disk and start sector. The identifiers that
  // follow vary these to show which of them count.
  FXKPartitionItemId* volume = makePartitionItemId(true, 7, 1, 2048);
  FXKPartitionItemId* sameVolumeMoved = makePartitionItemId(true, 7, 1, 4096);
  FXKPartitionItemId* otherDisk = makePartitionItemId(true, 7, 2, 2048);
  // Its start sector is 7, the same as the volume's object number, so only the flag keeps the two
  // apart.
  FXKPartitionItemId* freeArea = makePartitionItemId(false, 7, 1, 7);
  FXKListViewItemId plain(7);
  EXPECT_TRUE(volume->equals(*sameVolumeMoved));
  EXPECT_FALSE(volume->equals(*otherDisk));
  EXPECT_FALSE(volume->equals(*freeArea)) << "same value, but one is a start sector";
  EXPECT_FALSE(volume->equals(plain));
  // Asked from the other side as well, since equality has to give the same answer whichever
  // identifier is the receiver.
  EXPECT_FALSE(plain.equals(*volume));
  // The caller owns what makePartitionItemId returns. Deleting through the base pointer requires a
  // virtual destructor there; the plain identifier lives on the stack and is left out.
  for (FXKListViewItemId* id : {static_cast<FXKListViewItemId*>(volume), static_cast<FXKListViewItemId*>(sameVolumeMoved),
                                static_cast<FXKListViewItemId*>(otherDisk), static_cast<FXKListViewItemId*>(freeArea)})
    delete id;
}

}  // namespace
