// message_format_ext.h --- MessageFormatExt: message patterns with any number of arguments
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/fmtable.h>
#include <unicode/numfmt.h>
#include <unicode/utypes.h>

#include "library/fxwstring.h"
#include "library/message_formattable.h"

// Formats catalogue patterns whose references use argument numbers of any
// size ("{47}", "{7,choice,0#|0<Volume label:\t{5}\n}", nested) by splitting
// the typed elements out, formatting them innermost first, and giving each
// call of ICU's formatter at most ten arguments, renumbered. One object
// serves one call; use it on the stack.
class MessageFormatExt {
 public:
  MessageFormatExt();
  ~MessageFormatExt();
  MessageFormatExt(const MessageFormatExt&) = delete;
  MessageFormatExt& operator=(const MessageFormatExt&) = delete;

  // Appends the formatted `pattern` to `result` (callers pass it empty).
  // References may use any number below `count`; others are dropped. Does
  // nothing when `status` already reports a failure, and reports ICU's
  // failures through it; a malformed pattern gives a partial or empty
  // result, never an exception. Text that an argument brings in (an
  // apostrophe, a brace) comes out as it was.
  FXWString& format(const FXWString& pattern, const FXFormattable* arguments, int32_t count,
                    FXWString& result, UErrorCode& status);

 private:
  // Collects the typed sub-patterns of `text`, innermost first; answers
  // whether `text` itself is typed (holds a comma).
  bool parse(const FXWString& text, int depth);
  void addItem(const FXWString& text);
  // Formats `pattern` over `count` arguments in rounds of at most ten.
  void formatChunked(const FXWString& pattern, const icu::Formattable* arguments, int32_t count,
                     FXWString& result, UErrorCode& status);
  // The argument number a reference names: 0 for a non-integer number; a
  // failure status when the text is no number at all.
  int64_t argumentNumber(const FXWString& text, UErrorCode& status) const;
  FXWString indexText(int32_t n) const;

  std::vector<icu::Formattable> items;  // sub-pattern texts, innermost first
  int32_t argCount = 0;
  std::unique_ptr<icu::NumberFormat> indexFormat;
  bool tooDeep = false;
};
