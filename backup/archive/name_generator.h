// name_generator.h --- names of an archive's volume files (img1.vkz, img2.vkz, ..., img.vkz)
#pragma once

#include <cstdint>
#include <string>

namespace backupmedia {

// Volume k of N is prefix + decimal k + extension part for k < N; the last
// volume carries the plain name (prefix + extension part).
class ArchiveNameGenerator {
 public:
  // The chosen name split at its last '.': img.vkz gives "img" and ".vkz".
  ArchiveNameGenerator(std::u16string prefix, std::u16string extension);

  // Puts the decimal digits of n between prefix and extension part (n = 0: no
  // number) and answers the whole name; null when memory ran out. The pointer
  // stays valid until the next call.
  const char16_t* SetNumber(uint32_t n);

  // When n is not 0 and the prefix ends in the digits of n and is longer than
  // them, moves the digits into the number part and answers true; else false.
  bool StripNumber(uint32_t n);

  const std::u16string& prefix() const { return prefix_; }
  const std::u16string& extension() const { return extension_; }

 private:
  std::u16string prefix_;
  std::u16string number_;
  std::u16string extension_;
  std::u16string name_;
};

// Decimal digits of n as UTF-16 ("%u").
std::u16string DecimalU16(uint32_t n);

}  // namespace backupmedia
