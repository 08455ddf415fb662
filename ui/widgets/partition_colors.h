// partition_colors.h --- the colours of partition kinds, read from the settings store
//
// The partition view and the partition sizer paint a partition's colour bar
// in the colour of its kind. Users set the three colours in section
// "SETTINGS" as the toolkit's colour word written as a signed decimal
// integer; an entry that is missing or not such a number keeps its default.
#pragma once

#include <fx.h>

#include <cstdint>

struct PartitionColors {
  FX::FXColor primary = 0xFF00FFFF;      // yellow
  FX::FXColor logical = 0xFFFFAAAA;      // light blue
  FX::FXColor unallocated = 0xFF00FF00;  // green
};

// Colour kinds of setColor.
constexpr int PARTITION_COLOR_PRIMARY = 0;
constexpr int PARTITION_COLOR_LOGICAL = 1;
constexpr int PARTITION_COLOR_UNALLOCATED = 2;

// The three entries of `settings`, each falling back to its default.
PartitionColors readPartitionColors(FX::FXRegistry& settings);
// The colours of the application's settings store (the defaults without one).
PartitionColors readPartitionColors(FX::FXApp* app);

// A colour entry's text as a colour: a whole decimal number (optionally
// signed) that fits 32 bits, else `fallback`.
FX::FXColor parseColorSetting(const char* text, FX::FXColor fallback);

// The colour of a partition record's kind bits: unallocated space (0x10),
// else a primary partition (0x04), else logical.
FX::FXColor colorOfKinds(uint32_t kinds, const PartitionColors& colors);
