// spinner.h --- FXKSpinner: a text field with up and down arrows over a signed 64-bit value
//
// In size mode the value is a byte count, shown with its best unit and read
// back with the unit word typed after the number. The text shows the value
// only after update(): owners call it after a change. Every value stored
// goes to the target as SEL_CHANGED with a pointer to the value.
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"

// Own options, above the packer's frame and uniform-size bits (the text
// field takes the spinner's justification bits, JUSTIFY_LEFT|JUSTIFY_RIGHT).
constexpr FX::FXuint SPIN_CYLINDER_STEP = 0x00020000;  // engine-bound: the step is one cylinder
constexpr FX::FXuint SPIN_SIZE = 0x00080000;           // a byte count with size units
constexpr FX::FXuint SPIN_NO_TEXT = 0x00100000;        // the text field is hidden
constexpr FX::FXuint SPIN_NO_ARROWS = 0x00200000;      // the arrows are hidden, their limits not tracked
constexpr FX::FXuint SPIN_RANGE = 0x00400000;          // size spinner: the explicit range holds

class FXKSpinner : public FX::FXPacker {
  FXDECLARE(FXKSpinner)

 public:
  enum { ID_ENTRY = FX::FXPacker::ID_LAST, ID_INCREMENT, ID_DECREMENT, ID_LAST };

  FXKSpinner(FX::FXComposite* parent, FX::FXint columns, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
             FX::FXuint options = FX::FRAME_SUNKEN | FX::FRAME_THICK, FX::FXint x = 0, FX::FXint y = 0,
             FX::FXint w = 0, FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD,
             FX::FXint padRight = FX::DEFAULT_PAD, FX::FXint padTop = FX::DEFAULT_PAD,
             FX::FXint padBottom = FX::DEFAULT_PAD);

  virtual int64_t getValue();
  // Clamps to the range, then stores.
  virtual void setValue(int64_t value);
  virtual FXWString valueToText(int64_t value);
  virtual int64_t textToValue(const FXWString& text);
  virtual int64_t getMinimum() { return 0; }
  virtual int64_t getMaximum() { return INT64_MAX; }
  virtual int64_t getRawValue() { return value_; }
  // Stores without clamping and tells the target.
  virtual void storeValue(int64_t value);
  // Step, arrow limits and text from the value.
  virtual void update();
  using FX::FXPacker::update;

  void increment();
  void decrement();

  void enable() override;
  void disable() override;
  void layout() override;
  FX::FXint getDefaultWidth() override;
  FX::FXint getDefaultHeight() override;

  int64_t getStep() const { return step_; }
  bool atMinimum() const { return atMinimum_; }
  bool atMaximum() const { return atMaximum_; }
  FX::FXTextField* textField() const { return field_; }
  FX::FXArrowButton* upArrow() const { return up_; }
  FX::FXArrowButton* downArrow() const { return down_; }

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  long onKeyPress(FX::FXObject*, FX::FXSelector, void*);
  long onKeyRelease(FX::FXObject*, FX::FXSelector, void*);
  long onFocusSelf(FX::FXObject*, FX::FXSelector, void*);
  long onCmdIncrement(FX::FXObject*, FX::FXSelector, void*);
  long onCmdDecrement(FX::FXObject*, FX::FXSelector, void*);
  long onUpdIncrement(FX::FXObject*, FX::FXSelector, void*);
  long onUpdDecrement(FX::FXObject*, FX::FXSelector, void*);
  long onCmdEntry(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKSpinner() = default;

  FX::FXTextField* field_ = nullptr;
  FX::FXArrowButton* up_ = nullptr;
  FX::FXArrowButton* down_ = nullptr;
  int64_t step_ = 1;
  int8_t sizeUnit_ = 0;
  int32_t decimals_ = -1;
  bool atMaximum_ = false;
  bool atMinimum_ = false;
  int64_t value_ = 0;
};
