// Restore options as the tests' archives store them: no drive letters and no
// partition numbers asked for, a primary partition of the given type.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "backup/archive/archive_records.h"

namespace stvtest {

inline volcore::RestoreOptions primary_restore_options(uint8_t type, bool sectorMode = false) {
  volcore::RestoreOptions o{};
  o.sectorMode = sectorMode;
  o.isPrimary = 1;
  o.type = type;
  std::memset(o.letters, volcore::kNoLetter, sizeof o.letters);
  for (uint32_t& n : o.numbers) n = volcore::kNoNumber;
  return o;
}

// An archive name as the archive's file calls take it.
inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace stvtest
