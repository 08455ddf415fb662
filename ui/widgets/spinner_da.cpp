// spinner_da.cpp --- FXKSpinnerDA and its two position variants
//
// Notes:
// - The engine answers sectors as unsigned 32-bit values; they are widened
//   before any difference or product, so a region past 2^31 sectors keeps
//   its sizes.
// - The position variants do not clamp to their minimum: a typed smaller
//   value still goes to the engine, whose constraints win.
#include "ui/widgets/spinner_da.h"

#include <algorithm>

#include "engine/command/session.h"
#include "library/fxwstring_fox.h"

using namespace FX;

namespace {

constexpr uint8_t kSetStart = 56;
constexpr uint8_t kSetSize = 70;
constexpr uint8_t kIsPrimary = 68;
constexpr uint8_t kRegionStart = 159;
constexpr uint8_t kRegionLength = 161;
constexpr uint8_t kNewStart = 166;
constexpr uint8_t kNewSize = 167;
constexpr uint8_t kEditValid = 173;
constexpr uint8_t kHighestHead = 192;
constexpr uint8_t kSectorsPerTrack = 193;
constexpr uint8_t kLargestSize = 194;
constexpr uint8_t kSmallestSizeQuery = 195;
constexpr uint8_t kBytesPerSector = 207;

}  // namespace

FXIMPLEMENT(FXKSpinnerDA, FXKSpinner, nullptr, 0)

FXKSpinnerDA::FXKSpinnerDA(FXComposite* parent, FXint columns, uint8_t command, uint8_t query, FXObject* target,
                           FXSelector selector, FXuint options, FXint x, FXint y, FXint w, FXint h, FXint padLeft,
                           FXint padRight, FXint padTop, FXint padBottom)
    : FXKSpinner(parent, columns, target, selector, options, x, y, w, h, padLeft, padRight, padTop, padBottom),
      command_(command),
      query_(query) {}

void FXKSpinnerDA::create() {
  FXKSpinner::create();
  if (command_ == 0) disable();
}

int64_t FXKSpinnerDA::query(uint8_t code) { return static_cast<uint32_t>(engineQuery(code)); }

int64_t FXKSpinnerDA::bytesPerSector() {
  const int64_t bytes = query(kBytesPerSector);
  return bytes > 0 ? bytes : 512;
}

int64_t FXKSpinnerDA::toShown(int64_t sectors) const {
  return (options & SPIN_SIZE) ? sectors * bytesPerSector() : sectors;
}

int64_t FXKSpinnerDA::cylinderBytes() const {
  return (query(kHighestHead) + 1) * query(kSectorsPerTrack) * bytesPerSector();
}

int64_t FXKSpinnerDA::getValue() { return toShown(query(query_)); }

void FXKSpinnerDA::setValue(int64_t value) {
  storeValue((options & SPIN_SIZE) ? value / bytesPerSector() : value);
}

int64_t FXKSpinnerDA::getMinimum() { return command_ == kSetSize ? toShown(query(kSmallestSizeQuery)) : 0; }

int64_t FXKSpinnerDA::getMaximum() { return command_ == kSetSize ? toShown(query(kLargestSize)) : 0x7FFFFFFF; }

int64_t FXKSpinnerDA::getRawValue() { return query(query_); }

void FXKSpinnerDA::storeValue(int64_t value) {
  // A spinner without a command shows a value it cannot change.
  if (command_ != 0) engineCommand(command_, static_cast<uintptr_t>(static_cast<uint32_t>(value)));
  if (target != nullptr) target->tryHandle(this, FXSEL(SEL_CHANGED, message), &value);
}

void FXKSpinnerDA::update() {
  step_ = (options & SPIN_CYLINDER_STEP) ? std::max<int64_t>(cylinderBytes(), 1) : 1;
  const int64_t value = getValue();
  if ((options & SPIN_NO_ARROWS) == 0) {
    atMinimum_ = value <= getMinimum();
    atMaximum_ = value >= getMaximum();
  }
  if (query(kEditValid) != 0) field_->setText(toFXString(valueToText(value)));
}

// Free space before.

FXIMPLEMENT(FXKSpinnerDAFreeBefore, FXKSpinnerDA, nullptr, 0)

FXKSpinnerDAFreeBefore::FXKSpinnerDAFreeBefore(FXComposite* parent, FXint columns, FXObject* target,
                                               FXSelector selector, FXuint options, FXint x, FXint y, FXint w,
                                               FXint h, FXint padLeft, FXint padRight, FXint padTop, FXint padBottom)
    : FXKSpinnerDA(parent, columns, kSetStart, kNewStart, target, selector, options | SPIN_CYLINDER_STEP, x, y, w, h,
                   padLeft, padRight, padTop, padBottom) {}

int64_t FXKSpinnerDAFreeBefore::getValue() { return (query(kNewStart) - query(kRegionStart)) * bytesPerSector(); }

void FXKSpinnerDAFreeBefore::setValue(int64_t value) {
  // Past its maximum the partition would end beyond the region, and the
  // engine would refuse the start: the maximum puts it at the region's end.
  const int64_t sectors = std::clamp<int64_t>(value, 0, std::max<int64_t>(getMaximum(), 0)) / bytesPerSector();
  storeValue(query(kRegionStart) + sectors);
}

int64_t FXKSpinnerDAFreeBefore::getMinimum() {
  // A logical partition keeps a track for its table entry before it.
  return query(kIsPrimary) == 0 && query(kRegionStart) != 0 ? step_ : 0;
}

int64_t FXKSpinnerDAFreeBefore::getMaximum() {
  return (query(kRegionLength) - query(kNewSize)) * bytesPerSector();
}

// Free space after.

FXIMPLEMENT(FXKSpinnerDAFreeAfter, FXKSpinnerDA, nullptr, 0)

FXKSpinnerDAFreeAfter::FXKSpinnerDAFreeAfter(FXComposite* parent, FXint columns, FXObject* target,
                                             FXSelector selector, FXuint options, FXint x, FXint y, FXint w, FXint h,
                                             FXint padLeft, FXint padRight, FXint padTop, FXint padBottom)
    : FXKSpinnerDA(parent, columns, kSetStart, kNewStart, target, selector, options | SPIN_CYLINDER_STEP, x, y, w, h,
                   padLeft, padRight, padTop, padBottom) {}

int64_t FXKSpinnerDAFreeAfter::getValue() {
  return (query(kRegionStart) + query(kRegionLength) - query(kNewStart) - query(kNewSize)) * bytesPerSector();
}

void FXKSpinnerDAFreeAfter::setValue(int64_t value) {
  // Past its maximum the partition would start before the region, and the
  // engine would refuse the start: the maximum puts it at the region's start.
  const int64_t sectors = std::clamp<int64_t>(value, 0, std::max<int64_t>(getMaximum(), 0)) / bytesPerSector();
  const int64_t end = query(kRegionStart) + query(kRegionLength);
  storeValue(std::max<int64_t>(end - query(kNewSize) - sectors, query(kRegionStart)));
}

int64_t FXKSpinnerDAFreeAfter::getMaximum() {
  const int64_t room = (query(kRegionLength) - query(kNewSize)) * bytesPerSector();
  return query(kIsPrimary) != 0 ? room : room - step_;
}
