// time_left.cpp --- time-left texts and their refresh rule
#include "ui/dialogs/time_left.h"

// Notes: the minutes of the minute branch and the seconds of the second
// branch are not wrapped at 60: exactly an hour shows "60 min 0 sec" and
// exactly a minute "60 sec", never "0 min 0 sec" or "0 sec".

#include <cmath>

#include "library/message_format.h"
#include "ui/app/ui_texts.h"

FXWString timeLeftText(double estimate) {
  FXWString text;
  if (estimate <= 0) return text;
  const auto s = static_cast<int64_t>(std::floor(estimate));
  if (estimate > 86400) return uiText(UiText::TimeLeftOverDay);
  if (estimate > 3600) {
    return formatMessage2(text, uiText(UiText::TimeLeftHours), FXFormattable(s / 3600),
                          FXFormattable((s / 60) % 60));
  }
  if (estimate > 60) {
    return formatMessage2(text, uiText(UiText::TimeLeftMinutes), FXFormattable(s / 60),
                          FXFormattable(s % 60));
  }
  return formatMessage2(text, uiText(UiText::TimeLeftSeconds), FXFormattable(s), FXFormattable(int32_t{0}));
}

bool TimeLeftEstimator::update(uint32_t done, uint32_t total, int32_t now, FXWString& text) {
  if (done == 0 || done >= total) return false;
  const double elapsed = static_cast<double>(now) - start_;
  const double estimate = static_cast<double>(total - done) / done * elapsed;
  if (!(estimate < lastEstimate_) && !(now - lastUpdate_ > 10)) return false;
  text = timeLeftText(estimate);
  lastUpdate_ = now;
  lastEstimate_ = estimate;
  return true;
}
