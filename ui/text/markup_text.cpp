// markup_text.cpp --- parsing the text view's mark-up
//
// Notes: the parse works on copies and commits them only when the whole
// source was read, so a text with an unclosed tag leaves the previous text
// (plain text, styles, runs and links) as it was.
#include "ui/text/markup_text.h"

#include <memory>

#include "library/string_number.h"

namespace {

// Turns mark-up into plain text, a map of styles keyed by plain-text position, a list of links and
// a list of runs. The parse first strips the tags, recording the style in force after each one,
// and then cuts the plain text at the iterator's boundaries and after tabs. Positions in styles
// and runs therefore count plain characters, not source characters. Runs leave here without x or
// width, which the line layout fills in.
bool startsTag(const FXWString& s, int32_t i) {
  if (s.charAt(i) != u'<' || i + 1 >= s.length()) return false;
  char16_t next = s.charAt(i + 1);
  return (next >= u'a' && next <= u'z') || next == u'/';
}

bool is(const FXWString& name, const char16_t* a, const char16_t* b = nullptr) {
  return name == FXWString(a) || (b != nullptr && name == FXWString(b));
}

}  // namespace

MarkupText::MarkupText(int32_t linkColor, bool justifyDefault) : linkColor_(linkColor) {
  if (justifyDefault) defaults_.flags = text_style::kJustify;
  // An entry at position 0 is needed before the first parse too, because styleAt() dereferences
  // the entry it finds.
  styles_[0] = defaults_;
}

// For the text "url=a.html id=3" and the key "url", the value starts at 4 and ends at the space at
// 10, giving "a.html". An absent key and an empty value both give an empty string.
FXWString MarkupText::attribute(const FXWString& attributes, const FXWString& key) {
  if (key.isEmpty()) return FXWString();
  int32_t at = attributes.indexOf(key);
  if (at < 0) return FXWString();
  int32_t from = at + key.length() + 1;
  if (from >= attributes.length()) return FXWString();
  int32_t to = attributes.indexOf(u' ', from);
  if (to < 0) to = attributes.length();
  return attributes.substringBetween(from, to);
}

// upper_bound finds the first entry past the position, so the one before it is in force. With
// entries at 0 and 5, position 4 gets entry 0 and position 5 gets entry 5.
const TextStyle& MarkupText::styleAt(int32_t position, int32_t* entryStart) const {
  auto it = styles_.upper_bound(position);
  if (it != styles_.begin()) --it;
  if (entryStart != nullptr) *entryStart = it->first;
  return it->second;
}

// A lone '>' needs no replacement, because the parser looks for it only after a tag has begun.
FXWString MarkupText::literal(const FXWString& text) {
  FXWString out;
  for (int32_t i = 0; i < text.length(); ++i) {
    if (text.charAt(i) == u'<') out.append(FXWString(u"<lt>"));
    else out.append(text.charAt(i));
  }
  return out;
}

