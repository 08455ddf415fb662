// wizard_engine_items_test.cpp --- page items bound to the disk engine, over sfdisk images, without a display
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/command/session.h"
#include "library/fxwstring_fox.h"
#include "library/locale_format.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/file_system.h"
#include "tests/ui/headless_app.h"
#include "tests/ui/widget_disks.h"
#include "tests/ui/wizard_test_pages.h"
#include "ui/app/korvane_app.h"
#include "ui/look/radio_button.h"
#include "ui/toolkit/fx_options.h"
#include "ui/widgets/drive_list.h"
#include "ui/widgets/drive_view.h"
#include "ui/widgets/partition_list.h"
#include "ui/widgets/partition_view.h"
#include "ui/widgets/partition_sizer.h"
#include "ui/widgets/resize_params_fs.h"
#include "ui/widgets/spinner_da.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_edit_items.h"
#include "ui/wizard/wizard_engine_items.h"

namespace {

using namespace FX;
using stvtest::FsKind;
using stvtest::FsSpec;
using stvtest::TestWizard;

// Binds wizard page items to a live engine session over temporary disk images and checks that each
// side follows the other. A test starts a session, hangs new items on a container, shows that
// container as the one page of a wizard, and then either commands the engine and updates the
// items, or selects in a widget and has the page or the item read it. The engine is reached
// through free functions, so its current disk, object and edit are state shared by the items and
// the test. The session therefore has to start before the page is shown and has to outlive it.
FXKorvaneApp* theApp = nullptr;

// The engine's current object, as the user sees it: its disk and start sector.
struct Position {
  uintptr_t disk;
  uint32_t start;
  // Comparing disk and start together lets a single EXPECT_EQ show that an item left the engine
  // exactly where it was.
  bool operator==(const Position&) const = default;
};
// Query 30 supplies the disk and query 56 the start sector. The engine answers in pointer width,
// hence the narrowing of the sector to 32 bits.
Position enginePosition() { return {engineQuery(30), static_cast<uint32_t>(engineQuery(56))}; }

// Holds what a test leaves behind: the image directory, the session and the wizard. A test calls
// startSession first and showPage after it, because entering the page already makes the items ask
// the engine.
class WizardEngineItems : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The application is made once per process; the guard keeps the first one when the suite is
    // set up again, as under a repeated run.
    if (theApp != nullptr) return;
    theApp = stvtest::headless_app();
  }
  // The wizard goes first, since its items work on the engine, which needs the session.
  void TearDown() override {
    wizard_.reset();
    session_.reset();
  }

  // A session over the images; the first disk of the computer is current and listed.
  void startSession(const std::vector<std::string>& images) {
    session_ = std::make_unique<sessiontest::Session>(images);
    engineCommand(6, 0);
    engineCommand(31, 1);
    // The disk's number is read back from the engine instead of being assumed, and the tests
    // compare against this value.
    firstDisk_ = engineQuery(30);
    engineCommand(97, firstDisk_);
  }
  // Shows one page holding `items` (entering it as the wizard does).
  FXKWizardPage* showPage(FXKWizardContainer* items) {
    // Replacing the pointer also destroys the wizard of an earlier call, which the tests that loop
    // over cases rely on. The page keeps no claim flag for its items, so the container passed in
    // belongs to the wizard from here on and the caller must not delete it.
    wizard_ = std::make_unique<TestWizard>(theApp, u"Test wizard", nullptr, nullptr, nullptr, FXWString(),
                                           FXWString(), 0, WIZARD_BACK | WIZARD_NEXT | WIZARD_CANCEL);
    FXKWizardPageDesc d;
    d.id = 0;
    d.title = FXWString(u"Disks");
    d.items = items;
    wizard_->addPage(d);
    wizard_->lastPage = 0;
    // A new wizard is on no page yet, so the first Next enters page 0. That builds the widgets and
    // fills them from the engine, which is why list() or view() is asked for only after this call.
    wizard_->handle(wizard_.get(), FXSEL(SEL_COMMAND, FXKWizardDialog::ID_NEXT), nullptr);
    return wizard_->currentPageObject();
  }
  // The widget reports the user's choice as the toolkit would.
  static void choose(FXKWizardPage* page, FXWindow* widget) {
    // The message carries the widget's own selector, by which the page finds the item to read.
    // Selecting a row in the code and then calling this stands in for a click.
    page->handle(widget, FXSEL(SEL_CHANGED, widget->getSelector()), nullptr);
  }

  // Declared before the session so that it is destroyed after it: the image files stay in place as
  // long as the engine may have them open.
  stvtest::TempDir dir_;
  std::unique_ptr<sessiontest::Session> session_;
  std::unique_ptr<TestWizard> wizard_;
  // Stays 0 until startSession has run.
  uintptr_t firstDisk_ = 0;
};

