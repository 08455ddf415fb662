// wizard_schedule_item_test.cpp --- the schedule page item over an sfdisk image, without a display
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commit/operation_summary.h"
#include "app/commit/wizard_schedule_item.h"
#include "engine/command/session.h"
#include "library/locale_format.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/ui/headless_app.h"
#include "ui/app/korvane_app.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"

namespace {

using namespace FX;

FXKorvaneApp* theApp = nullptr;
FXMainWindow* theWindow = nullptr;

// Each test gets its own disk image and engine session, while the window and the pending operation
// list are shared between tests, so whatever a test adds to either must be removed again.
class WizardSchedule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A repeated run in the same process enters here again and keeps the first application and
    // window.
    if (theApp != nullptr) return;
    theApp = stvtest::headless_app();
    ASSERT_TRUE(initLocaleFormats());
    theWindow = new FXMainWindow(theApp, "Schedule");
  }
  void SetUp() override {
    // The partitions touch: the second starts at 2048 + 8192 = 10240.
    disk_ = stvtest::make_disk(dir_.file("disk.img"), 32 << 20, {
        {.start = 2048, .size = 8192, .type = 0x04}, {.start = 10240, .size = 8192, .type = 0x04}});
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{disk_.path});
  }
  void TearDown() override {
    clearOperationSummaryList(pendingOperationList);
    session_.reset();
  }
  // The schedule's text as the page shows it on entering.
  static std::string shown(FXuint options) {
    FXKWizardDASchedule item(7, options, 0);
    item.createWidget(theWindow, nullptr, 0);
    item.onEnter();
    std::string text = item.view()->plainText().toUtf8();
    EXPECT_TRUE(item.readValue());
    EXPECT_EQ(pendingOperationList.first, nullptr) << "the list is emptied once shown";
    // The widget may be nested in others built with it, so climb to the direct child of the
    // window; deleting that takes the whole subtree. The widget must descend from the window, or
    // the climb runs into a null parent.
    FXWindow* built = item.widget;
    while (built->getParent() != theWindow) built = built->getParent();
    delete built;
    return text;
  }

  stvtest::TempDir dir_;
  stvtest::DiskImage disk_;
  std::unique_ptr<sessiontest::Session> session_;
};

TEST_F(WizardSchedule, AnEmptyScheduleIsEmpty) { EXPECT_EQ(shown(LAYOUT_FILL_X), ""); }

TEST_F(WizardSchedule, EveryPendingOperationIsAParagraphInOrder) {
  ASSERT_EQ(sessiontest::selectPartition(1), 0);
  engineCommand(2, 0);  // active
  ASSERT_EQ(sessiontest::selectPartition(2), 0);
  engineCommand(10, 0);  // delete
  ASSERT_EQ(engineQuery(88), 0u);
  const std::string text = shown(fxOptions(FRAME_SUNKEN, LAYOUT_FILL_X));
  const size_t first = text.find("Operation 1 of 2");
  const size_t active = text.find("Setting active partition");
  const size_t second = text.find("Operation 2 of 2");
  const size_t deleting = text.find("Deleting partition");
  // Only the last position needs this check: npos is the largest size_t, so a missing earlier text
  // fails one of the comparisons below.
  ASSERT_NE(deleting, std::string::npos) << text;
  EXPECT_LT(first, active);
  EXPECT_LT(active, second);
  EXPECT_LT(second, deleting);
  // The last paragraph ends its line too.
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
