// kit_window_test.cpp --- the build's status and progress windows, in this process
#include <gtest/gtest.h>

#include "builder/app/progress_window.h"
#include "library/fxwstring_fox.h"
#include "tests/kit/kit_fixture.h"
#include "ui/look/progress_bar.h"

namespace {

using namespace kittest;

TEST(BuildWindow, ProgressPastItsTotalStaysFull) {
  ReferenceApp();
  open_progress_window(u"Build", 1000);
  ASSERT_NE(progress_bar(), nullptr);
  advance_progress(600);
  EXPECT_EQ(progress_bar()->getProgress(), 600u);
  // The diskettes' FAT image is larger than the files counted into the total.
  advance_progress(700);
  advance_progress(uint64_t(1) << 33);
  EXPECT_EQ(progress_bar()->getProgress(), 1000u);
  EXPECT_EQ(progress_window()->getWidth(), fx_dialog::kWidth);
  close_progress_window();
  EXPECT_EQ(progress_window(), nullptr);
  EXPECT_EQ(progress_bar(), nullptr);
}

TEST(BuildWindow, StatusWindowTakesTheCopyingLine) {
  ReferenceApp();
  open_status_window(u"Build", u"Reading boot sector...");
  ASSERT_NE(progress_text(), nullptr);
  EXPECT_EQ(progress_bar(), nullptr);
  advance_progress(10);  // no bar: nothing to move
  show_copying_file(u"kestrow.sys");
  EXPECT_EQ(std::string(progress_text()->getText().text()), "Copying file: kestrow.sys");
  // A second window replaces the first: one at a time.
  open_status_window(u"Build", u"Writing boot sector...");
  EXPECT_EQ(std::string(progress_text()->getText().text()), "Writing boot sector...");
  close_progress_window();
}

// The build takes the thread as soon as its window is open: whatever the
// window shows must be on the screen by then. The shots are taken with no
// event processed after the window opened, as while a build runs.
TEST(BuildWindow, WindowsArePaintedBeforeTheBuildTakesTheThread) {
  ReferenceApp();
  open_status_window(u"Build", u"Writing boot sector...");
  std::string status = Shoot("kit_window_status", progress_window()->id());
  EXPECT_LT(BlackShare(status), 0.2) << status;
  open_progress_window(u"Build", 1000);
  show_copying_file(u"kestrow.sys");
  advance_progress(400);
  std::string progress = Shoot("kit_window_progress", progress_window()->id());
  EXPECT_LT(BlackShare(progress), 0.2) << progress;
  close_progress_window();
}

TEST(BuildWindow, ClosingWithNothingOpenDoesNothing) {
  ReferenceApp();
  close_progress_window();
  close_progress_window();
  show_copying_file(u"x");
  focus_progress_window();
  EXPECT_EQ(progress_window(), nullptr);
}

}  // namespace