// Answers the first row whose record starts at the sector, or -1. Tests name rows by start sector
// because a row's index depends on which kinds of partition the list shows.
int rowStartingAt(FXKPartitionList* list, uint32_t start) {
  for (int i = 0; i < list->getNumItems(); ++i)
    if (list->partitionRow(i)->record().start == start) return i;
  return -1;
}

// Free space is enabled too, so the list also has rows without an object number, which the item
// has to locate in another way.
constexpr FXuint kAnyPartition =
    fxOptions(LIST_SINGLESELECT, PARTLIST_ENABLEPRIMARY, PARTLIST_ENABLELOGICAL, PARTLIST_ENABLEFREE);

// Follows one list through both directions: the engine moves the selection from sector 2048 to
// 83968, then the user's choices move the engine to 102400 and on to free space.
TEST_F(WizardEngineItems, PartitionListFollowsTheEngineAndMakesTheChosenRowCurrent) {
  const stvtest::DiskImage disk = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  startSession({disk.path});
  engineCommand(29, 1);
  WizardPartitionChoice choice;
  auto* items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  // The record is bound and the disk variable is null, so the list shows the engine's current disk
  // and reports choices into the record.
  auto* item = new FXKWizardPartitionList(-1, FXWString(), FXWString(), kAnyPartition, &choice, nullptr);
  items->addItem(item);
  FXKWizardPage* page = showPage(items);
  ASSERT_NE(page, nullptr);
  FXKPartitionList* list = item->list();
  ASSERT_GE(list->getNumItems(), 6);
  EXPECT_EQ(item->shownDisk, static_cast<int32_t>(firstDisk_));
  ASSERT_GE(list->getNextSelectedItem(-1), 0);
  EXPECT_EQ(list->partitionRow(list->getNextSelectedItem(-1))->record().start, 2048u);

  // The engine moves on: the next update follows it.
  engineCommand(29, 5);
  items->update();
  ASSERT_GE(list->getNextSelectedItem(-1), 0);
  EXPECT_EQ(list->partitionRow(list->getNextSelectedItem(-1))->record().start, 83968u);

  // Choosing the current row reports no change and leaves the record alone.
  EXPECT_FALSE(item->readValue());
  // The record still has the 0 it started with, which shows that readValue wrote nothing, not
  // merely that it answered false.
  EXPECT_EQ(choice.disk, 0);

  // Choosing another volume makes it current and fills the record.
  const int fat16 = rowStartingAt(list, 102400);
  ASSERT_GE(fat16, 0);
  list->selectItem(fat16, false);
  choose(page, list);
  EXPECT_EQ(enginePosition(), (Position{firstDisk_, 102400u}));
  EXPECT_EQ(choice.isObject, 1);
  EXPECT_EQ(choice.disk, static_cast<int32_t>(firstDisk_));
  // For a partition the record's value is the answer of query 36; for free space, further down, it
  // is the start sector. A reader of the record has to look at isObject before using value.
  EXPECT_EQ(choice.value, static_cast<int32_t>(engineQuery(36)));
  // The choice has already made this row the engine's current object, so a second reading finds
  // nothing to change.
  EXPECT_FALSE(item->readValue());

  // Unallocated space has no object number: it is found again by its start,
  // walking the disk's objects from the first.
  int free = -1;
  // There is no break, so with several free areas the last one is taken.
  for (int i = 0; i < list->getNumItems(); ++i)
    if (list->partitionRow(i)->record().has(PARTITION_UNALLOCATED)) free = i;
  ASSERT_GE(free, 0);
  const uint32_t freeStart = list->partitionRow(free)->record().start;
  list->selectItem(free, false);
  // Read directly here, without the page in between: true for the new choice, and false once the
  // engine stands on it.
  EXPECT_TRUE(item->readValue());
  EXPECT_EQ(enginePosition(), (Position{firstDisk_, freeStart}));
  EXPECT_EQ(engineQuery(181), 0u);
  EXPECT_EQ(choice.isObject, 0);
  EXPECT_EQ(choice.value, static_cast<int32_t>(freeStart));
  EXPECT_FALSE(item->readValue());
}

