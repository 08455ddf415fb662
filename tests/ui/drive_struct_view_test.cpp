// The drive-structure view over disk images: choosing disks and partitions, the selection list.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/command/session.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/session/session_fixture.h"
#include "tests/support/windows_flavour.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/partition_disks.h"
#include "tests/ui/window_fixture.h"
#include "ui/widgets/drive_struct_view.h"
#include "ui/widgets/wizard_drive_struct_view.h"

using namespace FX;
using stvtest::WindowTest;

// Counts what the view tells its target.
class DriveStructListener : public FXObject {
  FXDECLARE(DriveStructListener)

 public:
  long onChanged(FXObject*, FXSelector, void*) {
    ++changed;
    return 1;
  }
  int changed = 0;
};
// FXMAPTYPE matches on the message type alone, so the id a view is built with, 3 here, needs no
// entry. The counter therefore holds the number of SEL_CHANGED messages and nothing else.
FXDEFMAP(DriveStructListener) DriveStructListenerMap[] = {
    FXMAPTYPE(SEL_CHANGED, DriveStructListener::onChanged),
};
FXIMPLEMENT(DriveStructListener, FXObject, DriveStructListenerMap, ARRAYNUMBER(DriveStructListenerMap))

namespace {

// Leaves out DRIVESTRUCT_MULTIPLE, so a view built with this mask alone holds one choice at a
// time; the multiple-choice test adds the flag itself.
constexpr FXuint kChooseAny =
    DRIVESTRUCT_DISKS | DRIVESTRUCT_PARTITIONS | PARTVIEW_PRIMARY | PARTVIEW_LOGICAL | PARTVIEW_UNALLOCATED;

// Sets only the three fields a test identifies a partition by and leaves the others at their
// defaults. No handle is given, so a handle found later in a rewritten list was filled in by the
// view.
PartitionSelectionItem partitionRecord(int disk, int objectNumber, uint32_t start) {
  PartitionSelectionItem item;
  item.disk = disk;
  item.objectNumber = objectNumber;
  item.start = start;
  return item;
}

// Object number -1 matches what the view itself writes for a whole disk, which the multiple-mode
// test checks.
PartitionSelectionItem diskRecord(int disk) {
  PartitionSelectionItem item;
  item.isDisk = 1;
  item.disk = disk;
  item.objectNumber = -1;
  return item;
}

// Copies the records out in list order. The copy does not follow later changes, so tests call this
// again after each new choice.
std::vector<PartitionSelectionItem> recordsOf(const PartitionSelectionList& list) {
  std::vector<PartitionSelectionItem> records(list.getCount());
  for (int i = 0; i < list.getCount(); ++i) list.get(i, records[i]);
  return records;
}

// The index of the first shown item of `bar` starting at `start`; -1 when none.
int boxAt(FXKPartitionView* bar, uint32_t start) {
  // Hidden items are skipped because an item may exist in the bar without a box to click or
  // select. The result goes straight into getItem or selectItem in several tests, so a start
  // passed here has to be one the disk layout really has.
  for (int i = 0; i < bar->getNumItems(); ++i) {
    if (bar->getItem(i)->isShown() && bar->getItem(i)->start == start) return i;
  }
  return -1;
}

// A click on a disk block, as the toolkit delivers it.
void clickBlock(FXKDriveView* block) {
  // Hands the press straight to the block's handler, with no window on screen. The handler has
  // finished when handle returns, so the caller can test the selection on the next line.
  FXEvent event;
  event.click_count = 1;
  block->handle(block, FXSEL(SEL_LEFTBUTTONPRESS, 0), &event);
}

TEST(PartitionSelectionList, KeepsAThousandAndTwentyFourRecordsAndRemovesFromTheMiddle) {
  PartitionSelectionList list;
  PartitionSelectionItem out;
  EXPECT_FALSE(list.get(0, out));
  EXPECT_FALSE(list.add(nullptr));
  // Object number and start both follow the index: record i has object i and start 100 + i. After
  // a removal the checks below can therefore tell which record moved where.
  for (int i = 0; i < PartitionSelectionList::kCapacity; ++i) {
    const PartitionSelectionItem item = partitionRecord(1, i, 100u + i);
    ASSERT_TRUE(list.add(&item)) << i;
  }
  const PartitionSelectionItem extra = diskRecord(7);
  EXPECT_FALSE(list.add(&extra));
  EXPECT_EQ(list.getCount(), 1024);
  ASSERT_TRUE(list.get(1023, out));
  EXPECT_EQ(out.objectNumber, 1023);
  // Object number 7 is in the list as a partition, but the second argument asks for disk records.
  // The only disk record offered, disk 7, was refused by the full list, so nothing is found.
  EXPECT_EQ(list.find(7, true), -1);

  // Removing a middle record keeps every other one, the last included.
  ASSERT_TRUE(list.remove(5));
  // Records behind the removed one move down by one place: object 6 goes from index 6 to 5, and
  // object 1023 from 1023 to 1022. Start 107 belongs to object 7, which is why findByStart gives 6
  // instead of 7.
  EXPECT_EQ(list.getCount(), 1023);
  ASSERT_TRUE(list.get(5, out));
  EXPECT_EQ(out.objectNumber, 6);
  ASSERT_TRUE(list.get(1022, out));
  EXPECT_EQ(out.objectNumber, 1023);
  EXPECT_EQ(list.find(5, false), -1);
  EXPECT_EQ(list.find(6, false), 5);
  EXPECT_EQ(list.findByStart(107), 6);
  // With 1023 records left the last valid index is 1022, so 1023 is just past the end and must be
  // refused.
  EXPECT_FALSE(list.remove(1023));
  EXPECT_FALSE(list.remove(-1));
  list.clear();
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.findByStart(107), -1);
}

