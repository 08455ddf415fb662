// page_graph.cpp --- which page of the imaging wizard follows which
#include "app/wizard/page_graph.h"

#include "engine/disk/partition_type.h"

namespace {

constexpr uint8_t kFixedDrive = 10;
constexpr uint8_t kNetworkDrive = 11;

// The installation check comes first, so an incomplete one leads to page 30 even for a start
// command. Restore and explore open the archive right here, which lets them skip the pages that
// choose it; when that fails, the wizard falls back to the action page.
int32_t startPage(const PageGraphFacts& facts) {
  if (!facts.installComplete()) return 30;
  if (!facts.startedByCommand) return 0;
  switch (facts.action) {
    case kActionCreate:
      return 2;
    case kActionRestore:
      return facts.openArchive() ? 14 : 1;
    case kActionExplore:
      return facts.openArchive() ? 26 : 1;
    default:
      return 1;
  }
}

}  // namespace

int32_t nextWizardPage(int32_t current, const PageGraphFacts& facts) {
  switch (current) {
    case -1:
      return startPage(facts);
    case 0:
      return 1;
    case 1:
      switch (facts.action) {
        case kActionCreate:
          return 2;
        case kActionRestore:
          return 12;
        case kActionExplore:
          return 24;
        default:
          return 28;
      }
    case 2:
      return 3;
    case 3:
      // Location 0 takes page 4 alone, any other value takes pages 5 and 6; both ways meet again
      // at page 7, and only location 0 then sees page 8.
      return facts.archiveLocation == 0 ? 4 : 5;
    case 4:
      return 7;
    case 5:
      return 6;
    case 6:
      return 7;
    case 7:
      return facts.archiveLocation == 0 ? 8 : 9;
    case 8:
      return 9;
    case 9:
      return 10;
    case 10:
      return 11;
    // No row here leads to page 13; it only needs its own way onward, the same as page 12's.
    case 12:
    case 13:
      return 14;
    case 14:
      return facts.afterRestoreSource();
    case 15:
      return 16;
    case 16:
      return facts.afterRestoreTarget();
    case 17:
      return 22;
    case 18:
      return fileSystemChoiceOffered(facts.restoreItemKind()) ? 19 : 20;
    case 19:
      return 20;
    case 20:
      return facts.needsLetterPage() ? 21 : 22;
    case 21:
      return 22;
    case 22:
      // Choice 0 loops back to page 14 for another source; any other value ends the selecting.
      return facts.anotherSelectionChoice == 0 ? 14 : 23;
    case 24:
    case 25:
      return 26;
    case 26:
      return 27;
    case 28:
      return 29;
    default:  // 11, 23, 27, 29, 30 and any other page end the wizard
      return -1;
  }
}

int32_t restoreSourceNextPage(bool isDisk, bool damaged, bool resizable, uint8_t archiveDriveKind,
                              int32_t* resizeChoice) {
  if (isDisk || damaged || !resizable) {
    *resizeChoice = 1;
    return 16;
  }
  if (archiveDriveKind == kFixedDrive || archiveDriveKind == kNetworkDrive) {
    *resizeChoice = 0;
    return 16;
  }
  // `resizeChoice` keeps its earlier value here, since page 15 is still to ask.
  return 15;
}

int32_t restoreTargetNextPage(bool targetIsDisk, bool diskIsEmpty) {
  // `diskIsEmpty` counts only for a whole disk.
  if (!targetIsDisk) return 18;
  return diskIsEmpty ? 22 : 17;
}

bool fileSystemChoiceOffered(uint8_t kind) {
  int interchangeable = 0;
  for (uint8_t other = 0; other <= 8; ++other)
    if (volcore::fsKindsCompatible(kind, other)) ++interchangeable;
  // A kind that matches only itself counts 1 and so gets no choice.
  return interchangeable > 1;
}
