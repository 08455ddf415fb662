// explore_progress.h --- the progress window shown while drives are attached or detached
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

class FXKSimpleProgressDialog;
class FXKTallowinWizard;

// The program's progress window while it attaches or detaches drives; null
// at any other time.
extern FXKSimpleProgressDialog* exploreProgressDialog;

// What the window shows after `done` of `total` drives: while drives remain,
// the line of the next one and the share done; at the end, 100 and hidden.
struct ExploreProgressStep {
  FXWString text;  // empty at the end
  uint32_t percent = 100;
  bool finished = true;
};
ExploreProgressStep exploreProgressStep(bool unplugging, uint32_t done, uint32_t total);

// Applies that step to exploreProgressDialog (centred on the screen while
// drives remain) and lets the toolkit process pending events; nothing
// without the window.
void setProgressText(FXKTallowinWizard* wizard, bool unplugging, uint32_t done, uint32_t total);
