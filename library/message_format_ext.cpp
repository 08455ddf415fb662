// message_format_ext.cpp --- sub-pattern extraction and chunked formatting for MessageFormatExt
//
// Notes:
// - ICU's formatter is given at most ten arguments per call. A pattern with
//   more references is formatted in rounds: once ten local slots are taken,
//   the pattern so far is formatted and its text becomes literal text of the
//   next round. That text is quoted first, so an apostrophe or brace that an
//   argument brought in is not read as pattern syntax.
// - Typed elements (choice, number, ...) are formatted on their own first and
//   referred to as extra string arguments; items only refer to earlier items.
#include "library/message_format_ext.h"

#include <unicode/fieldpos.h>
#include <unicode/msgfmt.h>
#include <unicode/parsepos.h>

namespace {

constexpr int kSlots = 10;
// Catalogue patterns nest a few levels; a runaway nesting is refused
// rather than recursed into.
constexpr int kMaxDepth = 64;

void formatWithIcu(const FXWString& pattern, const icu::Formattable* args, int32_t count,
                   FXWString& out, UErrorCode& status) {
  if (U_FAILURE(status)) return;
  icu::MessageFormat formatter(pattern, status);
  if (U_FAILURE(status)) return;
  icu::FieldPosition ignore(icu::FieldPosition::DONT_CARE);
  formatter.format(args, count, out, ignore, status);
}

bool isSyntax(char16_t c) { return c == u'\'' || c == u'{' || c == u'}'; }

// Makes formatted text literal pattern text again. A lone apostrophe is
// doubled; a run holding braces is quoted as a whole from its first brace
// (inside quotes an apostrophe is doubled too), since a quote closed right
// before another apostrophe would read as an escaped apostrophe instead.
FXWString quoted(const FXWString& text) {
  FXWString out;
  int32_t i = 0;
  while (i < text.length()) {
    char16_t c = text.charAt(i);
    if (!isSyntax(c)) {
      out.append(c);
      ++i;
      continue;
    }
    int32_t end = i;
    while (end < text.length() && isSyntax(text.charAt(end))) ++end;
    bool open = false;
    for (; i < end; ++i) {
      char16_t r = text.charAt(i);
      if (r != u'\'' && !open) {
        out.append(u'\'');
        open = true;
      }
      if (r == u'\'') out.append(u"''", 2);
      else out.append(r);
    }
    if (open) out.append(u'\'');
  }
  return out;
}

}  // namespace

MessageFormatExt::MessageFormatExt() {
  UErrorCode status = U_ZERO_ERROR;
  indexFormat.reset(icu::NumberFormat::createInstance(status));
  if (U_FAILURE(status)) indexFormat.reset();
  // Grouping would put a comma inside a reference number.
  if (indexFormat) indexFormat->setGroupingUsed(false);
}

MessageFormatExt::~MessageFormatExt() = default;

FXWString& MessageFormatExt::format(const FXWString& pattern, const FXFormattable* arguments,
                                    int32_t count, FXWString& result, UErrorCode& status) {
  if (U_FAILURE(status)) return result;
  if (indexFormat == nullptr) {
    status = U_MEMORY_ALLOCATION_ERROR;
    return result;
  }
  if (arguments == nullptr || count < 0) count = 0;
  items.clear();
  tooDeep = false;
  argCount = count;

  bool typed = parse(pattern, 0);
  if (tooDeep) {
    status = U_MESSAGE_PARSE_ERROR;
    return result;
  }

  std::vector<icu::Formattable> all(arguments, arguments + count);
  if (!typed) {
    // No typed element at all: one chunked formatting does it.
    formatChunked(pattern, all.data(), count, result, status);
    return result;
  }
  all.insert(all.end(), items.begin(), items.end());
  int32_t total = static_cast<int32_t>(all.size());
  for (size_t i = 0; i + 1 < items.size() && U_SUCCESS(status); ++i) {
    FXWString element = FXWString(u"{") + FXWString(items[i].getString()) + u'}';
    FXWString text;
    formatChunked(element, all.data(), total, text, status);
    all[static_cast<size_t>(count) + i].setString(text);
  }
  const FXWString last(items.back().getString());
  formatChunked(last, all.data(), total - 1, result, status);
  return result;
}

