// time_left.h --- the pending-operation dialog's estimate of the time left
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

// The label text for an estimate in seconds: more than a day, hours and
// minutes, minutes and seconds, seconds, or empty for 0 and less.
FXWString timeLeftText(double estimate);

// Decides when the label changes: a falling estimate shows at once, a rising
// one at most every 10 seconds; the first refresh comes 2 seconds after the
// start.
class TimeLeftEstimator {
 public:
  explicit TimeLeftEstimator(int32_t startTime) : start_(startTime), lastUpdate_(startTime - 9) {}

  // `done` and `total` are the bar's position and total before the new
  // position is applied; `now` is the calendar time in seconds. True, with
  // the new text, when the label is to change.
  bool update(uint32_t done, uint32_t total, int32_t now, FXWString& text);

 private:
  int32_t start_;
  int32_t lastUpdate_;
  double lastEstimate_ = 0;
};
