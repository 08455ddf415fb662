// archive_settings.cpp --- the image-creation choices kept in the settings store
#include "app/wizard/archive_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "library/fxwstring_fox.h"
#include "library/message_catalog.h"

namespace {

constexpr char kSection[] = "SETTINGS";
constexpr uint32_t kUntitledMessage = 35;

// A whole decimal number (blanks around it allowed), else `fallback`.
int64_t readNumber(FX::FXRegistry& store, const char* key, int64_t fallback) {
  const char* text = store.readStringEntry(kSection, key, nullptr);
  if (text == nullptr) return fallback;
  // strtoll sets errno only on failure, so a value left by an earlier call would make a good
  // number look out of range.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // Text without digits leaves `end` at its start; a number beyond 64 bits sets errno, so it gives
  // the fallback and not the limit strtoll returns.
  if (end == text || errno != 0) return fallback;
  while (*end == ' ' || *end == '\t') ++end;
  // Anything but blanks after the digits rejects the whole text: "12 " gives 12, "12x" the
  // fallback.
  return *end == 0 ? static_cast<int64_t>(value) : fallback;
}

}  // namespace

ArchiveSettings readArchiveSettings(FX::FXRegistry& store) {
  ArchiveSettings s;
  s.workDirectory = fromFXString(FX::FXString(store.readStringEntry(kSection, "WorkDirectory", "")));
  // The null default tells a missing entry from one stored empty; only the missing one takes the
  // message text.
  const char* removable = store.readStringEntry(kSection, "RemovableFile", nullptr);
  s.removableFileName = removable != nullptr ? fromFXString(FX::FXString(removable))
                                             : FXWString(messageText(kUntitledMessage));
  // Clamped while still 64 bits wide: 4294967299 becomes 9, where narrowing first would have made
  // it 3.
  s.compressionLevel = static_cast<int32_t>(std::clamp<int64_t>(readNumber(store, "Compression", kDefaultCompression), 0, 9));
  const int64_t splitType = readNumber(store, "SplitType", 0);
  s.splitType = splitType >= INT32_MIN && splitType <= INT32_MAX ? static_cast<int32_t>(splitType) : 0;
  s.splitSize = readNumber(store, "SplitSize", kDefaultSplitSize);
  // Zero passes unchanged.
  if (s.splitSize < 0) s.splitSize = kNegativeSplitSize;
  return s;
}

void writeSettingNumber(FX::FXRegistry& store, const char* key, int64_t value) {
  store.writeStringEntry(kSection, key, std::to_string(value).c_str());
}
