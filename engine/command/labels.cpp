// labels.cpp --- volume labels and partition types as display text
#include "engine/command/labels.h"

#include <string>

#include "engine/disk/partition_type.h"
#include "engine/command/session.h"
#include "generic/partition_info.h"
#include "library/codepage.h"
#include "library/endian.h"
#include "library/locale_format.h"

namespace {

// Turns raw label bytes and partition type numbers into display strings. A missing label or kind
// is first filled in from the current item through engineQuery, then the kind decides between
// copying UTF-16 units and converting bytes with a named converter. Unusable input gives an empty
// string.
const char* converterFor(uint8_t kind, std::string& name) {
  if (volcore::fsKindIsExt(kind)) name = ansiConverterName();
  else if (volcore::fsKindIsFat(kind)) name = oemConverterName();
  else name.clear();
  return name.empty() ? nullptr : name.c_str();  // null: ICU's default converter
}

}  // namespace

FXWString volumeTextToString(const uint8_t* label, uint8_t kind) {
  if (!label) label = reinterpret_cast<const uint8_t*>(engineQuery(37));
  if (kind == 0) kind = static_cast<uint8_t>(engineQuery(62));
  FXWString out;
  const uint32_t length = volcore::fsKindLabelLength(kind);
  if (!label || length == 0 || length > 64) return out;
  if (volcore::fsKindHasUnicodeLabel(kind)) {
    // Trailing units up to 32 are dropped, which covers both zero and space padding: 'A', 'B',
    // space, 0 leaves two units.
    int32_t units = static_cast<int32_t>(length / 2);
    while (units > 0 && le::get16(label + 2 * (units - 1)) <= 32) --units;
    for (int32_t i = 0; i < units; ++i) out.append(static_cast<UChar>(le::get16(label + 2 * i)));
    return out;
  }
  int32_t bytes = static_cast<int32_t>(length);
  while (bytes > 0 && label[bytes - 1] <= 32) --bytes;
  if (bytes == 0) return out;
  // converterFor returns a pointer into this string, so it must live until the conversion is done.
  std::string name;
  char16_t wide[65];
  const int32_t n = convertToWide(wide, 64, reinterpret_cast<const char*>(label), bytes,
                                  converterFor(kind, name));
  out.append(reinterpret_cast<const UChar*>(wide), 0, n);
  return out;
}

FXWString partitionTypeString(uint8_t type) {
  FXWString out;
  // Going through unsigned char keeps bytes above 127 from being sign-extended.
  if (const char* name = volcore::partitionTypeName(type))
    for (const char* p = name; *p; ++p) out.append(static_cast<UChar>(static_cast<unsigned char>(*p)));
  return out;
}
