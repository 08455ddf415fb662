// size_spinner.cpp --- FXKSizeSpinner
#include "ui/widgets/size_spinner.h"

using namespace FX;

namespace {

// Supplies the range that the base spinner's clamp and arrow limits use: 65536 up to the 64-bit
// maximum, or the stored pair while SPIN_RANGE is set.
constexpr int64_t kSmallestSize = 65536;

}  // namespace

FXIMPLEMENT(FXKSizeSpinner, FXKSpinner, nullptr, 0)

FXKSizeSpinner::FXKSizeSpinner(FXComposite* parent, FXint columns, FXObject* target, FXSelector selector,
                               FXuint options, FXint x, FXint y, FXint w, FXint h, FXint padLeft, FXint padRight,
                               FXint padTop, FXint padBottom)
    : FXKSpinner(parent, columns, target, selector, options, x, y, w, h, padLeft, padRight, padTop, padBottom) {}

int64_t FXKSizeSpinner::getMinimum() { return (options & SPIN_RANGE) ? minimum_ : kSmallestSize; }

int64_t FXKSizeSpinner::getMaximum() { return (options & SPIN_RANGE) ? maximum_ : INT64_MAX; }

// The current value is not clamped again here; the new range takes effect at the next setValue()
// or update().
void FXKSizeSpinner::setRange(int64_t minimum, int64_t maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}
