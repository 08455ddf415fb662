// drive_letter.h --- which drive letters name hard-disk volumes
#pragma once

#include <cstdint>

// True for 'C' ... 'Z' (codes 67 ... 90); false for every other byte,
// including 'A', 'B', lower case and 0x7F ("no letter").
bool isHardDiskLetter(uint8_t letter);
