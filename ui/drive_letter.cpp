// drive_letter.cpp --- hard-disk drive-letter range
#include "ui/drive_letter.h"

bool isHardDiskLetter(uint8_t letter) { return letter >= 'C' && letter <= 'Z'; }
