// win9x_install.h --- the rescue start on Windows 95, 98 and Me
#pragma once

#include <cstdint>

#include "bootloader/rescue_boot.h"

// Copies the rescue files into the loader directory, the boot manager into
// its drive's root as "svkbt.sys", and into "svkbt" of that root the
// configuration "svkbt.cfg", the boot disk's master boot record "mbr.sys" and
// the loader partition's boot sector with our code "bootsect.sys"; then makes
// the boot disk's master boot record start that sector. 0 when done; 3 when no
// partition has the loader directory's letter; 5 without a disk 1; else the
// failure's Win32 code (13 for one without).
uint32_t install_9x_boot(rescue_boot_installer& record);
