// wizard_engine_items_window_test.cpp --- a wizard page with the partition list over a disk image, driven with xdotool
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/command/session.h"
#include "tests/session/session_fixture.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/widget_disks.h"
#include "tests/ui/window_fixture.h"
#include "tests/ui/wizard_test_pages.h"
#include "ui/toolkit/fx_options.h"
#include "ui/widgets/partition_list.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_engine_items.h"

namespace {

using namespace FX;
using stvtest::TestWizard;
using stvtest::WindowTest;
using stvtest::xdotool;


// Drives a real wizard window with xdotool to show that a click on a partition row moves the
// engine, and that a second click on the same row counts as no change. The wizard runs its modal
// loop on the test's thread while a driver thread clicks; the driver touches widgets and the
// engine through onGui or waitOnGui. What it sees goes into locals of the test, which are checked
// after the modal loop has ended.
class WizardEngineItemsWindow : public WindowTest {
 protected:
  // Clicks the middle of row `index` of the list, as the user would.
  static void clickRow(FXKPartitionList* list, int index) {
    FXint x = 0, y = 0;
    // Geometry is read on the GUI thread. onGui waits for the work, so x and y are set when it
    // returns.
    onGui([&] {
      FXList* rows = list->list();
      FXint top = 0;
      // Adds up the rows above, then half of the row itself: with rows 20 high, row 2 is clicked
      // at 50. This holds while the list is scrolled to its top.
      for (int i = 0; i < index; ++i) top += rows->getItem(i)->getHeight(rows);
      rows->translateCoordinatesTo(x, y, app()->getRootWindow(), 20,
                                   top + rows->getItem(index)->getHeight(rows) / 2);
    });
    // Done outside onGui, because the GUI thread has to be free to handle the click.
    stvtest::move_pointer(x, y);
    xdotool("click 1");
  }
  static int rowStartingAt(FXKPartitionList* list, uint32_t start) {
    for (int i = 0; i < list->getNumItems(); ++i)
      if (list->partitionRow(i)->record().start == start) return i;
    return -1;
  }
};

TEST_F(WizardEngineItemsWindow, ClickingARowMakesItsPartitionCurrentAndTheCurrentRowIsNoChange) {
  // Declared before the session and the wizard, so it is destroyed after both.
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = widgettest::makeMixedDisk(dir.file("mixed.img"));
  sessiontest::Session session({disk.path});
  ASSERT_EQ(sessiontest::selectPartition(1), 0);
  engineCommand(97, engineQuery(30));

  WizardPartitionChoice choice;
  auto* items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  auto* item = new FXKWizardPartitionList(
      -1, FXWString(), FXWString(),
      fxOptions(LIST_SINGLESELECT, PARTLIST_ENABLEPRIMARY, PARTLIST_ENABLELOGICAL, LAYOUT_FILL_X, LAYOUT_FILL_Y),
      &choice, nullptr);
  items->addItem(item);
  TestWizard wizard(mainWindow(), u"Partition wizard", nullptr, nullptr, nullptr, FXWString(), FXWString(), 0,
                    stvtest::kTestWizardOptions, 10, 10, 640, 440);
  FXKWizardPageDesc page;
  page.id = 0;
  page.title = FXWString(u"Choose a partition");
  page.items = items;
  wizard.addPage(page);
  wizard.lastPage = 0;

  int firstSelected = -1;
  uint32_t startAfterClick = 0, startAfterSecondClick = 0;
  int32_t diskAfterSecondClick = 0;
  int ext2Row = -1;
  driveModal([&] { wizard.execute(PLACEMENT_SCREEN); }, [&] {
    unsigned long id = waitForWindow("Partition wizard");
    ASSERT_NE(id, 0u);
    // The window can be mapped before its list is filled, so the rows are awaited separately.
    ASSERT_TRUE(waitOnGui([&] { return item->list() != nullptr && item->list()->getNumItems() >= 6; }));
    settle();
    FXKPartitionList* list = item->list();
    onGui([&] {
      const int selected = list->getNextSelectedItem(-1);
      if (selected >= 0) firstSelected = static_cast<int>(list->partitionRow(selected)->record().start);
      ext2Row = rowStartingAt(list, 83968);
    });
    ASSERT_GE(ext2Row, 0);
    clickRow(list, ext2Row);
    // The outcome of the wait is not tested here; a click without effect shows up in
    // startAfterClick below.
    waitOnGui([&] { return engineQuery(56) == 83968; });
    onGui([&] { startAfterClick = static_cast<uint32_t>(engineQuery(56)); });
    shoot("wizard_partition_list", id);

    // The same row again: the page hears of it, the item reports no change.
    onGui([&] { choice.disk = -1; });
    // The disk field was just set to -1, a value no choice writes, so it survives only if the item
    // leaves the record alone.
    clickRow(list, ext2Row);
    settle();
    onGui([&] {
      startAfterSecondClick = static_cast<uint32_t>(engineQuery(56));
      diskAfterSecondClick = choice.disk;
    });
    // Ends the modal loop, without which driveModal would have to close the wizard and fail the
    // case.
    clickOn(wizard.cancelButton());
  });
  EXPECT_EQ(firstSelected, 2048) << "the engine's current partition is selected when the page shows";
  EXPECT_EQ(startAfterClick, 83968u);
  EXPECT_EQ(choice.isObject, 1);
  EXPECT_EQ(startAfterSecondClick, 83968u);
  EXPECT_EQ(diskAfterSecondClick, -1);
}

}  // namespace
