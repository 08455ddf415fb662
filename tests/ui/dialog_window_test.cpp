// dialog_window_test.cpp --- message box, button dialog and progress dialogs on screen, driven as a user would
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "library/fxwstring_fox.h"
#include "tests/support/run.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/window_fixture.h"
#include "ui/dialogs/button_dialog.h"
#include "ui/dialogs/finish_dialog.h"
#include "ui/dialogs/message_box.h"
#include "ui/dialogs/pending_dialog.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"

namespace {

using namespace FX;
using stvtest::WindowTest;
using stvtest::xdotool;

// Labels and widths of the buttons in a row, read on the GUI thread.
struct ButtonRow {
  // Entry i here and entry i of widths describe the same button, because readRow() fills both
  // lists in one step.
  std::vector<std::string> labels;
  std::vector<FXint> widths;
};

// Looks at direct children in sibling order and skips whatever is not an FXButton, so indices
// count buttons rather than children. A null row would crash at getFirst(), so callers check their
// casts or know the row exists.
ButtonRow readRow(FXComposite* row) {
  ButtonRow r;
  for (FXWindow* w = row->getFirst(); w != nullptr; w = w->getNext()) {
    if (auto* b = dynamic_cast<FXButton*>(w)) {
      // text() points into the temporary string that getText() returns; building the std::string
      // here copies the characters before that temporary goes away.
      r.labels.push_back(b->getText().text());
      r.widths.push_back(b->getWidth());
    }
  }
  return r;
}

class MessageBoxWindow : public WindowTest {};

TEST_F(MessageBoxWindow, WorkerQuestionAnswersTheHotKeyOfIgnoreAll) {
  // The worker writes both atomics while the driver is still looking at the box. The start value 0
  // differs from the expected 0x100, so a question that never gets its answer cannot pass.
  std::atomic<FXuint> answer{0};
  std::atomic<bool> answered{false};
  ButtonRow row;
  auto worker = [&] {
    answer = showMessage(mainWindow(), MSG_WARNING, u"The disk could not be read.", u"Worker question", 0x1C2);
    // Set after showMessage() has returned. That is why a false value in the driver shows that the
    // worker is still held by the box.
    answered = true;
  };
  driveWorker(worker, [&] {
    unsigned long id = waitForWindow("Worker question");
    // ASSERT_NE leaves this lambda and not the test, so the expectations after driveWorker() still
    // run when the window never appears.
    ASSERT_NE(id, 0u);
    onGui([&] {
      // The worker's showMessage() hands out no pointer to the box, so it is found as the
      // application's modal window.
      auto* box = dynamic_cast<FXKMessageBox*>(app()->getModalWindow());
      ASSERT_NE(box, nullptr);
      row = readRow(box->buttonBar());
    });
    shoot("message_box_worker", id);
    EXPECT_FALSE(answered);  // the worker waits while the box is up
    pressKeys(id, "alt+a");
  });
  EXPECT_EQ(answer, 0x100u);
  EXPECT_EQ(row.labels, (std::vector<std::string>{"Retry", "Ignore", "Ignore all", "Cancel"}));
  // With an empty row the loop below would make no comparison and pass, so the number of widths is
  // settled first.
  ASSERT_EQ(row.widths.size(), 4u);
  for (FXint w : row.widths) {
    EXPECT_EQ(w, row.widths[0]);
    EXPECT_GE(w, 80);
  }
}

// The driver gives up while the box it was to answer is up (a check failed,
// say): the case fails with a message, the box is closed and what showed it
// ends, whether it runs on the GUI thread or asks from a worker.
TEST_F(MessageBoxWindow, ADriverThatGivesUpLeavesNoBoxOpen) {
  for (const stvtest::WorkOn where : {stvtest::WorkOn::kGuiThread, stvtest::WorkOn::kWorker}) {
    // 99 is a marker that differs from the expected 0, so the 0 checked below must have come from
    // showMessage() returning.
    std::atomic<FXuint> answer{99};
    auto ask = [&] { answer = showMessage(mainWindow(), MSG_CONFIRMATION, u"Go on?", u"Left open", mb::kYes | mb::kNo); };
    // Waits for the box to be on screen and then returns without pressing anything, which is the
    // give-up the test is about.
    auto giveUp = [&] { waitForWindow("Left open"); };
    auto drive = [&] { stvtest::drive_gui(*app(), giveUp, ask, where, std::chrono::seconds(2)); };
    // Catches the failure that drive_gui() reports, from whichever thread it comes, and turns it
    // into a pass. The macro wants exactly one non-fatal failure holding this text; none, or a
    // second one, fails the case.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(drive(), "what it drove is still running");
    EXPECT_EQ(answer, 0u) << "closed as by its Cancel";
    // xdotool takes the name as a regular expression, so the anchors keep longer titles that
    // contain these words out of the search. Empty output means that no visible window has this
    // title.
    EXPECT_EQ(stvtest::run({"xdotool", "search", "--onlyvisible", "--name", "^Left open$"}).out, "");
  }
}

TEST_F(MessageBoxWindow, CloseAndEscapeAnswerCancel) {
  for (bool escape : {false, true}) {
    FXuint result = 99;
    // The style asks for kOk alone, yet both ways of closing must answer kCancel, so a closed box
    // can be told from a confirmed one.
    driveModal([&] { result = showMessage(mainWindow(), MSG_INFORMATION, u"Done.", u"Closing", mb::kOk); },
               [&] {
                 unsigned long id = waitForWindow("Closing");
                 ASSERT_NE(id, 0u);
                 if (escape) {
                   pressKeys(id, "Escape");
                 } else {
                   stvtest::send_wm_delete(id);
                 }
               });
    // Both rounds share this check, so the message names the way of closing that failed.
    EXPECT_EQ(result, mb::kCancel) << (escape ? "Escape" : "window manager");
  }
}

TEST_F(MessageBoxWindow, WidthFollowsTextAndButtonRow) {
  FXWString longLine;
  // Forty times eleven characters make one line of 440, far more than the box may take as its
  // natural width.
  for (int i = 0; i < 40; ++i) longLine.append(FXWString(u"wide words "));
  FXKMessageBox* wide = createMessageBox(mainWindow(), MSG_ERROR, longLine);
  wide->create();
  // Equality, not just an upper bound: the long text pushes the default width right up to the
  // limit and no further.
  EXPECT_EQ(wide->getDefaultWidth(), FXKMessageBox::kMaxNaturalWidth);
  // The text wraps to the width it is given.
  EXPECT_GT(wide->textView()->getHeightForWidth(400), wide->textView()->getHeightForWidth(4000));
  delete wide;

  FXKMessageBox* buttons = createMessageBox(mainWindow(), MSG_ERROR, u"Short.", FXWString(), 0x1FD);
  buttons->create();
  const FXint row = buttons->buttonBar()->getDefaultWidth();
  // Makes sure that the button row with its 20 pixels really passes the text limit. Otherwise the
  // next check could not show that the limit holds for text but gives way to buttons.
  EXPECT_GT(row + 20, FXKMessageBox::kMaxNaturalWidth);
  EXPECT_EQ(buttons->getDefaultWidth(), row + 20);
  delete buttons;

  FXKMessageBox* small = createMessageBox(mainWindow(), MSG_CONFIRMATION, u"Go on?");
  small->create();
  EXPECT_LT(small->getDefaultWidth(), FXKMessageBox::kMaxNaturalWidth);
  ButtonRow yesNo = readRow(small->buttonBar());
  // No style was passed for this box, so Yes and No come from the confirmation type itself.
  EXPECT_EQ(yesNo.labels, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_TRUE(small->buttonBar()->childAtIndex(0)->isDefault());
  delete small;
}

TEST_F(MessageBoxWindow, WrappedTextAndButtonsFitInTheBox) {
  FXWString text;
  for (int i = 0; i < 12; ++i) text.append(FXWString(u"The archive would lie on the partition being imaged. "));
  // Where things lie, in the box's own coordinates.
  struct Placement {
    // The zeros matter when the driver gives up early: 0 <= 0 would satisfy both position checks,
    // but textNeeds must exceed 60, so an unfilled record still fails.
    FXint boxHeight = 0, textNeeds = 0, textBottom = 0, rowTop = 0, rowBottom = 0;
  } seen;
  auto ask = [&] { showMessage(mainWindow(), MSG_CONFIRMATION, text, u"Long question", mb::kYes | mb::kNo); };
  driveModal(ask, [&] {
    unsigned long id = waitForWindow("Long question");
    ASSERT_NE(id, 0u);
    onGui([&] {
      auto* box = dynamic_cast<FXKMessageBox*>(app()->getModalWindow());
      ASSERT_NE(box, nullptr);
      FXKTextView* view = box->textView();
      FXWindow* row = box->buttonBar();
      // Takes the horizontal results, which the test does not use; translateCoordinatesTo() needs
      // somewhere to put them.
      FXint x = 0;
      seen.boxHeight = box->getHeight();
      seen.textNeeds = view->getContentHeight();
      // Translates the point just below the view, (0, height), into the box. Text view and row may
      // have different parents, so their own y positions could not be compared directly.
      view->translateCoordinatesTo(x, seen.textBottom, box, 0, view->getHeight());
      row->translateCoordinatesTo(x, seen.rowTop, box, 0, 0);
      row->translateCoordinatesTo(x, seen.rowBottom, box, 0, row->getHeight());
    });
    shoot("message_box_long", id);
    pressKeys(id, "Return");
  });
  EXPECT_GT(seen.textNeeds, 5 * 12) << "the text wraps to several lines";
  EXPECT_LE(seen.textBottom, seen.rowTop) << "the buttons lie over the text";
  EXPECT_LE(seen.rowBottom, seen.boxHeight) << "the buttons lie outside the box";
}

// A dialog whose Cancel can be refused.
class StubbornDialog : public FXKDialog {
 public:
  // mayCancel is fixed for the life of the dialog; canCancel() returns it each time it is asked.
  StubbornDialog(FXWindow* owner, bool mayCancel) : FXKDialog(owner, u"Drive in use"), mayCancel_(mayCancel) {
    // The label belongs to its parent window in FOX and is deleted with the dialog, so no pointer
    // is kept.
    new FXLabel(this, "The drive is in use.");
  }
  bool canCancel() override { return mayCancel_; }
  void onRetry() override { ++retries; }
  // Counts the onRetry() calls. The test expects exactly 1, so a retry handled twice would show up
  // as well.
  int retries = 0;

 private:
  bool mayCancel_;
};

TEST_F(MessageBoxWindow, ButtonDialogOrderFocusAndRefusedCancel) {
  StubbornDialog dialog(mainWindow(), false);
  dialog.addButtons(dlg::kRetry | dlg::kDismount | dlg::kReboot | dlg::kCancel, false);
  FXuint result = 99;
  ButtonRow row;
  bool rebootFocused = false;
  bool openAfterCancel = false;
  driveModal([&] { result = dialog.execute(PLACEMENT_SCREEN); }, [&] {
    unsigned long id = waitForWindow("Drive in use");
    ASSERT_NE(id, 0u);
    onGui([&] {
      // The buttons were added after the label, which makes their row the last child of the
      // dialog.
      row = readRow(dynamic_cast<FXComposite*>(dialog.getLast()));
      // Each FOX window knows just its own focused child, so the chain is followed down from the
      // dialog to the innermost window, which is the one that receives the keys.
      FXWindow* focus = &dialog;
      while (focus->getFocus() != nullptr) focus = focus->getFocus();
      rebootFocused = focus == dialog.rebootButton();
    });
    shoot("button_dialog", id);
    // Three ways to cancel follow: the window manager's close, Escape, and the Cancel button's own
    // command. canCancel() answers false, so the dialog has to survive them all.
    stvtest::send_wm_delete(id);
    pressKeys(id, "Escape");
    onGui([&] {
      FXButton* cancel = dialog.cancelButton();
      // Sends the button's target the message a click would send, without depending on the mouse.
      cancel->getTarget()->handle(cancel, FXSEL(SEL_COMMAND, cancel->getSelector()), nullptr);
    });
    settle();
    // Read before the Retry command below, which ends execute(); afterwards the dialog would be
    // closed for a legitimate reason.
    onGui([&] { openAfterCancel = dialog.shown() != 0; });
    // Retry answers 32 after onRetry.
    onGui([&] { dialog.handle(&dialog, FXSEL(SEL_COMMAND, FXKDialog::ID_RETRY), nullptr); });
  });
  EXPECT_EQ(row.labels, (std::vector<std::string>{"Retry", "Dismount", "Reboot", "Cancel"}));
  EXPECT_TRUE(rebootFocused);
  EXPECT_TRUE(openAfterCancel);
  EXPECT_EQ(result, dlg::kResultRetry);
  EXPECT_EQ(dialog.retries, 1);
}

class PendingWindow : public WindowTest {};

TEST_F(PendingWindow, WorkerSettersAndClosingRules) {
  FXKPendingDialog dialog(mainWindow(), u"Commit Pending Operations", DECOR_TITLE | DECOR_BORDER);
  dialog.create();
  dialog.show(PLACEMENT_SCREEN);
  std::atomic<bool> workerDone{false};
  auto worker = [&] {
    dialog.setTotalRange(10000);
    dialog.setProgressRange(10000);
    // Each of the five branches runs 2000 times from the worker. The last total progress is set at
    // i = 9996 and the last status text at i = 9997.
    for (FXuint i = 0; i < 10000; ++i) {
      switch (i % 5) {
        case 0: dialog.setProgress(i); break;
        case 1: dialog.setTotalProgress(i); break;
        case 2: dialog.setStatusText(FXWString(u"Step ").append(FXWString::fromUtf8(std::to_string(i)))); break;
        case 3: dialog.setText(u"<b>Copying</b> partition"); break;
        default: dialog.showProgressPanel(); break;
      }
    }
    dialog.showCheckingPanel();
    workerDone = true;
  };
  std::string status;
  FXint panel = -1;
  bool shownAfterClose = false;
  driveWorker(worker, [&] {
    // Waits for the worker's last call, so the label, panel and totals read below are final values
    // and not a moment in the middle of the loop.
    waitUntil([&] { return workerDone.load(); });
    unsigned long id = waitForWindow("Commit Pending Operations");
    ASSERT_NE(id, 0u);
    stvtest::send_wm_delete(id);
    pressKeys(id, "Escape");
    settle();
    onGui([&] {
      shownAfterClose = dialog.shown() != 0;
      status = dialog.statusLabel()->getText().text();
      panel = dialog.panelSwitcher()->getCurrent();
    });
    shoot("pending_checking", id);
  });
  EXPECT_TRUE(workerDone);
  EXPECT_TRUE(shownAfterClose);
  // The loop's last status was "Step 9997", so this text shows that a later panel call has
  // replaced it.
  EXPECT_EQ(status, "Current operation progress:");
  EXPECT_EQ(panel, FXKPendingDialog::PANEL_CHECKING);
  // 9996 is the highest i below 10000 with i % 5 == 1, so the last of the worker's totals arrived
  // and none came after it out of order.
  EXPECT_EQ(dialog.getTotalProgress(), 9996u);
  EXPECT_EQ(dialog.cancelButton(), nullptr);  // no close box, no Cancel
  // Removes the native window while the C++ object stays alive, so its getters can still be used
  // below.
  dialog.destroy();
  // After the native window is gone a setter changes nothing.
  driveWhileLooping([&] { dialog.setProgressRange(5); });
  EXPECT_EQ(dialog.getProgressRange(), 10000u);
}

TEST_F(PendingWindow, SimpleProgressTakesTheMouseAndIgnoresEscape) {
  // A counter behind a button of the main window.
  static int clicks = 0;
  // A class inside a function cannot use the function's automatic variables, which is why clicks
  // is static.
  class Counter : public FXObject {
   public:
    long handle(FXObject*, FXSelector sel, void*) override {
      if (FXSELTYPE(sel) == SEL_COMMAND) ++clicks;
      return 1;
    }
  } counter;
  auto* button = new FXButton(mainWindow(), "Count", nullptr, &counter, 1,
                              fxOptions(BUTTON_NORMAL, LAYOUT_FIX_X, LAYOUT_FIX_Y, LAYOUT_FIX_WIDTH, LAYOUT_FIX_HEIGHT),
                              10, 10, 100, 40);
  // The main window exists already, so a child added now needs its own create(). The layout and
  // pending events are then worked off to put the button in place before it is clicked.
  button->create();
  mainWindow()->recalc();
  app()->runWhileEvents();
  FXKSimpleProgressDialog progress(mainWindow(), u"Processing, please wait...", DECOR_TITLE | DECOR_BORDER, 0, 0, 250);
  progress.create();
  progress.show(PLACEMENT_SCREEN);
  bool shownAfterEscape = false;
  // This and the flags around it start at values that fail the checks, so a driver that stops
  // early cannot pass by accident.
  int clicksWhileUp = -1;
  bool pressReachedButton = false;
  bool pressWhileUp = true;
  driveWhileLooping([&] {
    unsigned long id = waitForWindow("Processing, please wait...");
    ASSERT_NE(id, 0u);
    clickOn(button);
    pressKeys(id, "Escape");
    settle();
    onGui([&] {
      clicksWhileUp = clicks;
      // A press that got through would give the button the focus even if no command followed, so
      // this catches more than the click count alone.
      pressWhileUp = mainWindow()->getFocus() == button;
      shownAfterEscape = progress.shown() != 0;
      progress.hide();
    });
    clickOn(button);
    // The click arrives through the X server some time after clickOn(), so the focus is polled
    // rather than read once.
    pressReachedButton = waitOnGui([&] { return mainWindow()->getFocus() == button; });
  });
  EXPECT_EQ(clicksWhileUp, 0);
  EXPECT_FALSE(pressWhileUp);
  EXPECT_TRUE(shownAfterEscape);
  // Once the dialog is hidden the mouse is free again: the press reaches
  // the button, which takes the focus.
  EXPECT_TRUE(pressReachedButton);
  // The button holds a pointer to counter, a local of this test, and its parent outlives the test.
  // It has to go before counter does.
  delete button;
}

TEST_F(PendingWindow, ProgressDialogWithoutBar) {
  FXKProgressDialog plain(mainWindow(), u"No bar", DECOR_TITLE | DECOR_BORDER | PROGRESSDIALOG_NOBAR, 0, 0, 350);
  EXPECT_EQ(plain.bar(), nullptr);
  EXPECT_EQ(std::string(plain.textLabel()->getText().text()), " ");
  plain.create();
  std::thread worker([&] { plain.setProgress(5); });  // no bar: returns at once
  // No event loop runs while this thread waits in join(), so a setter that waited for the GUI
  // thread would hang here.
  worker.join();
  // The flag passed in the constructor must not remain among the decorations.
  EXPECT_EQ(plain.getDecorations() & PROGRESSDIALOG_NOBAR, 0u);
}

class FinishWindow : public WindowTest {};

// The programs show their reports at the wizard's size; a report of a few
// sentences must show whole, beside the whole banner.
TEST_F(FinishWindow, LongReportAtTheWizardsSizeShowsWholeBesideTheWholeBanner) {
  std::u16string report;
  for (int i = 0; i < 6; ++i)
    report += u"You have successfully assigned temporary drive letters to the selected partitions. ";
  report += u"\n\nPress <b>Exit</b> to close the program.";
  FXKFinishDialog dialog(mainWindow(), u"Report", FXWString(report.c_str()));
  dialog.resize(600, 440);
  // Starts as true so that the check fails if no text view is found below.
  bool scrollBar = true;
  FXint bannerWidth = 0, pictureWidth = 0, viewBottom = 0, buttonTop = 0;
  driveModal([&] { dialog.execute(PLACEMENT_SCREEN); }, [&] {
    const unsigned long id = waitForWindow("Report");
    ASSERT_NE(id, 0u);
    onGui([&] {
      FXVerticalFrame* column = dialog.bannerColumn();
      // Compares the width the layout gave the column with the width its picture asks for; a
      // smaller column would cut the picture.
      bannerWidth = column->getWidth();
      pictureWidth = column->getFirst()->getDefaultWidth();
      // The column's next sibling holds the text view among its children, so the search goes
      // through that sibling.
      for (FXWindow* w = column->getNext()->getFirst(); w != nullptr; w = w->getNext())
        if (auto* view = dynamic_cast<FXKTextView*>(w)) {
          scrollBar = view->verticalScrollBar()->shown() != 0;
          viewBottom = view->getY() + view->getHeight();
        }
      buttonTop = dialog.buttonRow()->getY();
    });
    shoot("finish_dialog_long_report", id);
    stvtest::send_wm_delete(id);
  });
  EXPECT_FALSE(scrollBar) << "the report is cut behind a scroll bar";
  EXPECT_GE(bannerWidth, pictureWidth) << "the banner is squeezed";
  EXPECT_LE(viewBottom, buttonTop);
}

TEST_F(FinishWindow, ExitAnswersOneCloseZeroAndTheBannerTakesItsColour) {
  // Two rounds with a fresh dialog each: the Exit button must answer 1 and the window manager's
  // close 0.
  for (bool viaExit : {true, false}) {
    FXKFinishDialog dialog(mainWindow(), u"Operation finished", u"<b>Image created.</b>\nThe archive is ready.");
    dialog.setBannerColor(FXRGB(0x00, 0x33, 0x99));
    FXuint result = 99;
    std::string text;
    size_t lines = 0;
    bool scrollBar = true;
    bool exitAtLowerRight = false;
    unsigned long banner = 0;
    driveModal([&] { result = dialog.execute(PLACEMENT_SCREEN); }, [&] {
      unsigned long id = waitForWindow("Operation finished");
      ASSERT_NE(id, 0u);
      FXint px = 0, py = 0;
      FXWindow* exitButton = nullptr;
      onGui([&] {
        FXWindow* exit = dialog.buttonRow()->getFirst();
        auto* button = dynamic_cast<FXButton*>(exit);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(std::string(button->getText().text()), "Exit");
        FXint ex = 0, ey = 0;
        exit->translateCoordinatesTo(ex, ey, &dialog, 0, 0);
        // Allows for margins and borders. In a dialog 600 wide and 440 high, the button's right
        // edge must reach at least 584 and its lower edge at least 428.
        exitAtLowerRight = ex + exit->getWidth() + 10 + 4 >= dialog.getWidth() - 2 &&
                           ey + exit->getHeight() + 10 >= dialog.getHeight() - 2;
        exitButton = exit;
        FXVerticalFrame* column = dialog.bannerColumn();
        // Picks a point 2 pixels in from the left and 3 up from the bottom of the banner column,
        // in root window coordinates, because pixel_at() reads the screen.
        column->translateCoordinatesTo(px, py, app()->getRootWindow(), 2, column->getHeight() - 3);
        for (FXWindow* w = dialog.bannerColumn()->getNext()->getFirst(); w != nullptr; w = w->getNext()) {
          if (auto* view = dynamic_cast<FXKTextView*>(w)) {
            // The plain text comes without the <b> tags but keeps the line break, as the expected
            // string below shows.
            text = view->plainText().toUtf8();
            // The whole text is on screen: two lines, no scroll bar.
            lines = view->lines().size();
            scrollBar = view->verticalScrollBar()->shown() != 0;
          }
        }
      });
      // Sampled while the dialog is still up; after the click or the close request below, the
      // point may show something else.
      banner = stvtest::pixel_at(px, py);
      shoot(viaExit ? "finish_dialog" : "finish_dialog_closing", id);
      if (viaExit) {
        clickOn(exitButton);
      } else {
        stvtest::send_wm_delete(id);
      }
    });
    EXPECT_EQ(result, viaExit ? 1u : 0u) << (viaExit ? "Exit" : "window manager");
    EXPECT_EQ(text, "Image created.\nThe archive is ready.");
    EXPECT_EQ(lines, 2u);
    EXPECT_FALSE(scrollBar);
    EXPECT_TRUE(exitAtLowerRight);
    EXPECT_EQ(banner, 0x003399u);
  }
}

}  // namespace