// A bound disk variable, not the engine's current disk, decides what the list shows. The item may
// visit that disk to list it but has to put the engine back afterwards.
TEST_F(WizardEngineItems, PartitionListShowsTheDiskVariablesDiskAndRefillsWhenItChanges) {
  const stvtest::DiskImage mixed = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  const stvtest::DiskImage small = stvtest::make_disk(dir_.file("small.img"), 8 << 20, {
      {.start = 2048, .size = 4096, .type = 0x06}});
  startSession({mixed.path, small.path});
  engineCommand(29, 1);
  const Position before = enginePosition();
  // The engine goes to the second disk only so that its number can be read, and is then returned
  // to the first. The assertion on the position makes sure that later comparisons with `before`
  // start from a restored engine.
  engineCommand(31, 2);  // the second disk
  const auto second = static_cast<int32_t>(engineQuery(30));
  ASSERT_NE(second, static_cast<int32_t>(firstDisk_));
  engineCommand(30, firstDisk_);
  engineCommand(29, 1);
  ASSERT_EQ(enginePosition(), before);

  int32_t disk = second;
  auto* items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  // Here the record is null and the disk variable is bound, the reverse of the test above.
  auto* item = new FXKWizardPartitionList(-1, FXWString(), FXWString(), kAnyPartition, nullptr, &disk);
  items->addItem(item);
  showPage(items);
  EXPECT_EQ(item->shownDisk, second);
  // Sector 83968 is the telling one: the mixed disk has a volume there and the small disk does
  // not, while both have a partition at 2048.
  EXPECT_EQ(rowStartingAt(item->list(), 83968), -1) << "the small disk has no logicals";
  EXPECT_GE(rowStartingAt(item->list(), 2048), 0);
  // Showing another disk leaves the engine where it was.
  EXPECT_EQ(enginePosition(), before);
  // Query 97 is checked as well as the position, because startSession set it separately and the
  // item could restore one and forget the other.
  EXPECT_EQ(engineQuery(97), firstDisk_);

  disk = static_cast<int32_t>(firstDisk_);
  // Changing the variable does nothing by itself; the update compares it with the disk shown and
  // refills the list.
  items->update();
  EXPECT_EQ(item->shownDisk, static_cast<int32_t>(firstDisk_));
  EXPECT_GE(rowStartingAt(item->list(), 83968), 0);
  EXPECT_EQ(enginePosition(), before);
}

// Two views share the page: one of a single choice that has to follow the engine, and one with
// PARTVIEW_MULTIPLE whose selection belongs to the user.
TEST_F(WizardEngineItems, PartitionViewFollowsAndChoosesLikeTheList) {
  const stvtest::DiskImage disk = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  startSession({disk.path});
  engineCommand(29, 1);
  WizardPartitionChoice choice;
  auto* items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  auto* item = new FXKWizardPartitionView(-1, FXWString(), FXWString(),
                                          PARTVIEW_PRIMARY | PARTVIEW_LOGICAL | PARTVIEW_UNALLOCATED, &choice,
                                          nullptr);
  auto* multiple = new FXKWizardPartitionView(-1, FXWString(), FXWString(),
                                              PARTVIEW_PRIMARY | PARTVIEW_LOGICAL | PARTVIEW_MULTIPLE, nullptr,
                                              nullptr);
  items->addItem(item);
  items->addItem(multiple);
  FXKWizardPage* page = showPage(items);
  FXKPartitionView* view = item->view();
  ASSERT_GE(view->getNumItems(), 5);
  // Answers 0 when nothing is selected. That cannot be mistaken for a partition, as sector 0 holds
  // the partition table.
  auto startOfSelected = [](FXKPartitionView* v) {
    const int i = v->getNextSelected(-1);
    return i < 0 ? 0u : v->getItem(i)->start;
  };
  EXPECT_EQ(startOfSelected(view), 2048u);
  EXPECT_EQ(startOfSelected(multiple->view()), 0u) << "a view of several choices is not moved by the engine";
  EXPECT_FALSE(item->readValue());

  int ext2 = -1;
  for (int i = 0; i < view->getNumItems(); ++i)
    if (view->getItem(i)->start == 83968) ext2 = i;
  ASSERT_GE(ext2, 0);
  view->selectItem(ext2, false);
  choose(page, view);
  EXPECT_EQ(enginePosition(), (Position{firstDisk_, 83968u}));
  EXPECT_EQ(choice.isObject, 1);
  EXPECT_FALSE(item->readValue());
  // The engine is moved back behind the view's back; the view shows it only after the update.
  engineCommand(29, 1);
  items->update();
  EXPECT_EQ(startOfSelected(view), 2048u);
}

