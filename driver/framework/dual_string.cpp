// dual_string.cpp --- two-form strings
#include "driver/framework/dual_string.h"

#include <cstdarg>
#include <cstring>

#include "driver/framework/format_string.h"
#include "platform/ring0/ring0.h"

namespace svx {

namespace {

// Keeps one text in a wide and a narrow form that share a single length, and builds a missing form
// from the other on request. Setters and adopters clear both forms first, so no outdated form
// survives a change. Append and Compare work on the narrow form, and Format passes its scratch
// text to SetNarrow. When memory runs out, the setters leave the string empty, and Wide and Narrow
// answer null.
template <typename C>
uint32_t Length(const C* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

template <typename C>
C* Copy(const C* text, uint32_t n) {
  auto* copy = static_cast<C*>(AllocateMemory((n + 1) * sizeof(C)));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n * sizeof(C));
  copy[n] = 0;
  return copy;
}

}  // namespace

void DualString::Clear() {
  FreeMemory(wide_);
  FreeMemory(narrow_);
  wide_ = nullptr;
  narrow_ = nullptr;
  length_ = 0;
}

void DualString::AdoptNarrow(char* text) {
  Clear();
  if (!text) return;
  narrow_ = text;
  length_ = Length(text);
}

void DualString::AdoptWide(char16_t* text) {
  Clear();
  if (!text) return;
  wide_ = text;
  length_ = Length(text);
}

void DualString::SetNarrow(const char* text) {
  // Frees the old forms before the copy, so the text must not point into this string.
  Clear();
  if (!text) return;
  const uint32_t n = Length(text);
  narrow_ = Copy(text, n);
  if (narrow_) length_ = n;
}

void DualString::SetWide(const char16_t* text) {
  Clear();
  if (!text) return;
  const uint32_t n = Length(text);
  wide_ = Copy(text, n);
  if (wide_) length_ = n;
}

const char16_t* DualString::Wide() {
  if (!wide_ && narrow_) {
    auto* w = static_cast<char16_t*>(AllocateMemory((length_ + 1) * sizeof(char16_t)));
    if (!w) return nullptr;
    // Runs through length_ to take the NUL too. The unsigned cast stops sign extension: byte 0xE9
    // becomes 0x00E9, not 0xFFE9.
    for (uint32_t i = 0; i <= length_; ++i) w[i] = static_cast<unsigned char>(narrow_[i]);
    wide_ = w;
  }
  return wide_;
}

const char* DualString::Narrow() {
  if (!narrow_ && wide_) {
    auto* n = static_cast<char*>(AllocateMemory(length_ + 1));
    if (!n) return nullptr;
    // One byte per wide character, so length_ holds for both forms.
    for (uint32_t i = 0; i < length_; ++i) n[i] = static_cast<char>(ifsmgr::UniCharToOEM(wide_[i]));
    n[length_] = 0;
    narrow_ = n;
  }
  return narrow_;
}

uint32_t DualString::Format(const char* fmt, ...) {
  Clear();
  auto* scratch = static_cast<char*>(AllocateMemory(kFormatCapacity));
  if (!scratch) return 0;
  va_list args;
  va_start(args, fmt);
  const int32_t n = FormatStringV(scratch, kFormatCapacity, fmt, args);
  va_end(args);
  if (n > 0) SetNarrow(scratch);
  FreeMemory(scratch);
  return length_;
}

bool DualString::Append(const char* text) {
  if (!text) return true;
  // A null narrow form is normal for an empty string and an error only when there is text to keep.
  if (!Narrow() && length_) return false;
  const uint32_t add = Length(text);
  auto* joined = static_cast<char*>(AllocateMemory(length_ + add + 1));
  if (!joined) return false;
  if (narrow_) std::memcpy(joined, narrow_, length_);
  std::memcpy(joined + length_, text, add + 1);
  const uint32_t n = length_ + add;
  // Comes after both copies, so the appended text may be this string's own. It zeroes length_,
  // hence the sum saved in n, and drops the wide form, which no longer matches.
  Clear();
  narrow_ = joined;
  length_ = n;
  return true;
}

bool DualString::AppendChar(char c) {
  const char text[2] = {c, 0};
  return Append(text);
}

int DualString::Compare(const char* text) {
  const char* mine = Narrow();
  if (!mine) mine = "";
  if (!text) text = "";
  // Unsigned bytes put codes above 0x7F after ASCII: 0xE9 against 0x41 gives 168.
  auto* a = reinterpret_cast<const unsigned char*>(mine);
  auto* b = reinterpret_cast<const unsigned char*>(text);
  while (*a && *a == *b) ++a, ++b;
  return *a - *b;
}

}  // namespace svx
