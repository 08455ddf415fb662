// spinner_da.h --- FXKSpinnerDA: a spinner whose value is an engine query, written with an engine command
//
// Nothing is kept in the spinner: the value is asked from the engine (in
// size mode as bytes: sectors times the current disk's bytes per sector)
// and a new value goes to the engine as its command, in sectors. Without a
// command code the spinner is read-only and made disabled.
#pragma once

#include <cstdint>

#include "ui/widgets/spinner.h"

class FXKSpinnerDA : public FXKSpinner {
  FXDECLARE(FXKSpinnerDA)

 public:
  FXKSpinnerDA(FX::FXComposite* parent, FX::FXint columns, uint8_t command, uint8_t query,
               FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
               FX::FXuint options = FX::FRAME_SUNKEN | FX::FRAME_THICK | SPIN_SIZE, FX::FXint x = 0, FX::FXint y = 0,
               FX::FXint w = 0, FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD,
               FX::FXint padRight = FX::DEFAULT_PAD, FX::FXint padTop = FX::DEFAULT_PAD,
               FX::FXint padBottom = FX::DEFAULT_PAD);

  void create() override;
  int64_t getValue() override;
  // In size mode bytes become whole sectors; the engine clamps, not the spinner.
  void setValue(int64_t value) override;
  // 0, or for the size command (70) the engine's smallest size.
  int64_t getMinimum() override;
  // 0x7FFFFFFF, or for the size command (70) the engine's largest size.
  int64_t getMaximum() override;
  int64_t getRawValue() override;
  // The engine command with the value, then SEL_CHANGED.
  void storeValue(int64_t value) override;
  // The step (one cylinder in bytes with SPIN_CYLINDER_STEP), the arrow
  // limits, and the text while the engine's edit state is valid.
  void update() override;
  using FX::FXPacker::update;

  uint8_t commandCode() const { return command_; }
  uint8_t queryCode() const { return query_; }

 protected:
  FXKSpinnerDA() = default;
  // Query 207 of the current disk; 512 when the engine answers none.
  static int64_t bytesPerSector();
  static int64_t query(uint8_t code);
  // Bytes in size mode, else sectors as they are.
  int64_t toShown(int64_t sectors) const;
  int64_t cylinderBytes() const;

  uint8_t command_ = 0;
  uint8_t query_ = 0;
};

// The free space before the edited partition; setting it moves the start.
class FXKSpinnerDAFreeBefore : public FXKSpinnerDA {
  FXDECLARE(FXKSpinnerDAFreeBefore)

 public:
  FXKSpinnerDAFreeBefore(FX::FXComposite* parent, FX::FXint columns, FX::FXObject* target = nullptr,
                         FX::FXSelector selector = 0,
                         FX::FXuint options = FX::FRAME_SUNKEN | FX::FRAME_THICK | SPIN_SIZE, FX::FXint x = 0,
                         FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD,
                         FX::FXint padRight = FX::DEFAULT_PAD, FX::FXint padTop = FX::DEFAULT_PAD,
                         FX::FXint padBottom = FX::DEFAULT_PAD);
  int64_t getValue() override;
  void setValue(int64_t value) override;
  // One step before a logical partition in a region that does not start the disk.
  int64_t getMinimum() override;
  int64_t getMaximum() override;

 protected:
  FXKSpinnerDAFreeBefore() = default;
};

// The free space after the edited partition; setting it moves the start.
class FXKSpinnerDAFreeAfter : public FXKSpinnerDA {
  FXDECLARE(FXKSpinnerDAFreeAfter)

 public:
  FXKSpinnerDAFreeAfter(FX::FXComposite* parent, FX::FXint columns, FX::FXObject* target = nullptr,
                        FX::FXSelector selector = 0,
                        FX::FXuint options = FX::FRAME_SUNKEN | FX::FRAME_THICK | SPIN_SIZE, FX::FXint x = 0,
                        FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD,
                        FX::FXint padRight = FX::DEFAULT_PAD, FX::FXint padTop = FX::DEFAULT_PAD,
                        FX::FXint padBottom = FX::DEFAULT_PAD);
  int64_t getValue() override;
  void setValue(int64_t value) override;
  int64_t getMaximum() override;

 protected:
  FXKSpinnerDAFreeAfter() = default;
};