// The list writes the user's choice to `chosen`. Of the two drive views, the one with a null
// variable follows the engine's current disk and the other follows `shown`.
TEST_F(WizardEngineItems, DriveListMakesTheChosenDiskCurrentAndDriveViewShowsTheVariablesDisk) {
  const stvtest::DiskImage mixed = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  const stvtest::DiskImage small = stvtest::make_disk(dir_.file("small.img"), 8 << 20, {
      {.start = 2048, .size = 4096, .type = 0x06}});
  startSession({mixed.path, small.path});
  int32_t chosen = -1;
  int32_t shown = 0;
  auto* items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  auto* list = new FXKWizardDriveList(-1, FXWString(), FXWString(), FXuint(LIST_SINGLESELECT), &chosen);
  auto* current = new FXKWizardDriveView(-1, FXWString(), FXWString(), 0, nullptr);
  auto* bound = new FXKWizardDriveView(-1, FXWString(), FXWString(), 0, &shown);
  items->addItem(list);
  items->addItem(current);
  items->addItem(bound);
  engineCommand(31, 2);
  const auto second = static_cast<int32_t>(engineQuery(30));
  engineCommand(30, firstDisk_);
  // Set before the page is shown, because entering the page is what makes the bound view read its
  // variable.
  shown = second;
  FXKWizardPage* page = showPage(items);
  FXKDriveList* drives = list->list();
  ASSERT_EQ(drives->getNumItems(), 2);
  ASSERT_GE(drives->getNextSelectedItem(-1), 0);
  // Rows are identified by the engine's disk number, which is also the key findItem uses below, so
  // the test does not depend on the order of the rows.
  EXPECT_EQ(drives->driveRow(drives->getNextSelectedItem(-1))->drive().diskIndex, firstDisk_);
  EXPECT_EQ(current->view()->getDisk(), static_cast<FXint>(firstDisk_));
  EXPECT_EQ(bound->view()->getDisk(), second);

  EXPECT_FALSE(list->readValue()) << "the current disk is no change";
  // Still the -1 it started with: finding the current disk selected does not write the variable
  // either.
  EXPECT_EQ(chosen, -1);
  drives->selectItem(drives->findItem(FXKListViewItemId(second)), false);
  choose(page, drives);
  EXPECT_EQ(chosen, second);
  EXPECT_EQ(engineQuery(30), static_cast<uintptr_t>(second));
  // Choosing a disk moves both the engine's current disk and the one under query 97, the same pair
  // startSession sets.
  EXPECT_EQ(engineQuery(97), static_cast<uintptr_t>(second));
  EXPECT_FALSE(list->readValue());
  items->update();
  EXPECT_EQ(current->view()->getDisk(), second);
}

// A volume label longer than any file system keeps.
const FXWString kTwentyCharacters(u"ABCDEFGHIJKLMNOPQRST");

// The length serves twice: it is the number of characters that may stay in the label and the
// number of columns of the field.
struct LabelCase {
  const char* fileSystem;
  int partition;
  int32_t length;
};

TEST_F(WizardEngineItems, VolumeLabelIsCutToWhatThePartitionsFileSystemKeeps) {
  // The partitions lie end to end: 2048 + 32768 = 34816, then 51200 and 59392. The fourth has a
  // type but no file system, for the case in which no label can be kept.
  const stvtest::DiskImage disk = stvtest::make_disk(dir_.file("labels.img"), 48 << 20, {
      {.start = 2048, .size = 32768, .fs = FsSpec{.kind = FsKind::Ntfs, .label = "WINDOWS"}},
      {.start = 34816, .size = 16384, .fs = FsSpec{.kind = FsKind::Ext2, .label = "LINUX", .cluster_size = 1024}},
      {.start = 51200, .size = 8192, .fs = FsSpec{.kind = FsKind::Fat16, .cluster_size = 512}},
      {.start = 59392, .size = 8192, .type = 0x83}});
  startSession({disk.path});
  const LabelCase cases[] = {
      {"ext2", 2, 16},
      {"NTFS (two bytes a character)", 1, 32},
      {"FAT16", 3, 11},
      {"none", 4, 0},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.fileSystem);
    // A fresh copy for each case, since showing the page cuts the bound variable itself.
    FXWString label = kTwentyCharacters;
    auto* items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
    auto* item = new FXKWizardDALabel(&label, 20, u"Label:", 0);
    items->addItem(item);
    // The partition is selected before the page is shown, because the item takes the limit from
    // the engine's current partition when it is filled.
    ASSERT_EQ(sessiontest::selectPartition(c.partition), 0);
    showPage(items);
    // The 20 characters become 16 on ext2, 11 on FAT16 and none without a file system. With the
    // limit of 32 for NTFS they all stay.
    const int32_t kept = std::min(c.length, kTwentyCharacters.length());
    FXWString expected = kTwentyCharacters;
    expected.truncate(kept);
    EXPECT_EQ(label.toUtf8(), expected.toUtf8());
    auto* field = dynamic_cast<FXTextField*>(item->widget);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getText(), toFXString(label));
    // The width follows the limit and not the text: on NTFS the field has 32 columns for 20
    // characters.
    EXPECT_EQ(field->getNumColumns(), c.length);
  }
}

