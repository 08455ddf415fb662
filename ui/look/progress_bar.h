// progress_bar.h --- FXKProgressBar: a progress bar drawn by the look, which may repaint less on change
//
// The toolkit's setProgress is not virtual: callers that want the look's
// repaint use this class's own setter (the value messages reach it too).
#pragma once

#include <fx.h>

class FXKProgressBar : public FX::FXProgressBar {
  FXDECLARE(FXKProgressBar)

 public:
  FXKProgressBar(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
                 FX::FXuint options = FX::PROGRESSBAR_NORMAL, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0,
                 FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD, FX::FXint padRight = FX::DEFAULT_PAD,
                 FX::FXint padTop = FX::DEFAULT_PAD, FX::FXint padBottom = FX::DEFAULT_PAD);

  // Clamps to the total; when the value changes the look is told first and
  // the toolkit repaints only when the look does not answer.
  void setProgress(FX::FXuint value);
  // For the look: takes the value without any repaint.
  void storeProgress(FX::FXuint value) { progress = value; }

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  long onCmdSetValue(FX::FXObject*, FX::FXSelector, void*);
  long onCmdSetIntValue(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKProgressBar() = default;
};
