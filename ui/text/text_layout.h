// text_layout.h --- wrapping the runs of a mark-up text into aligned lines
#pragma once

#include <cstdint>
#include <vector>

#include "ui/text/markup_text.h"

// Text widths in the view's normal or bold font.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual int32_t width(const char16_t* text, int32_t length, bool bold) const = 0;
};

struct TextLine {
  int32_t firstRun = 0;
  int32_t lastRun = 0;
};

struct TextLayoutResult {
  std::vector<TextLine> lines;
  int32_t contentWidth = 0;  // widest line, without margins
};

// Wraps the runs of `text` (their x, width and wrap flags are rewritten) for
// a text width `width` without margins: 0 only measures, a negative width
// breaks after every run. A run never breaks inside: one wider than the
// width overflows its line.
TextLayoutResult wrapLines(MarkupText& text, const TextMeasure& measure, int32_t width, int32_t marginLeft);
