// nt_map_contents.h --- what the NT-family installation puts into the loader map
#pragma once

#include <cstdint>
#include <string>

#include "bootloader/rescue_boot.h"

// Fills the started loader map (the_loader_map(), over an empty map file):
// "kestrow.dat" (one zero cluster), "mbr.sys" (`mbr`, the boot disk's sector
// 0 as it is now), "kestrow.cfg" (the configuration text, returned in
// `text`), the rescue files of the work directory, the file table and header,
// and the boot manager's sector list. Throws the installation's failures.
void fill_loader_map(const rescue_boot_installer& record, const uint8_t* mbr, std::string& text);