class DriveStructView : public WindowTest {
 protected:
  void open(const std::vector<std::string>& images) {
    session_ = std::make_unique<sessiontest::Session>(images);
  }
  // The view goes first, while the session it shows and the main window it is a child of still
  // exist. Tests that build their view elsewhere leave view_ null, and deleting null does nothing.
  void TearDown() override {
    delete view_;
    view_ = nullptr;
    session_.reset();
    WindowTest::TearDown();
  }
  // The view gets the addresses of selection_, current_ and listener_, which the fixture owns, and
  // writes to them as choices change. Call it after open, since the rows come from the session's
  // disks, and once per test, since view_ keeps only the latest view.
  FXKDriveStructView* build(FXuint options, FXuint options2, bool replaceLast) {
    view_ = new FXKDriveStructView(mainWindow(), &listener_, 3, &selection_, &current_, replaceLast, options, options2);
    return view_;
  }

  stvtest::WindowsFlavour flavour_{"nt"};  // the volumes' current letters, which 9x does not record
  // Declared ahead of the session: members are destroyed in reverse order, so the session is gone
  // before the folder with its images.
  stvtest::TempDir dir_;
  std::unique_ptr<sessiontest::Session> session_;
  PartitionSelectionList selection_;
  PartitionSelectionItem current_;
  DriveStructListener listener_;
  FXKDriveStructView* view_ = nullptr;
};

