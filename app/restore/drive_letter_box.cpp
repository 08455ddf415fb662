// drive_letter_box.cpp --- DriveLetterBox: filled from the free letters
#include "app/restore/drive_letter_box.h"

#include <fx.h>

#include "app/texts/drive_masks.h"
#include "engine/command/session.h"
#include "platform/win32/volumes.h"
#include "ui/toolkit/fx_options.h"

using namespace FX;

namespace {

// Offers the free drive letters in a combo box and keeps the box, its index and the caller's
// letter in step. writeValue queries the free letters anew, refills the box and selects the wanted
// letter or, failing that, the first entry. readValue goes the other way and reports true only
// when the choice changed. Both do nothing to the letter until createWidget has made the box.
constexpr FXint kColumns = 3;
constexpr FXint kVisible = 8;
constexpr uint32_t kFreeLettersQuery = 160;

}  // namespace

uint32_t restoreFreeLetters() {
  return static_cast<uint32_t>(engineQuery(kFreeLettersQuery)) & freeLettersOutside(GetLogicalDrives());
}

std::vector<char> freeDriveLetters(uint32_t freeMask) {
  std::vector<char> letters;
  for (char letter = 'C'; letter <= 'Z'; ++letter)
    if (freeMask & freeLetterMaskFromLetter(letter)) letters.push_back(letter);
  return letters;
}

int32_t driveLetterEntry(const std::vector<char>& letters, char wanted) {
  // For C, E, F a wanted F gives 2; a wanted D is missing and gives 0, the entry for C.
  for (size_t i = 0; i < letters.size(); ++i)
    if (letters[i] == wanted) return static_cast<int32_t>(i);
  return 0;
}

DriveLetterBox::DriveLetterBox(char* driveLetter)
    : FXKWizardItem(-1, FXWString(), FXWString(), 0, nullptr, WizardBinding::None), driveLetter(driveLetter) {
  binding = &index;
}

void DriveLetterBox::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  auto* box = new FXComboBox(composite, kColumns, target, selector,
                             fxOptions(COMBOBOX_STATIC, FRAME_SUNKEN, FRAME_THICK), 0, 0, 0, 0, 2, 2, 2, 2);
  box->setNumVisible(kVisible);
  widget = box;
}

void DriveLetterBox::writeValue() {
  auto* box = dynamic_cast<FXComboBox*>(widget);
  if (box == nullptr) return;
  box->clearItems();
  const std::vector<char> letters = freeDriveLetters(restoreFreeLetters());
  for (char letter : letters) {
    const char entry[3] = {letter, ':', '\0'};
    box->appendItem(entry);
  }
  index = driveLetterEntry(letters, *driveLetter);
  // An empty list still gives index 0, so this return must come before the lookup in letters.
  if (letters.empty()) return;
  box->setCurrentItem(index);
  *driveLetter = letters[static_cast<size_t>(index)];
}

bool DriveLetterBox::readValue() {
  auto* box = dynamic_cast<FXComboBox*>(widget);
  if (box == nullptr || box->getNumItems() == 0) return false;
  const FXint current = box->getCurrentItem();
  // index holds the entry last written or read, so an unchanged choice leaves the letter alone.
  if (current == index || current < 0) return false;
  // The entries are ASCII ("C:"), the same in every code page.
  const FXString text = box->getItemText(current);
  if (text.empty()) return false;
  *driveLetter = text[0];
  index = current;
  return true;
}