struct KindCase {
  const char* edit;
  int partition;        // the partition the edit starts on; 0: the free space after the last one
  uint8_t offered;      // the kind the engine offers first
  // In ascending order, as the test collects them, and two in each case: the test then picks the
  // one not offered, so {5, 6} with 5 offered gives 6, and {2, 3} with 3 offered gives 2.
  std::vector<int> shown;
};

TEST_F(WizardEngineItems, FileSystemPanelOffersTheKindsTheOfferedOneCanBecome) {
  const stvtest::DiskImage disk = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  startSession({disk.path});
  const KindCase cases[] = {
      {"a new partition", 0, 5, {5, 6}},
      {"an ext2 partition", 5, 3, {2, 3}},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.edit);
    engineCommand(40, 0);
    if (c.partition == 0) {
      engineCommand(35, 0);
      // The body runs before the first test, so the 0 just given to command 35 does not end the
      // walk at once. It stops at the first free space or when query 35 answers 0 again, and the
      // assertion after it tells the two apart.
      do engineCommand(22, 0);
      while (engineQuery(35) != 0 && engineQuery(177) == 0);
      ASSERT_NE(engineQuery(177), 0u) << "free space on the disk";
      engineCommand(9, 0);
    } else {
      ASSERT_EQ(sessiontest::selectPartition(c.partition), 0);
      engineCommand(7, 0);
    }
    // Checked before the page is built, so that a different offer from the engine is not taken for
    // a fault of the panel.
    ASSERT_EQ(engineQuery(121), c.offered);
    auto* items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
    auto* item = new FXKWizardResizeParamsFS(LAYOUT_FILL_X);
    items->addItem(item);
    showPage(items);
    FXKResizeParamsFS* panel = item->getPanel();
    ASSERT_NE(panel, nullptr);
    std::vector<int> shown, checked;
    for (int kind = 0; kind < FXKResizeParamsFS::kKinds; ++kind) {
      if (panel->radio(kind)->shown()) shown.push_back(kind);
      if (panel->radio(kind)->getCheck() == TRUE) checked.push_back(kind);
    }
    EXPECT_EQ(shown, c.shown);
    // Comparing the whole vector also shows that no second radio is checked, hidden ones included.
    EXPECT_EQ(checked, std::vector<int>{c.offered});
    EXPECT_EQ(panel->selectedKind, c.offered);

    // The other shown kind is chosen: it alone is checked and described, and
    // the radio's own handling still runs.
    const int other = c.shown.front() == c.offered ? c.shown.back() : c.shown.front();
    // An answer of 0 tells the toolkit that the message was not consumed, which is what lets the
    // radio go on to handle it.
    EXPECT_EQ(panel->handle(panel->radio(other), FXSEL(SEL_COMMAND, FXKResizeParamsFS::ID_KIND), nullptr), 0);
    EXPECT_EQ(panel->selectedKind, other);
    EXPECT_EQ(panel->radio(c.offered)->getCheck(), FALSE);
    EXPECT_EQ(panel->radio(other)->getCheck(), TRUE);
    EXPECT_TRUE(item->readValue());
    engineCommand(40, 0);
  }
}

