// drive_letter_box.h --- DriveLetterBox: the drive letter of a restored partition
//
// A combo box of the free drive letters (restoreFreeLetters), "C:" first. The
// item's bound value is the index of the chosen entry; the chosen letter is
// written to the wizard's driveLetter. Without free letters the box stays
// empty and driveLetter keeps its value.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/wizard/wizard_item.h"

// Bit 0 = C: the letters a restored partition can take: free on the
// engine's computer (query 160), which refuses any other, and not in the
// system's drive map, where the rest of the program sees the drives in use.
uint32_t restoreFreeLetters();
// The letters C to Z whose bit is set in `freeMask` (bit 0 = C), in order.
std::vector<char> freeDriveLetters(uint32_t freeMask);
// The entry chosen among `letters` for `wanted`: its index, else 0.
int32_t driveLetterEntry(const std::vector<char>& letters, char wanted);

class DriveLetterBox : public FXKWizardItem {
 public:
  explicit DriveLetterBox(char* driveLetter);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  bool readValue() override;
  void writeValue() override;

  int32_t index = -1;
  char* driveLetter;
};
