// drive_masks.cpp --- drive letters and drive masks
#include "app/texts/drive_masks.h"

uint32_t driveMaskFromLetter(char letter) {
  return letter >= 'A' && letter <= 'Z' ? 1u << (letter - 'A') : 0;
}

char driveLetterFromMask(uint32_t mask) {
  // Starting at bit 2 skips A and B: mask 5 holds A and C and gives C.
  for (int n = 2; n <= 25; ++n)
    if ((mask & (1u << n)) != 0) return static_cast<char>('A' + n);
  return 0;
}

uint32_t freeLetterMaskFromLetter(char letter) {
  return letter >= 'C' && letter <= 'Z' ? 1u << (letter - 'C') : 0;
}

char driveLetterFromFreeMask(uint32_t mask) {
  for (int n = 0; n <= 23; ++n)
    if ((mask & (1u << n)) != 0) return static_cast<char>('C' + n);
  return 0;
}

// Used mask 13 holds A, C and D; shifted it is 3, and the result 0xFFFFFC starts at E. The final
// mask drops bits beyond Z.
uint32_t freeLettersOutside(uint32_t used) { return ~(used >> 2) & 0xFFFFFFu; }
