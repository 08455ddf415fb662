// The disk stand-in's writes to one drive and its flushes of it, in order,
// and flushes failed on cue. The settings are the drive's from the next
// start of the library (set it up before the session); the real flush still
// runs each time. Header-only; the test links the disk stand-in.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/fryzo/fryzo_control.h"

namespace stvtest {

class DriveFlushes {
 public:
  // Every flush of the drive fails with errno `error` (0: none fails).
  explicit DriveFlushes(std::string drivePath, int error = 0) : path_(std::move(drivePath)) {
    state_->error = error;
    fryzo::DriveSettings settings;
    settings.fail_write = [state = state_](uint64_t, uint64_t) {
      state->note('w');
      return false;
    };
    settings.fail_flush = [state = state_] {
      state->note('f');
      std::lock_guard<std::mutex> hold(state->lock);
      return state->error;
    };
    fryzo::set_drive(path_, settings);
  }
  ~DriveFlushes() { fryzo::set_drive(path_, {}); }
  DriveFlushes(const DriveFlushes&) = delete;
  DriveFlushes& operator=(const DriveFlushes&) = delete;

  // 'w' for each run of writes, 'f' for each flush: "wf" is writes and
  // then one flush after the last of them.
  std::string events() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->events;
  }

 private:
  // Shared with the library's copy of the settings, which may outlive this object.
  struct State {
    void note(char event) {
      std::lock_guard<std::mutex> hold(lock);
      if (event == 'f' || events.empty() || events.back() != 'w') events += event;
    }
    std::mutex lock;
    std::string events;
    int error = 0;
  };
  std::string path_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace stvtest
