// loader_templates.h --- the boot code of the rescue start and where the installer writes into it
//
// Chain: the loader master boot record (code in bytes 0-425 of the boot disk's
// sector 0) starts the sector its parameter block names; on the NT family
// that is the boot record inside the loader map, which loads the boot manager
// from its sector list; on Windows 9x it is a copy of the loader partition's
// boot sector with our FAT code, which loads the boot manager from the root
// directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bootloader/boot/loader_code.h"

namespace loader_code {

// Master boot record: our code, then the 14-byte parameter block.
constexpr size_t kMbrCodeEnd = 426;
constexpr size_t kBlockStart = 426;  // u32 sector to start
constexpr size_t kBlockKept = 430;   // u32 not ours: kept from a valid block (NT family)
constexpr size_t kBlockDrive = 434;  // BIOS drive of that sector
constexpr size_t kBlockCheck = 437;  // makes the 8-bit sum of 426-439 zero
constexpr size_t kBlockLength = 438; // u16 14
constexpr size_t kBlockEnd = 440;
constexpr uint16_t kBlockSize = 14;

// Boot record: fields patched over the signature.
inline constexpr char kPatchSignature[] = "PATCH FIELDS";
constexpr size_t kPatchLength = 12;

// FAT boot sectors: the jump and OEM name, then the code from here to 509.
constexpr size_t kOemEnd = 11;
constexpr size_t kFat16CodeStart = 62;
constexpr size_t kFat32CodeStart = 90;
constexpr size_t kCodeEnd = 510;
inline constexpr char kBootManagerName[] = "KESTROW SYS";

}  // namespace loader_code
