// name_generator.cpp --- volume names
#include "backup/archive/name_generator.h"

#include <new>
#include <utility>

namespace backupmedia {

// Builds volume names from a prefix, a number and an extension. The digits come out lowest first
// and are then reversed; ten places hold the largest value, 4294967295.
std::u16string DecimalU16(uint32_t n) {
  char16_t digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + n % 10);
    n /= 10;
  } while (n != 0);
  std::u16string text;
  while (count > 0) text.push_back(digits[--count]);
  return text;
}

ArchiveNameGenerator::ArchiveNameGenerator(std::u16string prefix, std::u16string extension)
    : prefix_(std::move(prefix)), extension_(std::move(extension)) {}

const char16_t* ArchiveNameGenerator::SetNumber(uint32_t n) {
  // The volume layer reports failures by status, never by exception.
  try {
    // Zero gives an empty number, not "0", which yields the plain name of the last volume.
    number_ = n ? DecimalU16(n) : std::u16string();
    name_ = prefix_ + number_ + extension_;
    return name_.c_str();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool ArchiveNameGenerator::StripNumber(uint32_t n) {
  if (n == 0) return false;
  std::u16string digits = DecimalU16(n);
  // Equal length is refused too, so the prefix cannot become empty: "img12" with n = 2 becomes
  // "img1", while "2" stays.
  if (prefix_.size() <= digits.size()) return false;
  if (prefix_.compare(prefix_.size() - digits.size(), digits.size(), digits) != 0) return false;
  prefix_.resize(prefix_.size() - digits.size());
  number_ = std::move(digits);
  return true;
}

}  // namespace backupmedia
