// da_pending_dialog.h --- FXKDaPendingDialog: the commit's pending dialog with its cancel question and timed bar
//
// Cancel asks first; only a Yes raises the engine's cancel flag. While the
// archive is written to a CD recorder the engine reports nothing, so the
// current bar then moves with the time against the recording's expected
// duration; the clock stands still while a media question is open.
#pragma once

#include <atomic>
#include <cstdint>

#include "ui/dialogs/pending_dialog.h"

class FXKMessageBox;

class FXKDaPendingDialog : public FXKPendingDialog {
  FXDECLARE(FXKDaPendingDialog)

 public:
  enum {
    ID_ANSWER = FX::FXDialogBox::ID_LAST,  // the cancel question's answer
    ID_TIMER,                              // the timed bar's tick
    ID_START_TIMER,                        // start the timed bar
    ID_LAST
  };

  FXKDaPendingDialog(FX::FXWindow* owner, const FXWString& title, FX::FXuint options, FX::FXint x = 0,
                     FX::FXint y = 0, FX::FXint width = 0, FX::FXint height = 0, FX::FXint padLeft = 10,
                     FX::FXint padRight = 10, FX::FXint padTop = 10, FX::FXint padBottom = 10,
                     FX::FXint hSpacing = 4, FX::FXint vSpacing = 4);
  ~FXKDaPendingDialog() override;

  // Raises the engine's cancel flag, lets the application disable Cancel
  // and marks the dialog cancelled (GUI thread).
  virtual void requestCancel();
  // The media question's pause of the timed bar (any thread).
  void pauseTimer();
  void resumeTimer();
  // Hides the cancel question and ends its modality (GUI thread).
  void hideQuestion();

  long onCmdCancel(FX::FXObject*, FX::FXSelector, void*);
  long onCmdAnswer(FX::FXObject*, FX::FXSelector, void*);
  long onCmdStartTimer(FX::FXObject*, FX::FXSelector, void*);
  long onTimer(FX::FXObject*, FX::FXSelector, void*);

  FXKMessageBox* cancelQuestion = nullptr;

 protected:
  FXKDaPendingDialog() = default;
  // Milliseconds of a clock that never goes back; a test may stand in.
  virtual uint64_t clockMs() const;

 private:
  std::atomic<uint64_t> timerStart_{0};
  std::atomic<uint64_t> pauseStart_{0};
  std::atomic<bool> paused_{false};
  uint32_t timerBase_ = 0;
  bool timerArmed_ = false;
};

// The positions of the timed bar after `elapsed` of `range` milliseconds:
// false (nothing moves) when `range` has passed. The total bar starts at
// `base` and gains the current entry's `weight` over the range.
bool timedProgress(uint64_t elapsed, uint32_t range, uint32_t base, uint32_t weight, uint32_t& current,
                   uint32_t& total);
