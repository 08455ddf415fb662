// fxwstring.h --- FXWString, the system's UTF-16 string on ICU's UnicodeString
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/unistr.h>

// The one string type of the system. It adds no data to icu::UnicodeString,
// so every UnicodeString operation (append, indexOf, toLower, ...) applies,
// and an FXWString is passed and returned by value.
class FXWString : public icu::UnicodeString {
 public:
  FXWString() = default;
  FXWString(const FXWString&) = default;
  FXWString(FXWString&&) noexcept = default;
  FXWString& operator=(const FXWString&) = default;
  FXWString& operator=(FXWString&&) noexcept = default;
  ~FXWString() override;

  // Any ICU result becomes an FXWString without loss. It is always a copy,
  // also from a temporary: a moved UnicodeString keeps a read-only alias
  // (tempSubString) pointing into its source, while a copy takes the text
  // into a buffer of its own. A counted buffer is shared by a copy, so this
  // costs no more than a move for long text.
  FXWString(const icu::UnicodeString& s) : icu::UnicodeString(s) {}

  // From a zero-terminated UTF-16 text; a null pointer gives the empty string.
  FXWString(const char16_t* text);
  // From `length` UTF-16 code units (no terminator needed).
  FXWString(const char16_t* text, int32_t length) : icu::UnicodeString(text, length) {}
  // One UTF-16 code unit.
  explicit FXWString(char16_t c) : icu::UnicodeString(c) {}
  // From bytes in the named code page (as ICU names them; null is the
  // platform's default code page). A null pointer gives the empty string.
  FXWString(const char* bytes, const char* codepage);
  FXWString(const char* bytes, int32_t length, const char* codepage);

  // UTF-8 at the edges of the system (POSIX paths, the toolkit, logs).
  // Ill-formed UTF-8 becomes U+FFFD.
  static FXWString fromUtf8(std::string_view utf8);
  std::string toUtf8() const;

  // Zero-terminated UTF-16 view of the content; valid until the string
  // is next changed. It may write the terminator into the string's own
  // buffer, so it is not for a string that other threads read meanwhile.
  const char16_t* text() const;

  // The `length` code units from `start` (clamped to the text), as a string
  // of its own.
  FXWString substring(int32_t start, int32_t length = INT32_MAX) const;
  // The code units from `start` up to `limit`, as substring().
  FXWString substringBetween(int32_t start, int32_t limit = INT32_MAX) const;

  // ICU's aliasing calls leave a string pointing into text it does not own,
  // which dangles once that text changes or goes; an FXWString always owns
  // its text, so they are not offered (use plain setTo() and assignment).
  // tempSubString() stays for use inside one expression: its result is a
  // plain UnicodeString, and becoming an FXWString copies it.
  FXWString& fastCopyFrom(const icu::UnicodeString& src) = delete;
  using icu::UnicodeString::setTo;
  icu::UnicodeString& setTo(UBool isTerminated, icu::ConstChar16Ptr text, int32_t textLength) = delete;
  icu::UnicodeString& setTo(char16_t* buffer, int32_t buffLength, int32_t buffCapacity) = delete;
  // Swapping with a plain UnicodeString could take in an alias.
  void swap(icu::UnicodeString& other) = delete;
  void swap(FXWString& other) noexcept { icu::UnicodeString::swap(other); }

  // The field after the first `count` occurrences of `delimiter`, up to the
  // next one or the end; empty when there are fewer than `count` delimiters.
  FXWString section(int32_t count, char16_t delimiter) const;
  // section(), then every `removed` character deleted (a label without its
  // hot-key ampersand).
  FXWString sectionWithout(int32_t count, char16_t delimiter, char16_t removed) const;
  // Index of the first `c` at or after `start`, or -1.
  int32_t find(char16_t c, int32_t start = 0) const;

  // Replaces the content with printf-style output, following the Windows C
  // library's wide conventions (%s wide text, %S narrow text, %I64d, ...).
  // At most 32766 characters are produced; longer output is cut there.
  FXWString& format(const char16_t* fmt, ...);
  FXWString& vformat(const char16_t* fmt, va_list args);
};

// Concatenations: the left operand followed by the right one.
FXWString operator+(const FXWString& a, const FXWString& b);
// Mixed with a plain UnicodeString (otherwise ambiguous with ICU's own).
FXWString operator+(const FXWString& a, const icu::UnicodeString& b);
FXWString operator+(const icu::UnicodeString& a, const FXWString& b);
FXWString operator+(const FXWString& a, const char16_t* b);
FXWString operator+(const FXWString& a, char16_t b);
