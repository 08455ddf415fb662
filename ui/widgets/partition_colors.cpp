// partition_colors.cpp --- reading the partition colours
#include "ui/widgets/partition_colors.h"

#include <cerrno>
#include <cstdlib>

#include "ui/app/korvane_app.h"
#include "ui/widgets/partition_item.h"

using namespace FX;

namespace {

// Reads the three partition colours from the settings store and picks the one that fits a
// partition's kind bits. readPartitionColors starts from the built-in defaults and hands each to
// parseColorSetting as its fallback, so a bad entry leaves the other two untouched.
constexpr char kSection[] = "SETTINGS";

}  // namespace

FXColor parseColorSetting(const char* text, FXColor fallback) {
  if (text == nullptr) return fallback;
  // strtoll would skip leading blanks and accept a number followed by
  // anything; the entry must be the number alone.
  if (*text != '-' && *text != '+' && (*text < '0' || *text > '9')) return fallback;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // errno reports a number too large for long long, end == text a sign with no digits, and a
  // character left at end trailing text such as "12x".
  if (errno != 0 || end == text || *end != '\0') return fallback;
  if (value < INT32_MIN || value > static_cast<long long>(UINT32_MAX)) return fallback;
  // Negative entries keep their 32-bit pattern: -16711681 and 4278255615 both give 0xFF00FFFF.
  return static_cast<FXColor>(static_cast<uint32_t>(value));
}

PartitionColors readPartitionColors(FXRegistry& settings) {
  PartitionColors colors;
  colors.primary = parseColorSetting(settings.readStringEntry(kSection, "COLOR_PRIMARY", nullptr), colors.primary);
  colors.logical = parseColorSetting(settings.readStringEntry(kSection, "COLOR_LOGICAL", nullptr), colors.logical);
  colors.unallocated =
      parseColorSetting(settings.readStringEntry(kSection, "COLOR_UNALLOC", nullptr), colors.unallocated);
  return colors;
}

PartitionColors readPartitionColors(FXApp* app) {
  FXKorvaneApp* korvane = FXKorvaneApp::of(app);
  return korvane != nullptr ? readPartitionColors(korvane->settings()) : PartitionColors();
}

FXColor colorOfKinds(uint32_t kinds, const PartitionColors& colors) {
  if (kinds & PARTITION_UNALLOCATED) return colors.unallocated;
  if (kinds & PARTITION_PRIMARY) return colors.primary;
  return colors.logical;
}
