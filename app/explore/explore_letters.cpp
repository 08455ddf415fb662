// explore_letters.cpp --- drive letters for the partitions of the archive being explored
//
// Notes: the walks list only the archive's computer (command 95 with its
// number) and all its disks; the display options are saved and put back
// around them, so the rest of the wizard sees the engine as it was.
#include "app/explore/explore_letters.h"

#include "app/texts/drive_masks.h"
#include "app/wizard/tallowin_wizard.h"
#include "engine/command/session.h"
#include "library/message_catalog.h"
#include "platform/win32/volumes.h"
#include "ui/dialogs/message_box.h"
#include "ui/widgets/drive_struct_view.h"
#include "ui/widgets/partition_view.h"
#include "ui/widgets/wizard_drive_struct_view.h"

namespace {

// Hands out and tracks drive letters for the explored archive's partitions as bit masks, bit 0
// being A. Each engine walk starts with beginArchiveWalk, steps with nextObject and ends with
// command 43, which puts the display options back. The wizard's usedDriveMask joins the system's
// drives with letters given here, so a letter is not offered twice.
constexpr int kFirstLetterBit = 2;  // C
constexpr int kLastLetterBit = 25;  // Z

bool nextObject() {
  engineCommand(22, 0);
  return engineQuery(35) != 0;
}

}  // namespace

// Options are saved before they are changed; a caller that skips the closing command 43 with 103
// leaves the engine showing only this archive.
void beginArchiveWalk() {
  engineCommand(44, 103);
  engineCommand(44, 95);
  engineCommand(44, 97);
  engineCommand(95, engineQuery(27));
  engineCommand(97, 0);
  engineCommand(29, 0);
}

// With A, C and D used (0x0D), bits 2 and 3 are taken and 0x10, E, is returned. A and B are never
// given; 0 means none is free.
uint32_t lowestFreeLetter(uint32_t used) {
  for (int bit = kFirstLetterBit; bit <= kLastLetterBit; ++bit)
    if ((used & (1u << bit)) == 0) return 1u << bit;
  return 0;
}

// With C, D and E used and D its own, the choices are the message text, D:, F: and onwards, and
// selected is 1.
std::vector<FXWString> letterChoices(uint32_t used, uint32_t own, int& selected) {
  std::vector<FXWString> choices{FXWString(messageText(869))};
  selected = 0;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const uint32_t bit = driveMaskFromLetter(letter);
    if ((used & bit) != 0 && (own & bit) == 0) continue;
    if ((own & bit) != 0 && selected == 0) selected = static_cast<int>(choices.size());
    choices.push_back(FXWString(static_cast<char16_t>(letter)).append(u':'));
  }
  return choices;
}

// Entry 0 is the message text, so it gives 0, as does an index out of range.
uint32_t letterChoiceMask(const std::vector<FXWString>& choices, int index) {
  if (index <= 0 || index >= static_cast<int>(choices.size()) || choices[index].length() != 2) return 0;
  const char16_t letter = choices[index].charAt(0);
  return letter >= u'C' && letter <= u'Z' ? driveMaskFromLetter(static_cast<char>(letter)) : 0;
}

int giveFreeLetters(uint32_t& used) {
  beginArchiveWalk();
  int waiting = 0;
  while (nextObject()) {
    if (engineQuery(181) == 0 || engineQuery(115) == 0) continue;
    ++waiting;
    const uint32_t bit = lowestFreeLetter(used);
    // The partition stays counted in waiting although it gets no letter.
    if (bit == 0) continue;
    engineCommand(47, bit);
    used |= bit;
  }
  engineCommand(43, 103);
  return waiting;
}

bool checkFreeDriveLetters(FXKTallowinWizard* wizard) {
  wizard->usedDriveMask = GetLogicalDrives();
  wizard->openArchive();
  const int waiting = giveFreeLetters(wizard->usedDriveMask);
  // An unchanged mask means no letter was given. Three partitions waiting with one letter free
  // still pass.
  if (GetLogicalDrives() == wizard->usedDriveMask && waiting > 0) {
    showMessage(wizard, MSG_ERROR, FXWString(messageText(409)));
    return false;
  }
  return true;
}

void refreshLetterAssignments(FXKTallowinWizard* wizard) {
  wizard->openArchive();
  wizard->usedDriveMask = GetLogicalDrives();
  auto* view = wizard->exploreView != nullptr ? dynamic_cast<FXKDriveStructView*>(wizard->exploreView->widget)
                                              : nullptr;
  beginArchiveWalk();
  while (nextObject()) {
    if (engineQuery(181) == 0) continue;
    const auto mask = static_cast<uint32_t>(engineQuery(47));
    if (mask != 0) wizard->usedDriveMask |= mask;
    FXKPartitionViewItem* item = view != nullptr ? view->findItem(static_cast<int>(engineQuery(36))) : nullptr;
    // Also reached with mask 0, so the view follows a letter that was removed.
    if (item != nullptr) item->setDriveLetter(static_cast<char16_t>(driveLetterFromMask(mask)));
  }
  if (view != nullptr) {
    for (int r = 0; r < view->getNumRows(); ++r)
      if (FXKPartitionView* bar = view->partitionViewOf(r)) bar->update();
  }
  engineCommand(43, 103);
}
