// One application per test process under a private Xvfb, and helpers to drive it from another thread.
#pragma once

#include <fx.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "ui/app/korvane_app.h"

namespace stvtest {

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void TearDown() override;

  static FXKorvaneApp* app();
  static FX::FXMainWindow* mainWindow();

  // Runs the GUI loop on this thread while `driver` runs on another; returns
  // when the driver is done (the driver must end any modal loop it starts).
  static void driveWhileLooping(const std::function<void()>& driver);

  // From a driver thread: runs `work` on the GUI thread and waits for it.
  static void onGui(const std::function<void()>& work) { app()->callOnGuiThread(work); }

  // From a driver thread: the X id of the top-level window titled `title`,
  // waiting for it to be mapped (0 after 10 s).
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