TEST_F(DriveStructView, SingleModeAPartitionOnDiskTwoClearsDiskOne) {
  const stvtest::DiskImage one = partitiontest::makeFourBoxDisk(dir_.file("one.img"));
  const stvtest::DiskImage two = partitiontest::makeFourBoxDisk(dir_.file("two.img"));
  fryzo::set_volume(two.path, 18432, {.letter = 'F'});
  open({one.path, two.path});
  // Puts the engine on a definite partition first. The current disk (30), listed disk (97) and
  // current object (35) are noted before the view is built and compared after, which shows that
  // building it leaves the engine's position as it was.
  ASSERT_EQ(sessiontest::selectPartition(2), 0);
  const uintptr_t disk = engineQuery(30), listed = engineQuery(97), partition = engineQuery(35);

  FXKDriveStructView* view = build(kChooseAny, 0, true);
  EXPECT_EQ(engineQuery(30), disk);
  EXPECT_EQ(engineQuery(97), listed);
  EXPECT_EQ(engineQuery(35), partition);
  ASSERT_EQ(view->getNumRows(), 2);

  // Selecting the block selects every partition of that disk too, yet the list gets a single disk
  // record instead of one record per partition.
  clickBlock(view->driveViewOf(0));
  EXPECT_TRUE(view->driveViewOf(0)->isSelected());
  EXPECT_TRUE(view->partitionViewOf(0)->isAllSelected());
  ASSERT_EQ(selection_.getCount(), 1);
  EXPECT_EQ(current_.isDisk, 1);
  EXPECT_EQ(current_.disk, 1);
  // Every object of the disk counts, the extended partition's one sector included.
  double total = 0;
  for (int i = 0; i < view->partitionViewOf(0)->getNumItems(); ++i) {
    total += static_cast<double>(view->partitionViewOf(0)->getItem(i)->size) * 512;
  }
  EXPECT_DOUBLE_EQ(current_.totalBytes, total);
  // The three sizes add up to 55296 sectors, or 28311552 bytes. The total has to be strictly
  // larger, because the disk's smaller objects count as well.
  EXPECT_GT(total, (16384.0 + 8192 + 30720) * 512);

  EXPECT_FALSE(view->selectPartition(u'Q'));
  EXPECT_EQ(selection_.getCount(), 1);
  // The click above has already raised the counter, so the test compares a difference. Moving the
  // choice from disk 1 to disk 2 clears one row and fills another, but the target must hear of it
  // once.
  const int changedBefore = listener_.changed;
  ASSERT_TRUE(view->selectPartition(u'F'));
  EXPECT_EQ(listener_.changed, changedBefore + 1);
  EXPECT_FALSE(view->driveViewOf(0)->isSelected());
  EXPECT_EQ(view->partitionViewOf(0)->getNextSelected(-1), -1);
  const std::vector<PartitionSelectionItem> records = recordsOf(selection_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].isDisk, 0);
  EXPECT_EQ(records[0].disk, 2);
  EXPECT_EQ(records[0].start, 18432u);
  EXPECT_DOUBLE_EQ(records[0].totalBytes, 8192.0 * 512);
  EXPECT_NE(records[0].handle, 0u);
  EXPECT_EQ(current_.start, 18432u);
  EXPECT_TRUE(view->hasSelection());
  EXPECT_FALSE(view->hasMarked());
}

TEST_F(DriveStructView, MultipleModeEveryPartitionOfADiskGivesOneDiskRecord) {
  // The first partition ends at 2048 + 30720 = 32768, exactly where the second begins. No free
  // space lies between them, so choosing these two is enough to make the whole bar selected.
  const stvtest::DiskImage disk = stvtest::make_disk(dir_.file("d.img"), 32 << 20, {
      {.start = 2048, .size = 30720, .type = 0x06},
      {.start = 32768, .type = 0x83},
  });
  const stvtest::DiskImage other = partitiontest::makeFourBoxDisk(dir_.file("o.img"));
  open({disk.path, other.path});
  FXKDriveStructView* view = build(kChooseAny | DRIVESTRUCT_MULTIPLE, 0, true);
  FXKPartitionView* bar = view->partitionViewOf(0);
  FXKPartitionView* otherBar = view->partitionViewOf(1);
  otherBar->selectItem(boxAt(otherBar, 2048), true);
  const int first = boxAt(bar, 2048), second = boxAt(bar, 32768);
  ASSERT_NE(first, -1);
  ASSERT_NE(second, -1);
  bar->selectItem(first, true);
  EXPECT_FALSE(view->driveViewOf(0)->isSelected());
  EXPECT_EQ(selection_.getCount(), 2);
  bar->selectItem(second, true);
  ASSERT_TRUE(bar->isAllSelected());
  EXPECT_TRUE(view->driveViewOf(0)->isSelected());
  std::vector<PartitionSelectionItem> records = recordsOf(selection_);
  ASSERT_EQ(records.size(), 2u);
  // The other disk's partition was chosen first but comes second here: the records follow the
  // order of the disks, not of the choices. The count stays at 2 because the disk record takes the
  // place of disk 1's partition record.
  EXPECT_EQ(records[0].isDisk, 1);
  EXPECT_EQ(records[0].disk, 1);
  EXPECT_EQ(records[0].objectNumber, -1);
  EXPECT_EQ(records[1].disk, 2);  // the other disk's partition stays chosen
  EXPECT_EQ(records[1].start, 2048u);

  // Deselecting one partition drops the disk record for the one left.
  bar->selectItem(first, true);
  EXPECT_FALSE(view->driveViewOf(0)->isSelected());
  records = recordsOf(selection_);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].isDisk, 0);
  EXPECT_EQ(records[0].start, 32768u);
}

