// gui_drive.cpp --- the GUI loop on this thread, a driver and the work it drives on others
#include "tests/ui/gui_drive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "tests/support/wait.h"

namespace stvtest {
namespace {

// Runs `part`; an exception fails the case with its text (thrown out of a
// thread it would end the program).
void guarded(const char* part, const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    ADD_FAILURE() << part << " stopped: " << e.what();
  }
}

// Closes the innermost modal window as its Cancel would (GUI thread).
void closeModalWindow(FX::FXApp& app) {
  if (FX::FXWindow* window = app.getModalWindow()) {
    window->hide();
    app.stopModal(window, 0);
  }
}

}  // namespace

void drive_gui(FXKorvaneApp& app, const std::function<void()>& driver, const std::function<void()>& work,
               WorkOn where, std::chrono::milliseconds grace) {
  app.flush(true);
  const bool onWorker = work && where == WorkOn::kWorker;
  std::atomic<bool> workEnded{!work};
  // Counted down on the GUI thread by the threads as they end: a thread's
  // end reaches the loop as an event, so the loop stops when it comes.
  int running = onWorker ? 2 : 1;
  FX::FXuint allEnded = 0;
  auto ended = [&] {
    if (--running == 0) allEnded = 1;
  };
  std::thread worker;
  if (onWorker)
    worker = std::thread([&] {
      guarded("the work", work);
      workEnded = true;
      app.callOnGuiThread(ended);
    });
  std::thread driving([&] {
    guarded("the driver", driver);
    if (!wait_until([&] { return workEnded.load(); }, grace)) {
      ADD_FAILURE() << "the driver has ended, but what it drove is still running after " << grace.count()
                    << " ms: its windows are closed";
      const bool closed = wait_until(
          [&] {
            app.callOnGuiThread([&] { closeModalWindow(app); });
            return workEnded.load();
          },
          grace, std::chrono::milliseconds(500));
      if (!closed) {
        std::fprintf(stderr, "drive_gui: the work did not end with its windows closed; the test program ends\n");
        std::exit(1);
      }
    }
    app.callOnGuiThread(ended);
  });
  if (work && !onWorker) {
    guarded("the work", work);
    workEnded = true;
  }
  app.runUntil(allEnded);
  driving.join();
  if (worker.joinable()) worker.join();
  app.flush(true);
}

}  // namespace stvtest
