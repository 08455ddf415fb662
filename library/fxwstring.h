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

  // Any ICU result becomes an FXWString without loss.
  FXWString(const icu::UnicodeString& s) : icu::UnicodeString(s) {}
  FXWString(icu::UnicodeString&& s) noexcept : icu::UnicodeString(std::move(s)) {}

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
