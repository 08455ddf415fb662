// boot_sector_template.h --- the 512-byte boot sector of rescue diskettes and FAT images
//
// Assembled from builder/boot/rescue_boot.asm: jump (0-2), OEM name (3-10), an
// empty parameter block (11-61), the boot program's extended-read packet (62)
// and code, the boot manager's name at 440, the message at 451, 55 AA.
#pragma once

#include <cstddef>

#include "builder/boot/rescue_boot.h"

namespace rescue_boot {
// Bytes a diskette's own boot sector takes from the template: the jump, and
// the boot program with its data. The rest (OEM name, parameter block, 55 AA)
// stays the diskette's.
constexpr size_t kJumpEnd = 3;
constexpr size_t kCodeStart = 62;
constexpr size_t kCodeEnd = 510;
constexpr size_t kBootNameOffset = 440;
constexpr size_t kMessageOffset = 451;
}  // namespace rescue_boot