TEST_F(DriveStructView, AccumulatingKeepsEarlierRecordsShownMarkedAndOffersTheLast) {
  const stvtest::DiskImage one = partitiontest::makeFourBoxDisk(dir_.file("one.img"));
  const stvtest::DiskImage two = partitiontest::makeFourBoxDisk(dir_.file("two.img"));
  const stvtest::DiskImage three = partitiontest::makeFourBoxDisk(dir_.file("three.img"));
  open({one.path, two.path, three.path});
  // Records of earlier passes: disk 3 whole, then two partitions of disk 1.
  // The free space of disk 1 is found by its start; its twin on disk 2 is no match.
  uint32_t freeStart = 0;
  {
    PartitionViewItemList probe;
    probe.fill();
    for (int i = 0; i < probe.getNumItems(); ++i) {
      if (probe.getItem(i)->has(PARTITION_UNALLOCATED)) freeStart = probe.getItem(i)->start;
    }
  }
  // Both partition records below carry object number 0, so the start is what tells them apart. A
  // start of 0 would mean that no unallocated item was found.
  ASSERT_NE(freeStart, 0u);
  // Order matters: the record added last, start 18432, is the one the view takes back as the
  // current choice, while the two before it become marks. All three images share one layout, so
  // the disk number has to take part in the match as well.
  const PartitionSelectionItem earlier[] = {diskRecord(3), partitionRecord(1, 0, freeStart),
                                            partitionRecord(1, 0, 18432)};
  for (const PartitionSelectionItem& item : earlier) ASSERT_TRUE(selection_.add(&item));

  FXKDriveStructView* view = build(kChooseAny, DRIVESTRUCT2_ACCUMULATE, false);
  FXKPartitionView* bar1 = view->partitionViewOf(0);
  FXKPartitionView* bar2 = view->partitionViewOf(1);
  EXPECT_TRUE(view->driveViewOf(2)->isMarked());
  EXPECT_FALSE(view->driveViewOf(2)->isSelected());
  EXPECT_FALSE(view->driveViewOf(1)->isMarked());
  EXPECT_TRUE(bar1->getItem(boxAt(bar1, 18432))->isSelected());   // the last record is this pass's choice
  EXPECT_FALSE(bar1->getItem(boxAt(bar1, 18432))->isMarked());
  EXPECT_TRUE(bar1->getItem(boxAt(bar1, freeStart))->isMarked());
  EXPECT_FALSE(bar2->getItem(boxAt(bar2, freeStart))->isSelected());
  EXPECT_FALSE(bar2->getItem(boxAt(bar2, freeStart))->isMarked());
  EXPECT_TRUE(view->hasMarked());
  // The list was rewritten at once: the two earlier records, then this pass's choice.
  std::vector<PartitionSelectionItem> records = recordsOf(selection_);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].isDisk, 1);
  EXPECT_EQ(records[1].start, freeStart);
  EXPECT_EQ(records[2].start, 18432u);
  EXPECT_NE(records[2].handle, 0u);

  // A new choice replaces only this pass's record.
  bar1->selectItem(boxAt(bar1, 2048), true);
  records = recordsOf(selection_);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].start, freeStart);
  EXPECT_EQ(records[2].start, 2048u);
  EXPECT_EQ(current_.start, 2048u);
}

