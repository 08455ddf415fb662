// The commit's pending dialog on screen: the last step disables Cancel and
// runs the current bar against the recording's expected duration, on a clock
// the test sets; a media question's pause does not count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <chrono>
#include <utility>
#include <vector>

#include "app/commit/da_pending_dialog.h"
#include "app/commit/operation_summary.h"
#include "app/application/tallowin_app.h"
#include "library/message_catalog.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/ui_catalogue.h"
#include "ui/dialogs/message_box.h"
#include "ui/text/text_view.h"

namespace {

// A recording of ten seconds.
class RecordingApp : public TallowinApp {
 public:
  uint32_t getRecordingRate() override { return 10000; }
};

// The pending dialog on the test's clock.
class ClockedDialog : public FXKDaPendingDialog {
 public:
  using FXKDaPendingDialog::FXKDaPendingDialog;
  uint64_t now = 1000000;

 protected:
  uint64_t clockMs() const override { return now; }
};

RecordingApp* theApp = nullptr;

class CommitDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stvtest::start_x_display();
    stvtest::install_ui_catalogue();
    static stvtest::TempDir home;
    setenv("STAVEMARK_HOME", home.path().c_str(), 1);
    setenv("STAVEMARK_DISKS", "", 1);
    theApp = new RecordingApp;
    static int argc = 1;
    static char name[] = "app_commit_dialog_test";
    static char* argv[] = {name, nullptr};
    theApp->init(argc, argv);
    theApp->create();
  }

  void SetUp() override {
    dialog = new ClockedDialog(theApp->getRootWindow(), FXWString(messageText(1345)),
                               FX::DECOR_TITLE | FX::DECOR_CLOSE | FX::DECOR_BORDER);
    dialog->create();
    // The program's size: without its pictures the banner would not set it.
    dialog->resize(520, 395);
    dialog->show(FX::PLACEMENT_SCREEN);
    theApp->pendingDialog = dialog;
    entry.weight = 400;
    summaryCurrent = &entry;
    dialog->setTotalRange(1000);
    dialog->setTotalProgress(100);
    theApp->runWhileEvents();
  }
  void TearDown() override {
    summaryCurrent = nullptr;
    theApp->pendingDialog = nullptr;
    dialog->destroy();
    delete dialog;
  }

  // One tick of the timed bar at the test's time.
  void tick(uint64_t at) {
    dialog->now = 1000000 + at;
    dialog->handle(dialog, FXSEL(FX::SEL_TIMEOUT, FXKDaPendingDialog::ID_TIMER), nullptr);
    theApp->runWhileEvents();
  }
  FX::FXuint current() { return dialog->progressBar()->getProgress(); }

  void shot(const std::string& name) {
    const std::string dir = std::string(std::getenv("STV_BINARY_DIR")) + "/screenshots";
    std::filesystem::create_directories(dir);
    // The window is mapped, laid out and painted before it is taken: its
    // events are handled until what it shows holds still.
    std::vector<unsigned long> last;
    stvtest::wait_until(
        [&] {
          theApp->forceRefresh();
          theApp->runWhileEvents();
          theApp->repaint();
          theApp->flush(true);
          const stvtest::WindowBox box = stvtest::window_box(dialog->id());
          std::vector<unsigned long> now = stvtest::screen_pixels(box.x, box.y, box.width, box.height);
          return !now.empty() && std::exchange(last, now) == now;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(50));
    stvtest::screenshot(dir + "/stvmark-" + name + ".png", dialog->id());
  }

  ClockedDialog* dialog = nullptr;
  OperationSummary entry;
};

TEST_F(CommitDialog, LastStepDisablesCancelAndTheBarFollowsTheClock) {
  ASSERT_TRUE(dialog->cancelButton()->isEnabled());
  theApp->disableCancel();
  EXPECT_FALSE(dialog->cancelButton()->isEnabled()) << "the recording cannot be cancelled";
  EXPECT_EQ(dialog->getProgressRange(), 10000u);
  tick(2500);
  EXPECT_EQ(current(), 2500u);
  EXPECT_EQ(dialog->getTotalProgress(), 100u + 2500u * 400 / 10000);
  shot("recording-quarter");
  tick(7500);
  EXPECT_EQ(current(), 7500u);
  EXPECT_EQ(dialog->getTotalProgress(), 100u + 7500u * 400 / 10000);
  shot("recording-three-quarters");
  tick(12000);
  EXPECT_EQ(current(), 7500u) << "past the expected duration the bar stays";
}

// The operation's text keeps each value on its label's line, also when a
// text comes in place of another at the dialog's unchanged size (the next
// operation, a report after a failure): no line wraps, so the text never
// falls into a column narrower than the dialog.
TEST_F(CommitDialog, OperationTextKeepsEachValueOnItsLabelsLine) {
  const FXWString operation(
      u"Operation 1 of 1\n<tabpoint value=20><bold>Creating partition image\n</bold><indent value=4>Hard disk:\t1\n"
      u"Drive letter:\t-\nFile system:\tFAT32\nVolume label:\tSYSTEM\nSize:\t700 MB\nCluster size:\t4 KB\n"
      u"</indent>");
  const FXWString report(u"Operation 1 of 1\n<bold>Failed to read data from the hard disk drive.</bold>\n");
  FXKTextView* view = dialog->headerText();
  for (const FXWString& text : {operation, report, operation}) {
    dialog->setText(text);
    shot("operation-text");
    ASSERT_GT(view->getWidth(), 200);
    // Both texts end in a line break, which opens no line of its own.
    EXPECT_EQ(view->lines().size() + 1, static_cast<size_t>(view->markup().hardLineCount())) << text.toUtf8();
    for (const TextRun& run : view->markup().runs()) EXPECT_LE(run.x + run.width, view->getWidth()) << text.toUtf8();
  }
}

TEST_F(CommitDialog, TimeInAMediaQuestionDoesNotCount) {
  theApp->disableCancel();
  tick(2000);
  ASSERT_EQ(current(), 2000u);
  dialog->now = 1000000 + 3000;
  theApp->pauseCommitClock();
  tick(8000);
  EXPECT_EQ(current(), 2000u) << "the bar stands still while the question is open";
  dialog->now = 1000000 + 9000;
  theApp->resumeCommitClock();
  tick(10000);
  EXPECT_EQ(current(), 4000u) << "six seconds of the question do not count";
}

// Cancel asks first; a second press while the question is open opens no
// second one; No goes on.
TEST_F(CommitDialog, CancelAsksOnceAndNoGoesOn) {
  dialog->handle(dialog, FXSEL(FX::SEL_COMMAND, FX::FXDialogBox::ID_CANCEL), nullptr);
  FXKMessageBox* question = dialog->cancelQuestion;
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(question->shown());
  dialog->handle(dialog, FXSEL(FX::SEL_COMMAND, FX::FXDialogBox::ID_CANCEL), nullptr);
  EXPECT_EQ(dialog->cancelQuestion, question);
  dialog->handle(question, FXSEL(FX::SEL_COMMAND, FXKDaPendingDialog::ID_ANSWER),
                 reinterpret_cast<void*>(static_cast<FX::FXuval>(mb::kNo)));
  EXPECT_FALSE(question->shown());
  EXPECT_FALSE(dialog->cancelRequested());
  EXPECT_TRUE(dialog->cancelButton()->isEnabled());
}

}  // namespace
