// ansi_text.h --- texts handed to the ANSI calls, checked against their buffers
#pragma once

#include <cstddef>
#include <string>

#include "library/fxwstring.h"

// The path buffer of the ANSI calls (MAX_PATH).
constexpr size_t kAnsiPath = 260;

// `text` in the system's ANSI code page when it fits a buffer of `buffer`
// bytes with its terminator. A text that does not fit is refused (false),
// never cut: a shortened path or key name would name something else.
bool to_ansi(const FXWString& text, size_t buffer, std::string* out);

// An ANSI text back in UTF-16.
FXWString from_ansi(const std::string& text);

// The text's UTF-16 units, for the calls that take a standard string.
inline std::u16string wide(const FXWString& text) {
  return std::u16string(text.text(), static_cast<size_t>(text.length()));
}
