// letters.h --- drive-letter families: predicted letters per rule set, free-letter mask
#pragma once

#include <cstdint>

namespace volcore {

class da_computer;

// True for 'C' ... 'Z' (codes 67 ... 90); false for every other byte,
// including 'A', 'B', lower case and 0x7F ("no letter").
bool isHardDiskLetter(uint8_t letter);

// Assigns every family's letters on the computer's disks anew and records the
// current letters (from the volumes) in the computer's current family.
void assignAllLetters(da_computer* computer);
// Moves a volume's letter from `oldLetter` to `newLetter` in the computer's
// free mask (bit 0 = 'C'); false when equal or the new letter is not free.
bool changeLetterMask(da_computer* computer, uint8_t oldLetter, uint8_t newLetter);

}  // namespace volcore