bool MessageFormatExt::parse(const FXWString& text, int depth) {
  if (depth > kMaxDepth) {
    tooDeep = true;
    return false;
  }
  FXWString outer, inner;
  int32_t level = 0;
  bool typed = false;
  for (int32_t i = 0; i < text.length() && !tooDeep; ++i) {
    char16_t c = text.charAt(i);
    if (c == u',') typed = true;
    if (c == u'{') {
      // The group's own opening brace is dropped; nested ones are kept.
      if (level++ > 0) inner.append(c);
      continue;
    }
    if (c == u'}' && level > 0) {
      if (--level > 0) {
        inner.append(c);
        continue;
      }
      if (inner.isEmpty()) continue;  // "{}" vanishes
      if (parse(inner, depth + 1)) {
        int32_t n = argCount + static_cast<int32_t>(items.size()) - 1;
        outer.append(u'{').append(indexText(n)).append(u'}');
      } else {
        outer.append(u'{').append(inner).append(u'}');
      }
      inner.remove();
      continue;
    }
    if (level > 0) inner.append(c);
    else outer.append(c);
  }
  // An unclosed group goes back as it was, for the formatter to refuse.
  if (level > 0) outer.append(u'{').append(inner);
  if (typed) addItem(outer);
  return typed;
}

void MessageFormatExt::addItem(const FXWString& text) {
  items.emplace_back(text);
}

void MessageFormatExt::formatChunked(const FXWString& pattern, const icu::Formattable* arguments,
                                     int32_t count, FXWString& result, UErrorCode& status) {
  if (U_FAILURE(status)) return;
  FXWString working, number;
  bool inReference = false;
  icu::Formattable slots[kSlots];
  int32_t slotSource[kSlots];
  int used = 0;

  for (int32_t i = 0; i < pattern.length(); ++i) {
    char16_t c = pattern.charAt(i);
    if (!inReference) {
      if (c == u'{') {
        inReference = true;
        number.remove();
      } else {
        working.append(c);
      }
      continue;
    }
    if (c != u',' && c != u'}') {
      number.append(c);
      continue;
    }
    int64_t n = argumentNumber(number, status);
    if (U_FAILURE(status)) return;
    // A number outside the arguments (negative ones included) is dropped
    // together with its brace.
    if (n >= 0 && n < count) {
      int slot = 0;
      while (slot < used && slotSource[slot] != n) ++slot;
      if (slot == used) {
        if (used == kSlots) {
          FXWString flushed;
          formatWithIcu(working, slots, kSlots, flushed, status);
          if (U_FAILURE(status)) return;
          working = quoted(flushed);
          used = 0;
          slot = 0;
        }
        slotSource[slot] = static_cast<int32_t>(n);
        slots[slot] = arguments[n];
        ++used;
      }
      working.append(u'{').append(static_cast<char16_t>(u'0' + slot));
    }
    working.append(c);
    inReference = false;
  }
  // A reference cut off by the end goes back as written, for the formatter
  // to refuse.
  if (inReference) working.append(u'{').append(number);
  FXWString text;
  formatWithIcu(working, slots, used, text, status);
  if (U_SUCCESS(status)) result.append(text);
}

int64_t MessageFormatExt::argumentNumber(const FXWString& text, UErrorCode& status) const {
  icu::Formattable value;
  indexFormat->parse(text, value, status);
  if (U_FAILURE(status)) return 0;
  if (value.getType() == icu::Formattable::kLong) return value.getLong();
  if (value.getType() == icu::Formattable::kInt64) return value.getInt64();
  return 0;
}

FXWString MessageFormatExt::indexText(int32_t n) const {
  FXWString out;
  indexFormat->format(n, out);
  return out;
}
