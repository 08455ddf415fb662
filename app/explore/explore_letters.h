// explore_letters.h --- drive letters for the partitions of the archive being explored
//
// The letters live in the engine (command and query 47, bit 0 = A) on the
// archive's partitions until Proceed attaches them; the wizard's
// usedDriveMask holds the system's drives plus the letters given so far.
#pragma once

#include <cstdint>
#include <vector>

#include "library/fxwstring.h"

class FXKTallowinWizard;

// The lowest letter from C to Z (as a mask bit) that `used` does not hold; 0
// when none is free. A and B are never given.
uint32_t lowestFreeLetter(uint32_t used);

// The entries of page 26's letter box for a partition whose own letter is
// `own` (0: none): "Do not mount", then "C:" to "Z:" for each letter that is
// free in `used` or is the partition's own. `selected` gets the entry of the
// partition's letter (0, "Do not mount", without one).
std::vector<FXWString> letterChoices(uint32_t used, uint32_t own, int& selected);
// The mask of entry `index` of those choices: 0 for "Do not mount" or an
// entry that is no letter.
uint32_t letterChoiceMask(const std::vector<FXWString>& choices, int index);

// Restricts the engine's object walk (command 22) to the current (archive)
// computer and all its disks, from the start, saving the display options
// first; the caller puts them back with command 43 with 103.
void beginArchiveWalk();

// Over the engine's current (archive) computer: gives each partition whose
// file system can be attached the lowest letter that `used` does not hold
// yet, adding it to `used`; a partition finds none when all are taken.
// Answers the number of such partitions.
int giveFreeLetters(uint32_t& used);
// Gives every partition of the archive that can be attached the lowest free
// letter. False, after message 409, when some wait for a letter and none
// was given.
bool checkFreeDriveLetters(FXKTallowinWizard* wizard);
// Shows each archive partition's letter in page 26's view and recounts
// usedDriveMask from the system's drives and those letters.
void refreshLetterAssignments(FXKTallowinWizard* wizard);
