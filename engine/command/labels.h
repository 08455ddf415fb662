// labels.h --- engine data as display text: volume labels and partition type names
//
// Subsystem-1 functions kept beside the engine: they read the current item
// through engineQuery and the engine's type table, which the core library
// cannot link without a cycle.
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

// The label as text, in its file system's own encoding (NTFS UTF-16LE, ext2/3
// ANSI, FAT OEM). Null `label` reads the current item's label (query 37);
// kind 0 takes the current item's kind (query 62). Empty for kinds without
// a label. `label` holds the 64-byte label field.
FXWString volumeTextToString(const uint8_t* label, uint8_t kind);

// The type table's name of the type; empty when the table has none.
FXWString partitionTypeString(uint8_t type);
