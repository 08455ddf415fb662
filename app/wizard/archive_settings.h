// archive_settings.h --- the image-creation choices kept in the settings store
//
// Section "SETTINGS": "WorkDirectory", "RemovableFile", "Compression",
// "SplitType", "SplitSize". Values are text; one that is not a number gives
// the default.
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"

constexpr int32_t kDefaultCompression = 3;
constexpr int64_t kDefaultSplitSize = 1048576;
// The split size taken for a negative setting: archives in 64 KiB files.
constexpr int64_t kNegativeSplitSize = 65536;

struct ArchiveSettings {
  FXWString workDirectory;
  FXWString removableFileName;
  int32_t compressionLevel = kDefaultCompression;
  int32_t splitType = 0;
  int64_t splitSize = kDefaultSplitSize;
};

// Reads the five entries. "SplitSize" is written as 64-bit decimal text and
// read back whole (3 GiB stays 3 GiB); only a negative value becomes 65536.
// "Compression" indexes the tables of levels, so it is brought into 0 to 9.
ArchiveSettings readArchiveSettings(FX::FXRegistry& store);

// Writes one entry as decimal text.
void writeSettingNumber(FX::FXRegistry& store, const char* key, int64_t value);
