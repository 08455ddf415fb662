// size_page_window_test.cpp --- a partition's size and place typed on a wizard page, over an engine edit
//
// The page holds what a resize page holds: the sizer, the smallest and
// largest sizes, and the fields for the space before, the size and the
// space after. The values are typed with xdotool and read back from the
// fields' own texts, the box from the screen.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/command/session.h"
#include "library/fxwstring_fox.h"
#include "tests/session/session_fixture.h"
#include "tests/support/run.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/window_fixture.h"
#include "tests/ui/wizard_test_pages.h"
#include "ui/widgets/follow_box.h"
#include "ui/widgets/partition_sizer.h"
#include "ui/widgets/spinner_da.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_edit_items.h"

namespace sizepage {

using namespace FX;
using stvtest::TestWizard;
using stvtest::WindowTest;
using stvtest::xdotool;

constexpr FXuint kSizeLimit = SPIN_CYLINDER_STEP | SPIN_SIZE | SPIN_NO_ARROWS | LAYOUT_FILL_X | LAYOUT_RIGHT;
constexpr FXuint kSizeValue = SPIN_CYLINDER_STEP | SPIN_SIZE | FRAME_SUNKEN | LAYOUT_RIGHT;
constexpr FXuint kSizer = FOLLOW_RIGHT_EDGE | FOLLOW_LEFT_EDGE | FOLLOW_MOVE | LAYOUT_FILL_X | LAYOUT_FILL_Y;

uint32_t q(uint8_t code) { return static_cast<uint32_t>(engineQuery(code)); }

class SizePageWindow : public WindowTest {
 protected:
  void SetUp() override {
    // A FAT16 volume at the disk's first track, free space behind it, on a
    // disk of 255 heads of 63 sectors: the region the edit may use starts
    // at sector 63, inside the first cylinder of 16065 sectors.
    disk_ = stvtest::make_disk(dir_.file("d.img"), 256 << 20,
                               {{.start = 63, .size = 40960, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16}}});
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{disk_.path});
    ASSERT_EQ(sessiontest::selectPartition(1), 0);
    engineCommand(7, 0);  // edit the partition's place and size
    ASSERT_EQ(q(173), 1u);
    ASSERT_EQ(q(159), 63u);
  }
  void TearDown() override {
    engineCommand(11, 0);
    session_.reset();
    WindowTest::TearDown();
  }

  // The page's items, kept to reach their widgets.
  struct Page {
    FXKWizardPartitionSizer* sizer = nullptr;
    FXKWizardDANumber* smallest = nullptr;
    FXKWizardDANumber* before = nullptr;
    FXKWizardDANumber* size = nullptr;
    FXKWizardDANumber* after = nullptr;
  };
  static FXKWizardContainer* describe(Page& page) {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, FXWString(u"Size and place"));
    page.sizer = new FXKWizardPartitionSizer(kSizer);
    top->addItem(page.sizer);
    auto* limits = new FXKWizardHorizontalItem(top, nullptr, FXWString());
    page.smallest = new FXKWizardDANumber(0, 195, FXWString(u"Minimum partition size:"), kSizeLimit, 5);
    limits->addItem(page.smallest);
    limits->addItem(new FXKWizardDANumber(0, 194, FXWString(u"Maximum partition size:"), kSizeLimit, 5));
    auto* values = new FXKWizardChooseItem(limits, nullptr, FXWString());
    page.before = new FXKWizardDAFreeBefore(FXWString(u"&Free space before"), kSizeValue);
    values->addItem(page.before);
    page.size = new FXKWizardDANumber(70, 167, FXWString(u"&Partition size"), kSizeValue, 10);
    values->addItem(page.size);
    page.after = new FXKWizardDAFreeAfter(FXWString(u"Free space &after"), kSizeValue, 10);
    values->addItem(page.after);
    return top;
  }

  // Runs `drive` on a driver thread while the page shows in a wizard titled `title`.
  void showPage(const char* title, const std::function<void(const Page&, unsigned long)>& drive) {
    Page page;
    TestWizard wizard(mainWindow(), FXWString::fromUtf8(title), nullptr, nullptr, nullptr, FXWString(), FXWString(), 0,
                      stvtest::kTestWizardOptions, 10, 10, 640, 440);
    FXKWizardPageDesc desc;
    desc.id = 0;
    desc.title = FXWString(u"Restored Partition Size");
    desc.items = describe(page);
    wizard.addPage(desc);
    wizard.lastPage = 0;
    driveModal([&] { wizard.execute(PLACEMENT_SCREEN); }, [&] {
      const unsigned long id = waitForWindow(title);
      ASSERT_NE(id, 0u);
      ASSERT_TRUE(waitOnGui([&] { return page.after->spinner() != nullptr && page.sizer->sizer() != nullptr; }));
      settle();
      drive(page, id);
      clickOn(wizard.cancelButton());
    });
  }

  // Types `text` into `item`'s field in place of what it shows and leaves
  // the field with Tab, as a user would; waits until the field shows
  // something else than the typed text.
  static void typeInto(FXKWizardDANumber* item, const std::string& text) {
    clickOn(item->spinner()->textField());
    xdotool("key --clearmodifiers ctrl+a BackSpace");
    stvtest::run({"xdotool", "type", "--delay", "20", text});
    xdotool("key --clearmodifiers Tab");
    waitOnGui([&] { return fieldText(item) != text; });
    settle();
  }
  // What `item`'s field shows (driver thread).
  static std::string fieldText(FXKWizardDANumber* item) {
    std::string text;
    onGui([&] { text = item->spinner()->textField()->getText().text(); });
    return text;
  }
  // The text a spinner shows for `bytes`.
  static std::string textOf(FXKWizardDANumber* item, int64_t bytes) {
    std::string text;
    onGui([&] { text = toFXString(item->spinner()->valueToText(bytes)).text(); });
    return text;
  }

  stvtest::TempDir dir_;
  stvtest::DiskImage disk_;
  std::unique_ptr<sessiontest::Session> session_;
};

