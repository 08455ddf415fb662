// disk_lists_window_test.cpp --- the partition list, the disk list and the attached-disk list over real images
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/command/session.h"
#include "library/fxwstring_fox.h"
#include "platform/stvattach/stvattach.h"
#include "platform/stvattach/stvattach_control.h"
#include "tests/session/session_fixture.h"
#include "tests/support/windows_flavour.h"
#include "tests/ui/widget_disks.h"
#include "tests/ui/window_fixture.h"
#include "ui/disk_list_item.h"
#include "ui/toolkit/fx_options.h"
#include "ui/widgets/disk_geometry.h"
#include "ui/widgets/dismount_list.h"
#include "ui/widgets/drive_list.h"
#include "ui/widgets/drive_struct_view.h"
#include "ui/widgets/drive_view.h"
#include "ui/widgets/partition_list.h"
#include "ui/widgets/partition_selection.h"
#include "ui/widgets/partition_view.h"

using namespace FX;
using stvtest::WindowTest;

namespace {

// Gives a cell as UTF-8, so expectations can be ordinary string literals, accented letters
// included.
std::string text(FXKListViewItem* row, int column) {
  FXWString t;
  row->getSubitemText(column, t, 1000);
  return t.toUtf8();
}

class DiskLists : public WindowTest {
 protected:
  // The session ends first, while the images in dir_ still exist. The attached disks and planned
  // failures are state outside the fixture and would leak into the next test if they were not
  // cleared here.
  void TearDown() override {
    session_.reset();
    stvattach::reset_failures();
    stvattach::set_attached({});
    WindowTest::TearDown();
  }
  void startSession(const std::vector<std::string>& images) {
    session_ = std::make_unique<sessiontest::Session>(images);
    engineCommand(6, 0);
    engineCommand(31, 1);
    // Remembers what query 30 answers once command 31 has chosen disk 1. The tests hand this value
    // to command 97 to name the disk the partition list shows.
    disk_ = engineQuery(30);
  }
  // Builds `make(top)` in a created window; the window is deleted at the end of `check`.
  template <typename List>
  void withList(const std::function<List*(FXComposite*)>& make, const std::function<void(List*)>& check) {
    // Making, creating, checking and deleting happen in a single call on the GUI thread, and the
    // window is never shown. A test that needs real mouse clicks must build its own window.
    driveWhileLooping([&] {
      onGui([&] {
        auto* top = new FXMainWindow(app(), "Disk lists", nullptr, nullptr, DECOR_ALL, 0, 0, 600, 300);
        List* list = make(top);
        top->create();
        // An ASSERT that fails in check leaves just that function, so the window below is still
        // deleted.
        check(list);
        // Deletes the list along with its parent; pointers to the list or its rows must not be
        // kept beyond check.
        delete top;
      });
    });
  }