TEST_F(WizardEngineItems, FileSystemDescriptionsAreTheCataloguesTexts) {
  const stvtest::DiskImage disk = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  startSession({disk.path});
  ASSERT_EQ(sessiontest::selectPartition(1), 0);
  engineCommand(7, 0);
  auto* items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  auto* item = new FXKWizardResizeParamsFS(0);
  items->addItem(item);
  showPage(items);
  FXKResizeParamsFS* panel = item->getPanel();
  // The toolkit takes the accelerator's "&" out of the text.
  EXPECT_EQ(std::string(panel->radio(6)->getText().text()), "FAT32");
  EXPECT_EQ(std::string(panel->description()->getText().text()),
            "This file system was introduced in Windows\u00a095. It is more suitable for larger disks than FAT16.");
  // A kind that is not offered keeps its radio, hidden and without text, so radio() can be asked
  // for it without a null check.
  EXPECT_FALSE(panel->radio(8)->shown());
  EXPECT_TRUE(panel->radio(8)->getText().empty());
  engineCommand(40, 0);
}

// An edit of a partition with free space after it: the spinners and the
// sizer show the engine's edit, and show it again after the engine changed it.
TEST_F(WizardEngineItems, EditItemsShowTheEnginesEditAndItsChanges) {
  // The image has 65536 sectors and the partition ends before 18432, which leaves room after it
  // for the free-space items to show.
  const stvtest::DiskImage disk = stvtest::make_disk(dir_.file("edit.img"), 32 << 20, {
      {.start = 2048, .size = 16384, .type = 0x06}});
  startSession({disk.path});
  ASSERT_TRUE(initLocaleFormats());
  engineCommand(40, 0);
  ASSERT_EQ(sessiontest::selectPartition(1), 0);
  engineCommand(7, 0);
  // Narrowed to the engine's 32 bits and then widened, because sizes are multiplied by 512 below:
  // 8388608 sectors are already 4 GiB, more than 32 bits hold.
  auto q = [](uint8_t code) { return int64_t(static_cast<uint32_t>(engineQuery(code))); };
  const int64_t start = q(166);
  const int64_t initial = q(167);
  // The test later asks for 8192, which is only a visible change if the edit starts out larger.
  ASSERT_GT(initial, 8192);

  auto* items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  // The item is tied to the engine by two codes: command 70 sets the size and query 167 reads it.
  auto* size = new FXKWizardDANumber(70, 167, u"Size:", fxOptions(FRAME_SUNKEN, SPIN_SIZE), 12);
  auto* before = new FXKWizardDAFreeBefore(u"Before:", fxOptions(FRAME_SUNKEN, SPIN_SIZE));
  auto* after = new FXKWizardDAFreeAfter(u"After:", fxOptions(FRAME_SUNKEN, SPIN_SIZE), 4);
  auto* sizer = new FXKWizardPartitionSizer(0);
  for (FXKWizardItem* item : std::vector<FXKWizardItem*>{size, before, after, sizer}) items->addItem(item);
  showPage(items);
  ASSERT_NE(dynamic_cast<FXKSpinnerDAFreeBefore*>(before->spinner()), nullptr);
  ASSERT_NE(dynamic_cast<FXKSpinnerDAFreeAfter*>(after->spinner()), nullptr);
  EXPECT_EQ(after->spinner()->textField()->getNumColumns(), 10) << "the free-space spinners are 10 columns wide";
  EXPECT_EQ(size->spinner()->commandCode(), 70);
  // The engine counts sectors and the spinner bytes: 16384 sectors would show as 8388608.
  EXPECT_EQ(size->spinner()->getValue(), initial * 512);
  EXPECT_EQ(sizer->sizer()->boxItem().start, static_cast<uint32_t>(start));
  EXPECT_EQ(sizer->sizer()->boxItem().size, static_cast<uint32_t>(initial));
  const std::string textBefore = size->spinner()->textField()->getText().text();

  // The engine resizes: the next update shows it everywhere.
  engineCommand(70, 8192);
  // The size is read back and not taken to be 8192, since the engine decides where the edit ends
  // up; the widgets are compared with its answer.
  const int64_t placed = q(167);
  ASSERT_LT(placed, initial);
  items->update();
  EXPECT_EQ(size->spinner()->getValue(), placed * 512);
  EXPECT_NE(size->spinner()->textField()->getText().text(), textBefore);
  EXPECT_EQ(sizer->sizer()->boxItem().size, static_cast<uint32_t>(placed));
  // The widgets speak to the engine themselves: every pass counts as a change.
  for (FXKWizardItem* item : std::vector<FXKWizardItem*>{size, before, after, sizer}) EXPECT_TRUE(item->readValue());
  engineCommand(40, 0);
}

}  // namespace
