// iso9660_file_info.cpp --- ISO 9660 file names of backup volumes
#include "backup/cd/iso9660_file_info.h"

namespace backupmedia {
namespace {

// Checks and normalizes volume names for the disc directory, splitting them at the period into
// base and extension; any violation gives an empty, invalid entry.
constexpr size_t kMaxName = 31;  // period included

template <class Char>
CDFileInfo FromChars(const Char* text, size_t length) {
  CDFileInfo info;
  std::string name;
  bool period = false;
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if constexpr (sizeof(Char) == 1) c &= 0xFF;
    if (c >= 128) return CDFileInfo();
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c == '.') {
      if (period || i == 0) return CDFileInfo();
      period = true;
    } else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
      return CDFileInfo();
    }
    name += static_cast<char>(c);
  }
  // "vol1" becomes "VOL1." and is listed as "VOL1.;1". The added period counts towards the limit,
  // so 31 characters without one are too many. An empty name ends up as "." and is therefore
  // invalid.
  if (!period) name += '.';
  if (name.size() > kMaxName) return CDFileInfo();
  size_t dot = name.find('.');
  info.base = name.substr(0, dot);
  info.extension = name.substr(dot + 1);
  return info;
}

}  // namespace

CDFileInfo CDFileInfo::FromName(std::u16string_view name) { return FromChars(name.data(), name.size()); }

CDFileInfo CDFileInfo::FromBytes(std::string_view name) { return FromChars(name.data(), name.size()); }

std::string CDFileInfo::Identifier() const { return base + "." + extension + ";1"; }

void EnterFile(CDFileSet* set, const CDFileInfo& file) {
  // insert alone would keep an existing entry of the same name, with its old extent and size.
  set->erase(file);
  set->insert(file);
}

}  // namespace backupmedia
