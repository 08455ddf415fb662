// ansi_text.h --- texts handed to the ANSI calls, checked against their buffers
#pragma once

#include <cstddef>
#include <string>

#include "library/fxwstring.h"

// `text` in the system's ANSI code page when it fits a buffer of `buffer`
// bytes with its terminator. A text that does not fit is refused (false),
// never cut: a shortened path or key name would name something else.
bool to_ansi(const FXWString& text, size_t buffer, std::string* out);

// An ANSI text back in UTF-16.
FXWString from_ansi(const std::string& text);
