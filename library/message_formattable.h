// message_formattable.h --- FXFormattable, one argument of a message-format call
#pragma once

#include <cstdint>

#include <unicode/fmtable.h>

#include "library/fxwstring.h"

// An ICU Formattable made from a string or a number; it adds no data, so
// arrays of it are argument lists for ICU's message formatter as they stand.
class FXFormattable : public icu::Formattable {
 public:
  FXFormattable() = default;
  FXFormattable(const FXFormattable&) = default;
  FXFormattable& operator=(const FXFormattable&) = default;
  ~FXFormattable() override;

  FXFormattable(const icu::UnicodeString& s) : icu::Formattable(s) {}
  FXFormattable(const char16_t* s) : icu::Formattable(FXWString(s)) {}
  FXFormattable(int32_t v) : icu::Formattable(v) {}
  // Unsigned values keep their sign-less meaning (disk sizes above 2^31).
  FXFormattable(uint32_t v) : icu::Formattable(static_cast<int64_t>(v)) {}
  FXFormattable(int64_t v) : icu::Formattable(v) {}
  FXFormattable(double v) : icu::Formattable(v) {}
};

static_assert(sizeof(FXFormattable) == sizeof(icu::Formattable),
              "argument arrays are handed to ICU as Formattable arrays");