TEST_F(DriveStructView, ADynamicDiskCanBeChosenNeitherWholeNorByPartition) {
  const stvtest::DiskImage plain = partitiontest::makeFourBoxDisk(dir_.file("plain.img"));
  const stvtest::DiskImage dynamic = partitiontest::makeDynamicDisk(dir_.file("dynamic.img"));
  open({plain.path, dynamic.path});
  FXKDriveStructView* view = build(kChooseAny, 0, true);
  ASSERT_EQ(view->getNumRows(), 2);
  EXPECT_TRUE(view->driveViewOf(0)->isEnabled());
  EXPECT_FALSE(view->driveViewOf(1)->isEnabled());
  clickBlock(view->driveViewOf(1));
  EXPECT_FALSE(view->driveViewOf(1)->isSelected());
  FXKPartitionView* bar = view->partitionViewOf(1);
  // Without this check an empty bar would let the loop below pass without testing anything.
  ASSERT_GT(bar->getNumItems(), 0);
  for (int i = 0; i < bar->getNumItems(); ++i) {
    EXPECT_FALSE(bar->getItem(i)->isEnabled()) << i;
    bar->selectItem(i, true);
  }
  EXPECT_FALSE(view->hasSelection());
  EXPECT_EQ(selection_.getCount(), 0);
}

TEST_F(DriveStructView, OnScreenAClickOnABoxChoosesThatPartition) {
  const stvtest::DiskImage one = partitiontest::makeFourBoxDisk(dir_.file("one.img"));
  const stvtest::DiskImage two = partitiontest::makeFourBoxDisk(dir_.file("two.img"));
  open({one.path, two.path});
  FXMainWindow* top = nullptr;
  FXKDriveStructView* view = nullptr;
  driveWhileLooping([&] {
    onGui([&] {
      top = new FXMainWindow(app(), "Drive structure", nullptr, nullptr, DECOR_ALL, 0, 0, 560, 200);
      // This view is a child of top and is not stored in view_, so deleting top removes it and
      // TearDown has nothing left to delete.
      view = new FXKDriveStructView(top, &listener_, 3, &selection_, &current_, true, kChooseAny | LAYOUT_FILL, 0);
      top->create();
      top->show(PLACEMENT_SCREEN);
    });
    const unsigned long id = waitForWindow("Drive structure");
    ASSERT_NE(id, 0u);
    settle();
    FXint x = 0, y = 0;
    onGui([&] {
      FXKPartitionView* bar = view->partitionViewOf(1);
      const FXKPartitionViewItem* box = bar->getItem(boxAt(bar, 18432));
      // Takes the middle of the box in the bar's coordinates and converts it to those of the top
      // window, because xdotool places the pointer relative to the window it is given. This needs
      // a finished layout, hence the settle before it.
      bar->translateCoordinatesTo(x, y, top, box->getX() + box->getWidth() / 2, box->getHeight() / 2);
    });
    stvtest::xdotool("mousemove --window " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y) +
                     " click 1");
    settle();
    shoot("drive_struct_view", id);
    onGui([&] { delete top; });
  });
  const std::vector<PartitionSelectionItem> records = recordsOf(selection_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].disk, 2);
  EXPECT_EQ(records[0].start, 18432u);
  EXPECT_EQ(listener_.changed, 1);
}

TEST_F(DriveStructView, ThePageItemBuildsTheViewOverTheWizardsList) {
  const stvtest::DiskImage disk = partitiontest::makeFourBoxDisk(dir_.file("d.img"));
  open({disk.path});
  FXKWizardDriveStructView item(&selection_, kChooseAny);
  item.createWidget(mainWindow(), &listener_, 4);
  auto* view = dynamic_cast<FXKDriveStructView*>(item.widget);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(item.readValue());
  view->partitionViewOf(0)->selectItem(boxAt(view->partitionViewOf(0), 2048), true);
  EXPECT_EQ(item.current.start, 2048u);
  EXPECT_EQ(selection_.getCount(), 1);
  item.onEnter();  // rereads the colours only
  EXPECT_EQ(selection_.getCount(), 1);
  // The item is told that its widget is going before the view is deleted. The view was made under
  // the main window and is not in view_, so the test deletes it itself.
  item.onWidgetsGone();
  delete view;
}

}  // namespace