bool MarkupText::parse(const FXWString& source, icu::BreakIterator* lineBreaks) {
  using namespace text_style;
  if (lineBreaks == nullptr) return false;
  FXWString plain;
  std::map<int32_t, TextStyle> styles;
  std::vector<FXWString> links;
  char16_t hotKey = 0;
  TextStyle current = defaults_;
  styles[0] = current;

  const int32_t n = source.length();
  for (int32_t i = 0; i < n;) {
    // A '<' before anything but a lower-case letter or a slash is plain text, so "3 < 4" needs no
    // escaping.
    if (!startsTag(source, i)) {
      plain.append(source.charAt(i++));
      continue;
    }
    const int32_t close = source.indexOf(u'>', i + 1);
    if (close < 0) return false;
    const FXWString tag = source.substringBetween(i + 1, close);
    const int32_t space = tag.indexOf(u' ');
    const bool hasAttributes = space >= 0;
    const FXWString name = hasAttributes ? tag.substring(0, space) : tag;
    const FXWString attributes = hasAttributes ? tag.substring(space + 1) : FXWString();
    // Alignment tags start a new line unless they already stand at one.
    const bool atLineStart = i == 0 || source.charAt(i - 1) == u'\n';
    char16_t inserted = 0;
    if (is(name, u"center", u"c")) {
      current.flags |= kCenter;
      if (!atLineStart) inserted = u'\n';
    } else if (is(name, u"right", u"r")) {
      current.flags |= kRight;
      if (!atLineStart) inserted = u'\n';
    } else if (is(name, u"width", u"w")) {
      current.flags |= kJustify;
      if (!atLineStart) inserted = u'\n';
    } else if (is(name, u"/center", u"/c") || is(name, u"/right", u"/r") || is(name, u"/width", u"/w")) {
      // Any closing alignment tag clears all the alignment bits, whichever tag set them.
      current.flags &= ~kAlignMask;
      if (!atLineStart) inserted = u'\n';
    } else if (is(name, u"tab")) {
      inserted = u'\t';
    } else if (is(name, u"lt")) {
      inserted = u'<';
    } else if (is(name, u"indent")) {
      current.flags |= kIndent;
      if (hasAttributes) {
        FXWString value = attribute(attributes, u"value");
        // A tag without attributes keeps the indent last set; one with attributes but no value
        // goes back to 4.
        current.indent = value.isEmpty() ? 4 : parseInteger(value);
      }
    } else if (is(name, u"/indent")) {
      current.flags &= ~kIndent;
    } else if (is(name, u"tabpoint")) {
      if (hasAttributes) {
        FXWString value = attribute(attributes, u"value");
        if (!value.isEmpty()) current.tabPoint = parseInteger(value);
      }
    } else if (is(name, u"/tabpoint")) {
      current.tabPoint = 8;
    } else if (is(name, u"bold", u"b")) {
      current.flags |= kBold;
    } else if (is(name, u"/bold", u"/b")) {
      current.flags &= ~kBold;
    } else if (is(name, u"link")) {
      // A link without an address still adds an empty string, so the index taken from the list
      // size on the next line is its own.
      links.push_back(attribute(attributes, u"url"));
      current.linkIndex = static_cast<int32_t>(links.size()) - 1;
      current.flags |= kLink | kUnderline;
      current.color = linkColor_;
    } else if (is(name, u"/link")) {
      current.color = -1;
      current.flags &= ~(kLink | kUnderline);
    } else if (is(name, u"nowrap")) {
      current.flags |= kNoWrap;
    } else if (is(name, u"/nowrap")) {
      current.flags &= ~kNoWrap;
    } else if (is(name, u"hotkey")) {
      current.flags |= kUnderline;
      // The key is read from the source right after the tag, so "<hotkey>File" gives 'F'. A later
      // tag replaces an earlier one.
      if (close + 1 < n) hotKey = source.charAt(close + 1);
    } else if (is(name, u"/hotkey")) {
      current.flags &= ~kUnderline;
    }
    // Adjacent tags share one position, and the last write holds their combined style. The entry
    // is made before the inserted character is appended, so that character has the new style: in
    // "ab<center>cd" both the entry and the line feed are at 2. Unknown tags also end here and
    // just vanish from the text.
    styles[plain.length()] = current;
    if (inserted != 0) plain.append(inserted);
    i = close + 1;
  }

  // Runs: the pieces between line-break opportunities.
  std::vector<TextRun> runs;
  int32_t hardLines = 1;
  lineBreaks->setText(plain);
  uint8_t carried = 0;
  int32_t start = lineBreaks->first();
  int32_t boundary = lineBreaks->next();
  while (boundary != icu::BreakIterator::DONE) {
    // A tab always ends its run, also where the line may not break after it
    // (before a hyphen): what follows starts at the next tab stop, and the
    // tab itself is never drawn.
    int32_t end = boundary;
    const int32_t tab = plain.indexOf(u'\t', start);
    // For "a", tab, "-b" with a boundary at 3, the tab at 1 sets the end to 2, and the rest up to
    // 3 becomes the next run.
    if (tab >= 0 && tab + 1 < boundary) end = tab + 1;
    TextRun run;
    run.start = start;
    run.end = end;
    run.flags = carried;
    carried = 0;
    // The line feed is cut from the run so that it is never measured. A blank line leaves an empty
    // run that still carries the flag, and the length tests below guard against such runs.
    if (run.end > run.start && plain.charAt(run.end - 1) == u'\n') {
      run.flags |= run_flag::kParagraphEnd;
      ++hardLines;
      --run.end;
    }
    if (run.end > run.start && plain.charAt(run.end - 1) == u'\t') {
      --run.end;
      // The flag belongs to the run after the tab, as that is the one to be moved to a tab stop.
      carried = run_flag::kAfterTab;
    }
    if (run.end > run.start && plain.charAt(run.end - 1) == u' ') run.flags |= run_flag::kSpaceEnd;
    runs.push_back(run);
    start = end;
    // The iterator advances only once the boundary is reached, so text left after a tab split is
    // not skipped.
    if (end == boundary) boundary = lineBreaks->next();
  }

  plain_ = std::move(plain);
  styles_ = std::move(styles);
  links_ = std::move(links);
  runs_ = std::move(runs);
  hardLines_ = hardLines;
  hotKey_ = hotKey;
  return true;
}
