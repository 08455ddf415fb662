// Driving the toolkit of this process from a test: the GUI loop runs on the
// calling thread while a driver thread acts as the user, and neither side
// can leave the other waiting for good.
#pragma once

#include <chrono>
#include <functional>

#include "ui/app/korvane_app.h"

namespace stvtest {

// How long the work may go on once its driver has ended (the driver has
// pressed its last key), and how long closing its windows by force may take.
inline constexpr std::chrono::seconds kDriveGrace{30};

// Where drive_gui runs the work it drives.
enum class WorkOn {
  kGuiThread,  // the calling thread, e.g. a dialog's execute
  kWorker,     // a thread of its own, e.g. an engine question a worker asks
};

// Runs `work` (when given) and, on a thread of its own, `driver`, while the
// calling thread (the GUI thread) runs `app`'s loop, and returns once both
// have ended. Before the driver starts and before this returns, the X
// server has handled every request this process made: a window closed
// before is no longer listed, so that a wait for a window of the same title
// never takes the old one.
//
// The driver may give up (a failed ASSERT, an exception: the case fails with
// its message); when `work` has not ended kDriveGrace after the driver, the
// case fails and the windows it waits on are closed: every modal loop is
// stopped (`grace` in place of kDriveGrace). A worker never waits for a GUI
// loop that no longer runs: the loop runs until the work has ended. Work
// that does not end even then ends the test program with a message, never a
// hang.
void drive_gui(FXKorvaneApp& app, const std::function<void()>& driver, const std::function<void()>& work = {},
               WorkOn where = WorkOn::kWorker, std::chrono::milliseconds grace = kDriveGrace);

}  // namespace stvtest
