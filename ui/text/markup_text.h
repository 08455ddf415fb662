// markup_text.h --- the mark-up of catalogue texts parsed into plain text, styles, runs and links
//
// Display-free: the text view (text_view.h) draws what this holds, and the
// line layout (text_layout.h) places its runs.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <unicode/brkiter.h>

#include "library/fxwstring.h"

// Style bits. A line's alignment is the low four bits taken as one value.
namespace text_style {
constexpr uint32_t kRight = 0x1;
constexpr uint32_t kCenter = 0x2;
constexpr uint32_t kJustify = 0x4;
constexpr uint32_t kAlignMask = 0xF;
constexpr uint32_t kBold = 0x20;
constexpr uint32_t kUnderline = 0x80;
constexpr uint32_t kLink = 0x100;
constexpr uint32_t kIndent = 0x200;
constexpr uint32_t kNoWrap = 0x400;
}  // namespace text_style

// Run flags.
namespace run_flag {
constexpr uint8_t kParagraphEnd = 0x1;  // a line feed followed (not part of the run)
constexpr uint8_t kWrapEnd = 0x2;       // the run ends a wrapped line
constexpr uint8_t kNoBreak = 0x4;       // no line break may follow
constexpr uint8_t kSpaceEnd = 0x8;      // the run ends with a space
constexpr uint8_t kAfterTab = 0x10;     // starts at the next tab stop
}  // namespace run_flag

struct TextStyle {
  uint32_t flags = 0;
  int32_t color = -1;      // -1: the view's text colour
  int32_t backColor = -1;  // -1: the widget's background
  int32_t indent = 4;      // in widths of "x"
  int32_t tabPoint = 8;    // in widths of "x"
  int32_t linkIndex = 0;
  bool operator==(const TextStyle&) const = default;
};

struct TextRun {
  int32_t start = 0;
  int32_t end = 0;  // exclusive
  int32_t x = 0;    // left edge, margin included
  int32_t width = 0;
  uint8_t flags = 0;
};

class MarkupText {
 public:
  // `linkColor` is what a link tag sets as the text colour; `justifyDefault`
  // makes justified the default alignment.
  MarkupText(int32_t linkColor, bool justifyDefault);

  // Parses `source` and splits the plain text into runs at the line-break
  // opportunities of `lineBreaks`. False, with everything unchanged, without
  // an iterator or when a tag has no closing ">".
  bool parse(const FXWString& source, icu::BreakIterator* lineBreaks);

  // `text` as mark-up that shows it as it stands: every '<' becomes the tag
  // <lt>, so outside text can neither add tags nor break the parse.
  static FXWString literal(const FXWString& text);

  const FXWString& plainText() const { return plain_; }
  const std::map<int32_t, TextStyle>& styles() const { return styles_; }
  std::vector<TextRun>& runs() { return runs_; }
  const std::vector<TextRun>& runs() const { return runs_; }
  const std::vector<FXWString>& links() const { return links_; }
  int32_t hardLineCount() const { return hardLines_; }
  // The character after the last "hotkey" tag; 0 when there is none.
  char16_t hotKey() const { return hotKey_; }

  // The style in effect at `position`, and where that style entry begins.
  const TextStyle& styleAt(int32_t position, int32_t* entryStart = nullptr) const;

  // The value of `key` in a tag's attribute text: after the key and one
  // character ("="), up to the next space. Quotes are not special.
  static FXWString attribute(const FXWString& attributes, const FXWString& key);

 private:
  TextStyle defaults_;
  int32_t linkColor_;
  FXWString plain_;
  std::map<int32_t, TextStyle> styles_;
  std::vector<TextRun> runs_;
  std::vector<FXWString> links_;
  int32_t hardLines_ = 1;
  char16_t hotKey_ = 0;
};
