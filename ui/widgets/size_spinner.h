// size_spinner.h --- FXKSizeSpinner: a size entry of 64 KB and up, or of an explicit range
#pragma once

#include "ui/widgets/spinner.h"

class FXKSizeSpinner : public FXKSpinner {
  FXDECLARE(FXKSizeSpinner)

 public:
  FXKSizeSpinner(FX::FXComposite* parent, FX::FXint columns, FX::FXObject* target = nullptr,
                 FX::FXSelector selector = 0, FX::FXuint options = FX::FRAME_SUNKEN | FX::FRAME_THICK | SPIN_SIZE,
                 FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0,
                 FX::FXint padLeft = FX::DEFAULT_PAD, FX::FXint padRight = FX::DEFAULT_PAD,
                 FX::FXint padTop = FX::DEFAULT_PAD, FX::FXint padBottom = FX::DEFAULT_PAD);

  // 64 KB, or the explicit minimum with SPIN_RANGE.
  int64_t getMinimum() override;
  // The largest value, or the explicit maximum with SPIN_RANGE.
  int64_t getMaximum() override;
  // The explicit range, used with SPIN_RANGE.
  void setRange(int64_t minimum, int64_t maximum);

 protected:
  FXKSizeSpinner() = default;

 private:
  int64_t minimum_ = 0;
  int64_t maximum_ = 0;
};