  stvtest::WindowsFlavour flavour_{"nt"};  // the volumes' current letters, which 9x does not record
  stvtest::TempDir dir_;
  // Empty until startSession(); tests that need no engine leave it so, and the reset in TearDown()
  // then does nothing.
  std::unique_ptr<sessiontest::Session> session_;
  uintptr_t disk_ = 0;
};

TEST_F(DiskLists, PartitionListFollowsTheListedDiskAndSelectsTheCurrentObject) {
  const stvtest::DiskImage disk = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  startSession({disk.path});
  withList<FXKPartitionList>(
      [](FXComposite* top) {
        return new FXKPartitionList(top, nullptr, 0, LIST_SINGLESELECT | PARTLIST_ENABLEPRIMARY | LAYOUT_FILL);
      },
      [&](FXKPartitionList* list) {
        EXPECT_EQ(list->header()->getNumItems(), 6) << "Partition, Flags, Label, Capacity, Free Space, Type";
        EXPECT_EQ(list->getNumItems(), 0) << "empty until the owner reports the engine";
        // The order matters: the engine is given the listed disk and the current object first,
        // then SEL_CHANGED makes the list read them. The list does not follow the engine by
        // itself, as the empty count above shows.
        engineCommand(97, disk_);
        engineCommand(29, 5);
        list->handle(nullptr, FXSEL(SEL_CHANGED, 0), nullptr);
        ASSERT_GE(list->getNumItems(), 6);
        // Starting from -1 searches from the first row on, and an answer of -1 means that nothing
        // is selected.
        const int selected = list->getNextSelectedItem(-1);
        // Partition 5 is a logical one: only primaries may be chosen here.
        EXPECT_EQ(selected, -1);
        engineCommand(29, 1);
        list->handle(nullptr, FXSEL(SEL_CHANGED, 0), nullptr);
        const int first = list->getNextSelectedItem(-1);
        // first is used as a row index below, so -1 has to stop the check here.
        ASSERT_GE(first, 0);
        EXPECT_EQ(list->partitionRow(first)->record().start, 2048u);
        EXPECT_EQ(text(list->partitionRow(first), PARTCOL_FLAGS), "Pri,Act");
        for (int i = 0; i < list->getNumItems(); ++i) {
          const FXKPartitionItem& r = list->partitionRow(i)->record();
          // A row can be chosen exactly when it is like a volume and primary. Both directions are
          // compared, so a wrongly enabled row fails just as a wrongly disabled one does.
          EXPECT_EQ(list->row(i)->isEnabled(), r.isVolumeLike() && r.has(PARTITION_PRIMARY)) << r.start;
        }
        // Sorting by Capacity goes by sectors.
        ColumnInfo& capacity = headerColumn(list->header(), 3)->info();
        // The position is given by number, so this makes sure that column 3 really is Capacity
        // before the list is sorted by it.
        ASSERT_EQ(capacity.id, int(PARTCOL_CAPACITY));
        list->sortByColumn(capacity);
        // Starts at 1 because each row is compared with the one before it; equal sizes are
        // allowed.
        for (int i = 1; i < list->getNumItems(); ++i)
          EXPECT_LE(list->partitionRow(i - 1)->record().size, list->partitionRow(i)->record().size);

        // The column menu adds a column; the Partition entry cannot take it away.
        list->handle(nullptr, FXSEL(SEL_COMMAND, FXKPartitionList::ID_COLUMN_TYPE_NUMBER), nullptr);
        // The six columns at the start plus the one just switched on. The next command must leave
        // the number at 7.
        EXPECT_EQ(list->header()->getNumItems(), 7);
        EXPECT_TRUE(list->columns() & PARTCOL_TYPE_NUMBER);
        list->handle(nullptr, FXSEL(SEL_COMMAND, FXKPartitionList::ID_COLUMN_PARTITION), nullptr);
        EXPECT_EQ(list->header()->getNumItems(), 7);

        // The menu shows the visible columns checked; the Partition entry is disabled.
        FXWindow* entry = list->columnMenu()->getFirst();
        // An empty menu would skip the loop and pass without checking anything.
        ASSERT_NE(entry, nullptr);
        for (; entry != nullptr; entry = entry->getNext()) {
          auto* check = dynamic_cast<FXMenuCheck*>(entry);
          ASSERT_NE(check, nullptr);
          const FXSelector id = check->getSelector();
          // FOX menu entries ask their target for their state with SEL_UPDATE. The menu is not
          // open here, so the message is sent by hand with the entry as sender, and the list then
          // sets its check mark and enabled state.
          list->handle(check, FXSEL(SEL_UPDATE, id), nullptr);
          EXPECT_EQ(check->getCheck() == TRUE, (list->columns() & FXKPartitionList::columnOfMenuId(id)) != 0) << id;
          EXPECT_EQ(check->isEnabled() == TRUE, id != FXSelector(FXKPartitionList::ID_COLUMN_PARTITION)) << id;
        }

        // A vanished disk: no rows, no selection.
        engineCommand(97, 999);
        list->handle(nullptr, FXSEL(SEL_CHANGED, 0), nullptr);
        EXPECT_EQ(list->getNumItems(), 0);
        EXPECT_EQ(list->getNextSelectedItem(-1), -1);
      });
}

TEST_F(DiskLists, RightClickOnTheHeaderOffersTheColumnMenu) {
  const stvtest::DiskImage disk = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  startSession({disk.path});
  // withList() does not fit here: the window has to be on screen, and the driver must leave the
  // GUI thread between clicks so that the events can be handled.
  driveWhileLooping([&] {
    FXMainWindow* top = nullptr;
    FXKPartitionList* list = nullptr;
    onGui([&] {
      top = new FXMainWindow(app(), "Column menu", nullptr, nullptr, DECOR_ALL, 0, 0, 600, 300);
      list = new FXKPartitionList(top, nullptr, 0, LAYOUT_FILL);
      top->create();
      engineCommand(97, disk_);
      list->handle(nullptr, FXSEL(SEL_CHANGED, 0), nullptr);
      top->show(PLACEMENT_SCREEN);
    });
    ASSERT_NE(waitForWindow("Column menu"), 0u);
    settle();
    // Mouse button 3 is the right one in X.
    clickOn(list->header(), 3);
    settle();
    FXWindow* numberEntry = nullptr;
    onGui([&] {
      EXPECT_TRUE(list->columnMenu()->shown());
      // Finds the entry by its message id, so the test depends neither on the order of the menu
      // nor on its wording.
      for (FXWindow* w = list->columnMenu()->getFirst(); w != nullptr; w = w->getNext())
        if (w->getSelector() == FXSelector(FXKPartitionList::ID_COLUMN_NUMBER)) numberEntry = w;
    });
    ASSERT_NE(numberEntry, nullptr);
    // A single click has to do two things: close the menu and add the column, giving 7 instead of
    // 6.
    clickOn(numberEntry, 1);
    settle();
    onGui([&] {
      EXPECT_FALSE(list->columnMenu()->shown());
      EXPECT_TRUE(list->columns() & PARTCOL_NUMBER);
      EXPECT_EQ(list->header()->getNumItems(), 7);
      delete top;
    });
  });
}

TEST_F(DiskLists, WithoutSelectionEveryPartitionRowIsEnabledAndNoneIsChosen) {
  const stvtest::DiskImage disk = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  startSession({disk.path});
  withList<FXKPartitionList>(
      [](FXComposite* top) {
        return new FXKPartitionList(top, nullptr, 0, fxOptions(LIST_SINGLESELECT, LISTVIEW_NOSELECT, LAYOUT_FILL));
      },
      [&](FXKPartitionList* list) {
        engineCommand(97, disk_);
        // The engine does have a current object, so the missing selection below comes from
        // LISTVIEW_NOSELECT and not from a lack of something to select.
        engineCommand(29, 1);
        list->handle(nullptr, FXSEL(SEL_CHANGED, 0), nullptr);
        ASSERT_GE(list->getNumItems(), 6);
        for (int i = 0; i < list->getNumItems(); ++i) EXPECT_TRUE(list->row(i)->isEnabled());
        EXPECT_EQ(list->getNextSelectedItem(-1), -1);
      });
}

TEST_F(DiskLists, EveryFillLeavesTheEnginesDiskObjectAndListedDiskAlone) {
  const stvtest::DiskImage disk = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  const stvtest::DiskImage large = widgettest::makeLargeDisk(dir_.file("large.img"));
  startSession({disk.path, large.path});
  // One way of filling a widget, with a name that the failure messages print, since all fills
  // share the same checks.
  struct Fill {
    const char* widget;
    std::function<void(FXComposite*)> run;
  };
  const Fill fills[] = {
      {"partition list", [](FXComposite* top) {
         auto* list = new FXKPartitionList(top, nullptr, 0, LAYOUT_FILL);
         list->create();
         list->reload();
       }},
      {"disk list", [](FXComposite* top) {
         auto* list = new FXKDriveList(top, nullptr, 0, LAYOUT_FILL);
         list->create();
         list->reload();
       }},
      {"disk block", [](FXComposite* top) {
         auto* view = new FXKDriveView(top);
         view->create();
         // Shows disk 2 while the engine stands on disk 1, so this fill has a reason to move the
         // engine and must bring it back.
         view->setDisk(2, false);
       }},
      {"partition bar", [](FXComposite* top) {
         auto* view = new FXKPartitionView(top);
         view->create();
         view->setDisk(static_cast<uint32_t>(engineQuery(30)));
         view->reload();
       }},
      {"drive structure", [](FXComposite* top) {
         // The view receives the addresses of both objects and lives until top is deleted, long
         // after this lambda has returned. Ordinary locals would leave it with dangling pointers.
         static PartitionSelectionList selection;
         static PartitionSelectionItem current;
         auto* view = new FXKDriveStructView(top, nullptr, 0, &selection, &current, true, 0, 0);
         view->create();
       }},
      {"disk list item", [](FXComposite*) {
         DiskListItem item;
         collectDriveLetters(item);
       }},
      {"CHS of a sector", [](FXComposite*) { sectorToChsOnCurrentDisk(12345); }},
  };
  driveWhileLooping([&] {
    onGui([&] {
      auto* top = new FXMainWindow(app(), "Fills", nullptr, nullptr, DECOR_ALL, 0, 0, 600, 300);
      top->create();
      for (const Fill& fill : fills) {
        // Set anew before each fill, so one that disturbs the engine does not make the following
        // ones fail too.
        engineCommand(31, 1);
        engineCommand(29, 5);
        engineCommand(97, disk_);
        const uintptr_t disk = engineQuery(30), object = engineQuery(35), listed = engineQuery(97);
        // Comparing 0 with 0 afterwards would prove nothing, so there has to be a current object
        // to lose.
        ASSERT_NE(object, 0u);
        fill.run(top);
        EXPECT_EQ(engineQuery(30), disk) << fill.widget;
        EXPECT_EQ(engineQuery(35), object) << fill.widget;
        EXPECT_EQ(engineQuery(97), listed) << fill.widget;
        EXPECT_EQ(engineQuery(211), 0u) << fill.widget << " leaves nothing on the option stack";
      }
      // The widgets the fills created under top are deleted with it.
      delete top;
    });
  });
}

TEST_F(DiskLists, DiskListPrintsEveryCapacityInOneUnitAndDisablesMarkedDisks) {
  const stvtest::DiskImage disk = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  const stvtest::DiskImage large = widgettest::makeLargeDisk(dir_.file("large.img"));
  startSession({disk.path, large.path});
  engineCommand(31, 1);
  engineCommand(29, 1);
  engineCommand(20, 0);  // marks partition 1 and its disk
  withList<FXKDriveList>(
      [](FXComposite* top) { return new FXKDriveList(top, nullptr, 0, fxOptions(LIST_SINGLESELECT, LAYOUT_FILL)); },
      [&](FXKDriveList* list) {
        list->reload();
        ASSERT_EQ(list->getNumItems(), 2);
        EXPECT_EQ(text(list->row(1), FXKDriveList::COLUMN_CAPACITY), "1.5 TB") << "sectors above 2^31 stay positive";
        // The unit is chosen for the whole list: the 1.5 TB disk sets it, and the small disk then
        // rounds down to 0.
        EXPECT_EQ(text(list->row(0), FXKDriveList::COLUMN_CAPACITY), "0 TB") << "the larger unit for both";
        EXPECT_EQ(text(list->row(0), FXKDriveList::COLUMN_VOLUMES), "C:, E:");
        EXPECT_FALSE(list->row(0)->isEnabled()) << "a marked disk cannot be chosen again";
        EXPECT_TRUE(list->row(1)->isEnabled());
        // Selecting a disabled row is ignored, so the selection stays empty; the same call on the
        // enabled row below takes effect.
        list->selectItem(0, false);
        EXPECT_EQ(list->getNextSelectedItem(-1), -1);
        list->selectItem(1, false);
        EXPECT_EQ(list->getNextSelectedItem(-1), 1);
        // The row is found again by its disk number after a reload.
        std::unique_ptr<FXKListViewItemId> id(list->getItemId(1));
        list->reload();
        EXPECT_EQ(list->findItem(*id), 1);
        // The id carries the disk number and not the row position, which is what lets it find the
        // row in the newly filled list.
        EXPECT_EQ(id->value, static_cast<int>(list->driveRow(1)->drive().diskIndex));
      });
}

// Writes each 16-bit unit with its low byte first and adds no terminator: é, U+00E9, becomes E9
// 00, so the seven letters of "Données" take 14 bytes.
std::vector<uint8_t> utf16le(const std::u16string& s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

class AttachedList : public DiskLists {
 protected:
  // Fills a new attached-disk list and answers its rows' cells, row by row.
  std::vector<std::vector<std::string>> rows() {
    // Copies the cells out as strings, because the list and its rows are gone once withList()
    // returns.
    std::vector<std::vector<std::string>> out;
    withList<FXKDismountList>([](FXComposite* top) { return new FXKDismountList(top, nullptr, 0, LAYOUT_FILL); },
                              [&](FXKDismountList* list) {
                                list->reload();
                                for (int i = 0; i < list->getNumItems(); ++i) {
                                  out.emplace_back();
                                  for (int c = 0; c < 4; ++c) out.back().push_back(text(list->row(i), c));
                                  FXIcon* icon = nullptr;
                                  // Column 0 has an icon and column 1 has none; this is checked
                                  // for each row of every fill that goes through rows().
                                  EXPECT_TRUE(list->row(i)->getSubitemIcon(0, icon));
                                  EXPECT_FALSE(list->row(i)->getSubitemIcon(1, icon));
                                }
                              });
    return out;
  }
  void attachThree() {
    // Bit n of letters stands for the nth drive letter, counted from A at bit 0. Disk 11 has A,
    // disk 12 has B, D and F, and disk 13 has H.
    stvattach::set_attached({
        {.id = 11, .letters = 1u << 0, .bytes = 1440 * 1024, .kind = 5, .label = {'F', 'L', 'O', 'P', 'P', 'Y'}},
        {.id = 12, .letters = (1u << 5) | (1u << 3) | (1u << 1), .bytes = 8ull << 30, .kind = 6, .label = {}},
        {.id = 13, .letters = 1u << 7, .bytes = 500ull << 20, .kind = 4, .label = utf16le(u"Données")},
    });
  }
  using Rows = std::vector<std::vector<std::string>>;
};

TEST_F(AttachedList, LastAttachedFirstLowestHardDiskLetterAndTheLabelInItsEncoding) {
  attachThree();
  // Rows run from the last disk attached to the first. A and B are passed over, so disk 12 shows
  // D: and disk 11 no letter. 1440 * 1024 bytes are 1.40625 MB, printed as 1.406.
  EXPECT_EQ(rows(), (Rows{{"H:", "Données", "500 MB", "NTFS"},
                          {"D:", "", "8 GB", "FAT32"},
                          {"", "FLOPPY", "1.406 MB", "FAT16"}}));
}

TEST_F(AttachedList, ADiskAttachedBetweenTheTwoCallsIsReadOnTheNextTry) {
  attachThree();
  // The filter runs after each bus call and gets its number, counted from 0. Adding a disk after
  // call 0 makes the size just learned out of date, so the list has to ask again.
  stvattach::set_bus_filter([](int call, uint8_t*, uint32_t&) {
    if (call != 0) return;  // after the first call, before the second
    // Takes the present disks and adds one, since set_attached() replaces the whole set.
    auto disks = stvattach::attached();
    disks.push_back({.id = 14, .letters = 1u << 9, .bytes = 1 << 20, .kind = 3, .label = {'x'}});
    stvattach::set_attached(disks);
  });
  const Rows got = rows();
  ASSERT_EQ(got.size(), 4u);
  // Bit 9 is J, and the disk attached last comes first.
  EXPECT_EQ(got[0][0], "J:");
}

TEST_F(AttachedList, ACountBeyondTheBufferIsCutToTheBuffer) {
  attachThree();
  // A bus that claims more ids than the buffer it was handed can hold.
  stvattach::set_bus_filter([](int, uint8_t* buffer, uint32_t& result) {
    // Changes the second byte of the little-endian count: 0x10 there adds 4096 to the 3 real
    // disks, making 4099. A failed call has no count to change, hence the test of result.
    if (result == VB_OK) buffer[VB_BUS_COUNT + 1] = 0x10;  // count 4096 + 3
  });
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(AttachedList, BadAnswersGiveAnEmptyListOrTheZeroedRow) {
  attachThree();
  stvattach::set_bus_filter([](int, uint8_t*, uint32_t& result) { result = 31; });
  EXPECT_TRUE(rows().empty()) << "a bus error";
  // Lets the first call through and calls the buffer too small on each later one. The list must
  // stop trying at some point and stay empty instead of looping for ever.
  stvattach::set_bus_filter([](int call, uint8_t*, uint32_t& result) {
    if (call > 0) result = VB_ERROR_INSUFFICIENT_BUFFER;
  });
  EXPECT_TRUE(rows().empty()) << "still too small after the retries";
  stvattach::set_attached({});
  // Also takes the bus filter away: the three disks attached below are read again without its
  // error.
  stvattach::reset_failures();
  EXPECT_TRUE(rows().empty()) << "an empty bus";

  attachThree();
  // Makes the query for one device fail while the bus still lists it. The row stays in its place
  // with zeroed values, and the rows around it keep their positions.
  stvattach::fail_device(12, 31);
  const Rows got = rows();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], (std::vector<std::string>{"", "", "0 bytes", "None"})) << "a failed device query";

  // A label that is not valid UTF-16 shows replacement characters on screen.
  stvattach::reset_failures();
  // The label holds the units 0041, D800 and 0042. D800 is the first half of a surrogate pair with
  // no second half after it, so it cannot be turned into a character.
  stvattach::set_attached({{.id = 21, .letters = 1u << 2, .bytes = 1 << 20, .kind = 4,
                            .label = {'A', 0, 0x00, 0xD8, 'B', 0}}});
  withList<FXKDismountList>([](FXComposite* top) { return new FXKDismountList(top, nullptr, 0, LAYOUT_FILL); },
                            [&](FXKDismountList* list) {
                              list->reload();
                              ASSERT_EQ(list->getNumItems(), 1);
                              FXWString label;
                              list->row(0)->getSubitemText(1, label, 100);
                              // EF BF BD is U+FFFD in UTF-8. The literal is split before B because
                              // B is a hex digit and would otherwise be read as part of the
                              // escape.
                              EXPECT_EQ(std::string(toFXString(label).text()), "A\xEF\xBF\xBD" "B");
                              uint8_t copy[88] = {};
                              // The answer is the record's size in bytes, the same as the buffer's
                              // 88; a smaller buffer would be overrun.
                              EXPECT_EQ(list->attachedRow(0)->getRecord(copy), 88u);
                              // The mask comes through unchanged: bit 2, the letter C, has the
                              // value 4.
                              EXPECT_EQ(copy[VB_DEVICE_LETTERS], 4);
                              // With no buffer the call just reports the size, so a caller can ask
                              // how much room it needs first.
                              EXPECT_EQ(list->attachedRow(0)->getRecord(nullptr), 88u);
                            });
}

}  // namespace
