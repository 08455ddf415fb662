// partition_texts.h --- file-system kinds, partition types and drive letters as display text
//
// The widgets, the wizard and the engine's users share these so that a kind or
// a type reads the same everywhere. Kinds are the engine's file-system kinds
// (0 none, 1 ReiserFS, 2 ext3, 3 ext2, 4 NTFS, 5 FAT12/16, 6 FAT32, 7 swap).
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

// The catalogue's name of a kind ("FAT12" for kind 5 only when `hint` is 12,
// "Unknown" for kinds it does not know). The text belongs to the catalogue;
// it is empty when the catalogue lacks it.
const char16_t* fileSystemName(int kind, int hint);

// "0x7 (NTFS)": the type in lower-case hexadecimal, with the type table's
// name in brackets when it has one ("0xa5" alone otherwise).
FXWString partitionTypeNumberText(uint8_t type);

// What a partition holds: the kind's name (with " (LBA)" for an LBA type) when
// the type agrees with the kind, "FS: <kind> Partition: <type>" when they
// disagree, else only the type's number text.
FXWString partitionKindText(uint8_t type, uint8_t kind);

// True for the hard-disk letters 'C' to 'Z'.
bool isHardDiskLetter(uint8_t letter);
