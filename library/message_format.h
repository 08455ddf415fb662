// message_format.h --- everyday message formatting with two or three arguments
#pragma once

#include "library/fxwstring.h"
#include "library/message_formattable.h"

// Clears `result` and formats `pattern` ("{1} of {0}", choice elements, ...)
// with ICU's message formatter and the default locale. A malformed pattern
// leaves `result` empty or partial; every call has its own error status.
FXWString& formatMessage2(FXWString& result, const FXWString& pattern,
                          const FXFormattable& a, const FXFormattable& b);
FXWString& formatMessage3(FXWString& result, const FXWString& pattern,
                          const FXFormattable& a, const FXFormattable& b,
                          const FXFormattable& c);
