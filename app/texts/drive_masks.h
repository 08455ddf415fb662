// drive_masks.h --- drive letters and the two kinds of drive masks
//
// Windows and the engine's letter commands count from A (bit 0 = A: the
// logical-drive mask, the wizard's used letters, engine command and query 47);
// the engine's free-letter answer counts from C (bit 0 = C: query 160). Each
// kind has its own pair so that a mask is never read with the other origin.
#pragma once

#include <cstdint>

// Bit 0 = A. 1 << (letter - 'A') for 'A' to 'Z', else 0.
uint32_t driveMaskFromLetter(char letter);
// Bit 0 = A. 'A' + n for the lowest set bit n from 2 to 25 (C to Z), else 0.
char driveLetterFromMask(uint32_t mask);

// Bit 0 = C. 1 << (letter - 'C') for 'C' to 'Z', else 0.
uint32_t freeLetterMaskFromLetter(char letter);
// Bit 0 = C. 'C' + n for the lowest set bit n from 0 to 23 (C to Z), else 0.
char driveLetterFromFreeMask(uint32_t mask);

// Bit 0 = C: the letters C to Z that the logical-drive mask `used` (bit 0 =
// A) does not hold.
uint32_t freeLettersOutside(uint32_t used);
