// One application per test process under a private Xvfb, and helpers to drive it from another thread.
#pragma once

#include <fx.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/ui/gui_drive.h"
#include "ui/app/korvane_app.h"

namespace stvtest {

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void TearDown() override;

  static FXKorvaneApp* app();
  static FX::FXMainWindow* mainWindow();

  // Runs the GUI loop on this thread while `driver` runs on another; returns
  // when the driver is done (the driver must end any modal loop it starts;
  // one it leaves running fails the case and is closed, see drive_gui).
  static void driveWhileLooping(const std::function<void()>& driver) { drive_gui(*app(), driver); }
  // Runs `modal` (a dialog's execute, say) on this thread while `driver`
  // drives it from another.
  static void driveModal(const std::function<void()>& modal, const std::function<void()>& driver) {
    drive_gui(*app(), driver, modal, WorkOn::kGuiThread);
  }
  // Runs `worker` (which shows a box through the GUI thread, say) on a
  // thread of its own while this thread runs the GUI loop and `driver`
  // drives what it shows.
  static void driveWorker(const std::function<void()>& worker, const std::function<void()>& driver) {
    drive_gui(*app(), driver, worker, WorkOn::kWorker);
  }

  // From a driver thread: runs `work` on the GUI thread and waits for it.
  static void onGui(const std::function<void()>& work) { app()->callOnGuiThread(work); }

  // From a driver thread: asks `ready` again and again until it answers true
  // while the GUI thread, the work it drives or a program it started works
  // (see stvtest::wait_while_working); answers its last answer. Windows,
  // pointer moves and repaints arrive when the X server and the GUI thread
  // get to them, which on a loaded machine can take far longer than any
  // fixed pause.
  static bool waitUntil(const std::function<bool()>& ready);
  // The same with `ready` asked on the GUI thread.
  static bool waitOnGui(const std::function<bool()>& ready);

  // From a driver thread: returns once the GUI thread has handled every
  // event the X server had for this process (they come in order on its one
  // connection; a ping to its main window answers after them) and the screen
  // holds still, what they asked for laid out and drawn. False when it kept
  // changing.
  static bool settle();
  // From a driver thread: the pixels of `widget` on screen once they hold
  // still (empty when they kept changing).
  static std::vector<unsigned long> settledPixels(FX::FXWindow* widget);
  // From a driver thread: lets the toolkit's double-click time run out, so
  // that the next click counts on its own, not as the second of a pair.
  static void outlastDoubleClick();

  // From a driver thread: the X id of the top-level window titled `title`,
  // waiting for it to be mapped as waitUntil does (0 if it was not).
  static unsigned long waitForWindow(const std::string& title);

  // From a driver thread: clicks `button` in the middle of `window` (a
  // toolkit window of this process) with xdotool.
  static void clickOn(FX::FXWindow* window, int button = 1);

  // From a driver thread: gives `window` the keyboard focus and types `keys` (xdotool names).
  static void pressKeys(unsigned long window, const std::string& keys);

  // Saves a screenshot under the build tree's screenshots folder and answers its path.
  static std::string shoot(const std::string& name, unsigned long window = 0);

  static TempDir* scratch();
};

}  // namespace stvtest