// A typed size moves the box's edge: once the screen is quiet, the box shows
// what a fresh repaint of the whole sizer shows, texts included.
TEST_F(SizePageWindow, TheBoxAfterATypedSizeIsWhatAFreshRepaintShows) {
  showPage("Size page box", [&](const Page& page, unsigned long id) {
    FXKPartitionSizer* sizer = page.sizer->sizer();
    // A narrow box shortens its texts; the wider one has room for them.
    for (const char* typed : {"30 MB", "120 MB", "60 MB"}) {
      SCOPED_TRACE(typed);
      typeInto(page.size, typed);
      const std::vector<unsigned long> typedShown = settledPixels(sizer);
      std::string name = std::string("size_page_box_") + typed;
      for (char& c : name) c = c == ' ' ? '_' : c;
      shoot(name, id);
      onGui([&] { sizer->update(); });
      const std::vector<unsigned long> repainted = settledPixels(sizer);
      size_t differing = 0;
      for (size_t i = 0; i < typedShown.size() && i < repainted.size(); ++i) differing += typedShown[i] != repainted[i];
      EXPECT_EQ(differing, 0u) << "pixels of the sizer that only a fresh repaint put right";
    }
  });
}

// The smallest size the page shows is the one the size field takes: typed
// below it, the field comes back with the same figure.
TEST_F(SizePageWindow, TheMinimumShownIsTheMinimumTheFieldTakes) {
  showPage("Size page minimum", [&](const Page& page, unsigned long id) {
    for (const char* typed : {"1 KB", "3 MB"}) {
      SCOPED_TRACE(typed);
      typeInto(page.size, "100 MB");
      typeInto(page.size, typed);
      shoot("size_page_minimum", id);
      EXPECT_EQ(fieldText(page.size), fieldText(page.smallest));
      onGui([&] { EXPECT_EQ(q(167), q(195)) << "the engine placed the size it reports as its smallest"; });
    }
  });
}

// Typed above their limits, the free-space fields take their limits: the
// partition goes to the region's end or to its start, and each field shows
// the room the region leaves beside the partition.
TEST_F(SizePageWindow, FreeSpaceAboveItsLimitTakesTheLimit) {
  showPage("Size page free space", [&](const Page& page, unsigned long id) {
    typeInto(page.size, "100 MB");
    for (const char* typed : {"9 GB", "300 MB"}) {
      SCOPED_TRACE(typed);
      typeInto(page.before, typed);
      uint32_t start = 0, size = 0, regionStart = 0, regionLength = 0;
      onGui([&] {
        start = q(166), size = q(167), regionStart = q(159), regionLength = q(161);
      });
      EXPECT_EQ(start + size, regionStart + regionLength) << "the partition ends the region";
      EXPECT_EQ(fieldText(page.before), textOf(page.before, int64_t{regionLength - size} * 512));
      EXPECT_EQ(fieldText(page.after), textOf(page.after, 0));
      shoot("size_page_free_before", id);

      typeInto(page.before, "20 MB");  // away from both ends
      typeInto(page.after, typed);
      onGui([&] {
        start = q(166), size = q(167), regionStart = q(159), regionLength = q(161);
      });
      EXPECT_EQ(start, regionStart) << "the partition starts the region";
      EXPECT_EQ(fieldText(page.after), textOf(page.after, int64_t{regionLength - size} * 512));
      EXPECT_EQ(fieldText(page.before), textOf(page.before, 0));
      shoot("size_page_free_after", id);
    }
  });
}

}  // namespace sizepage
