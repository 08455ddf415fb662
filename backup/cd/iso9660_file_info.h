// iso9660_file_info.h --- backupmedia::CDFileInfo: one file of a backup CD's directory, and the set of them
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace backupmedia {

// A file listed in a session's root directory. Names are upper-case ASCII:
// A-Z, 0-9 and '_', one period (not first), at most 31 characters with the
// period; a name without a period gets one at its end. An invalid name has an
// empty base name and extension.
struct CDFileInfo {
  uint32_t start = 0;     // first sector
  uint32_t size = 0;      // bytes
  uint8_t date[7] = {};   // directory-record form
  std::string base;
  std::string extension;

  CDFileInfo() = default;
  // From a volume name; characters of 128 and above make it invalid.
  static CDFileInfo FromName(std::u16string_view name);
  static CDFileInfo FromBytes(std::string_view name);

  bool valid() const { return !base.empty() || !extension.empty(); }
  // "BASE.EXT;1" as listed in the directory.
  std::string Identifier() const;
  bool SameName(const CDFileInfo& other) const {
    return base == other.base && extension == other.extension;
  }
};

// Base name first, then extension, byte by byte; a beginning sorts first.
struct CDFileNameLess {
  bool operator()(const CDFileInfo& a, const CDFileInfo& b) const {
    if (a.base != b.base) return a.base < b.base;
    return a.extension < b.extension;
  }
};

// The files of a disc's directory, ordered by name.
using CDFileSet = std::set<CDFileInfo, CDFileNameLess>;

// Puts `file` into the set, replacing an entry of the same name.
void EnterFile(CDFileSet* set, const CDFileInfo& file);

}  // namespace backupmedia
