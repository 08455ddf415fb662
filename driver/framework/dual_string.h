// dual_string.h --- a string with a wide (UTF-16) and a narrow (OEM code page) form
#pragma once

#include <cstdint>

#include "driver/framework/memory.h"

namespace svx {

// Either form may be missing; both are NUL-terminated heap copies owned by
// the string. The length counts characters without the NUL.
class DualString : public HeapObject {
 public:
  // The longest text Format produces.
  static constexpr uint32_t kFormatCapacity = 4096;

  DualString() = default;
  explicit DualString(const char* narrow) { SetNarrow(narrow); }
  explicit DualString(const char16_t* wide) { SetWide(wide); }
  ~DualString() { Clear(); }
  DualString(const DualString&) = delete;
  DualString& operator=(const DualString&) = delete;

  // Take over a heap text (AllocateMemory) without copying.
  void AdoptNarrow(char* text);
  void AdoptWide(char16_t* text);

  // Free both forms and copy the text; null leaves the string empty.
  void SetNarrow(const char* text);
  void SetWide(const char16_t* text);
  void Clear();

  // Built from the other form on first use (and kept); null when empty or
  // out of memory. Wide zero-extends each byte; Narrow maps each character
  // through the OEM table.
  const char16_t* Wide();
  const char* Narrow();

  // Formats (FormatString) into a scratch buffer of kFormatCapacity bytes and
  // keeps an exact copy; an empty result, a longer one or an error leaves the
  // string empty. Answers the length.
  uint32_t Format(const char* fmt, ...);
  // Append narrow text or one character (the narrow form is built first).
  bool Append(const char* text);
  bool AppendChar(char c);
  // Bytewise difference of the first unequal bytes of the narrow forms.
  int Compare(const char* text);

  uint32_t length() const { return length_; }

 private:
  char16_t* wide_ = nullptr;
  char* narrow_ = nullptr;
  uint32_t length_ = 0;
};

}  // namespace svx
