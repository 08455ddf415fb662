// markup_text_test.cpp --- the text view's mark-up and line layout, without a display
#include <cctype>
#include <climits>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/brkiter.h>

#include "ui/text/markup_text.h"
#include "ui/text/text_layout.h"

namespace {

using namespace text_style;

constexpr int32_t kBlue = 0xFF0000;
constexpr int32_t kMargin = 4;

// Every character 10 pixels wide, bold ones 12.
class FixedMeasure : public TextMeasure {
 public:
  int32_t width(const char16_t*, int32_t length, bool bold) const override { return length * (bold ? 12 : 10); }
};

std::unique_ptr<icu::BreakIterator> lineBreaks() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getUS(), status));
  EXPECT_TRUE(U_SUCCESS(status));
  return it;
}

struct Parsed {
  MarkupText text{kBlue, false};
  std::unique_ptr<icu::BreakIterator> breaks = lineBreaks();
  bool ok = false;
  explicit Parsed(const char* source) { ok = text.parse(FXWString::fromUtf8(source), breaks.get()); }
};

struct ParseCase {
  const char* source;
  const char* plain;
  int32_t probe;          // a plain-text position
  uint32_t flagsAtProbe;  // the style bits in effect there
};

// A name for CTest: letters and digits of the source, then the probed position.
void PrintTo(const ParseCase& c, std::ostream* os) {
  for (const char* p = c.source; *p != 0; ++p) *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
  *os << '@' << c.probe;
}

class MarkupParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MarkupParse, GivesPlainTextAndStyles) {
  const ParseCase& c = GetParam();
  Parsed p(c.source);
  ASSERT_TRUE(p.ok) << c.source;
  EXPECT_EQ(p.text.plainText().toUtf8(), c.plain) << c.source;
  EXPECT_EQ(p.text.styleAt(c.probe).flags, c.flagsAtProbe) << c.source;
}

INSTANTIATE_TEST_SUITE_P(
    Tags, MarkupParse,
    ::testing::Values(
        ParseCase{"a <b>b</b> c", "a b c", 2, kBold},                 // the bold letter
        ParseCase{"a <b>b</b> c", "a b c", 3, 0},                     // and after it
        ParseCase{"a <bold>b</bold> c", "a b c", 2, kBold},
        ParseCase{"x<center>y", "x\ny", 2, kCenter},                  // a line feed is inserted
        ParseCase{"x\n<center>y", "x\ny", 2, kCenter},                // but not after one
        ParseCase{"<c>y</c>", "y\n", 0, kCenter},                     // nor at the very start
        ParseCase{"<center><right>y", "\ny", 1, kCenter | kRight},    // both bits: left-aligned
        ParseCase{"<r>y</r>z", "y\nz", 2, 0},                         // closing clears the alignment
        ParseCase{"a<tab>b", "a\tb", 2, 0},
        ParseCase{"<w>a b</w>", "a b\n", 0, kJustify},
        ParseCase{"<nowrap>a b</nowrap> c", "a b c", 2, kNoWrap},
        ParseCase{"<indent value=3>a</indent>b", "ab", 0, kIndent},
        ParseCase{"<link url=http://e.org/x>site</link>!", "site!", 1, kLink | kUnderline},
        ParseCase{"<hotkey>b</hotkey>ack", "back", 0, kUnderline},
        ParseCase{"<unknown attr=1>a", "a", 0, 0},                    // other names are dropped
        ParseCase{"a<B and <1 or < 2", "a<B and <1 or < 2", 0, 0},    // "<" before no lower-case letter is text
        ParseCase{"</b>a", "a", 0, 0}),                               // a lone closing tag
    [](const auto& info) { return std::to_string(info.index); });

TEST(MarkupAttributes, IndentTabPointAndLinkValues) {
  Parsed indent("<indent value=3>a</indent><indent>b</indent><indent value=>c");
  ASSERT_TRUE(indent.ok);
  EXPECT_EQ(indent.text.styleAt(0).indent, 3);
  EXPECT_EQ(indent.text.styleAt(1).indent, 3);  // no attributes: the previous indentation stays
  EXPECT_EQ(indent.text.styleAt(2).indent, 4);  // an empty value: 4

  Parsed tab("<tabpoint value=5>a</tabpoint>b");
  EXPECT_EQ(tab.text.styleAt(0).tabPoint, 5);
  EXPECT_EQ(tab.text.styleAt(1).tabPoint, 8);

  // Quotes are no delimiters; the value runs to the first space.
  Parsed link("<link url=\"http://a\" title=x>a</link><link url=http://b>b");
  ASSERT_TRUE(link.ok);
  ASSERT_EQ(link.text.links().size(), 2u);
  EXPECT_EQ(link.text.links()[0].toUtf8(), "\"http://a\"");
  EXPECT_EQ(link.text.links()[1].toUtf8(), "http://b");
  EXPECT_EQ(link.text.styleAt(1).linkIndex, 1);
  EXPECT_EQ(link.text.styleAt(1).color, kBlue);

  Parsed hot("<hotkey>b</hotkey>");
  EXPECT_EQ(hot.text.hotKey(), u'b');
}

TEST(MarkupLiteral, OutsideTextShowsAsItStandsAndAddsNoStyle) {
  const FXWString comment = FXWString::fromUtf8("<link url=\"http://x\">here</link> <b>bold <b and 3<4");
  Parsed parsed(MarkupText::literal(comment).toUtf8().c_str());
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.text.plainText().toUtf8(), comment.toUtf8());
  EXPECT_EQ(parsed.text.styleAt(10).flags, 0u);
}

TEST(MarkupParseFailure, UnclosedTagKeepsThePreviousText) {
  MarkupText text(kBlue, false);
  auto breaks = lineBreaks();
  ASSERT_TRUE(text.parse(u"<b>good</b> <link url=http://x>text</link>", breaks.get()));
  const size_t runs = text.runs().size();
  EXPECT_FALSE(text.parse(u"bad <b", breaks.get()));
  EXPECT_FALSE(text.parse(u"bad </b", breaks.get()));
  EXPECT_EQ(text.plainText().toUtf8(), "good text");
  EXPECT_EQ(text.runs().size(), runs);
  EXPECT_EQ(text.links().size(), 1u);
  EXPECT_FALSE(text.parse(u"fine", nullptr));  // no line-break iterator
  EXPECT_EQ(text.plainText().toUtf8(), "good text");
}

TEST(MarkupRuns, LineFeedsTabsAndSpacesMarkTheRuns) {
  Parsed p("one two\nthree<tab>four");
  ASSERT_TRUE(p.ok);
  const auto& runs = p.text.runs();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(p.text.hardLineCount(), 2);
  EXPECT_EQ(runs[0].flags, run_flag::kSpaceEnd);                  // "one "
  EXPECT_EQ(runs[1].flags, run_flag::kParagraphEnd);              // "two", line feed cut off
  EXPECT_EQ(runs[1].end - runs[1].start, 3);
  EXPECT_EQ(runs[2].end - runs[2].start, 5);                      // "three", tab cut off
  EXPECT_EQ(runs[3].flags, run_flag::kAfterTab);                  // "four" goes to the next stop
}

// Lays `source` out at `width` and answers the runs' x positions line by line.
struct Laid {
  Parsed parsed;
  TextLayoutResult result;
  Laid(const char* source, int32_t width, bool justify = false) : parsed(source) {
    if (justify) {
      parsed.text = MarkupText(kBlue, true);
      parsed.ok = parsed.text.parse(FXWString::fromUtf8(source), parsed.breaks.get());
    }
    FixedMeasure m;
    result = wrapLines(parsed.text, m, width, kMargin);
  }
  const TextRun& run(size_t i) const { return parsed.text.runs()[i]; }
  int32_t lineOf(size_t runIndex) const {
    for (size_t l = 0; l < result.lines.size(); ++l) {
      if (static_cast<int32_t>(runIndex) >= result.lines[l].firstRun &&
          static_cast<int32_t>(runIndex) <= result.lines[l].lastRun) {
        return static_cast<int32_t>(l);
      }
    }
    return -1;
  }
};

TEST(TextLayout, CentredLineIsCentredWithinOnePixel) {
  Laid laid("x<center>y", 100);
  ASSERT_EQ(laid.result.lines.size(), 2u);
  EXPECT_EQ(laid.run(0).x, kMargin);  // the first line keeps the left alignment
  const TextRun& y = laid.run(1);
  const int32_t leftGap = y.x - kMargin;
  const int32_t rightGap = kMargin + 100 - (y.x + y.width);
  EXPECT_LE(std::abs(leftGap - rightGap), 1);
  EXPECT_EQ(laid.result.contentWidth, 10);
}

TEST(TextLayout, RightAlignedAndBothBitsLeftAligned) {
  Laid right("<r>y", 100);
  EXPECT_EQ(right.run(0).x + right.run(0).width, kMargin + 100);
  Laid both("<c><r>y", 100);
  EXPECT_EQ(both.run(0).x, kMargin);
}

// Where the line may not break after a tab (before a hyphen), the text
// after it still starts at the tab stop.
TEST(MarkupRuns, TabBeforeAHyphenStillEndsItsRun) {
  Parsed p("letter:<tab>-");
  const auto& runs = p.text.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].end - runs[0].start, 7);  // "letter:", tab cut off
  EXPECT_EQ(runs[1].flags, run_flag::kAfterTab);
  EXPECT_EQ(runs[1].end - runs[1].start, 1);
}

TEST(TextLayout, TabStopsFollowTheTabPoint) {
  Laid plain("a<tab>b", 300);
  EXPECT_EQ(plain.run(1).x, kMargin + 8 * 10);
  Laid tabPoint("<tabpoint value=3>a<tab>b", 300);
  EXPECT_EQ(tabPoint.run(1).x, kMargin + 3 * 10);
  Laid past("abcd<tabpoint value=3><tab>b", 300);  // past the first stop: the next one
  EXPECT_EQ(past.run(1).x, kMargin + 6 * 10);
}

TEST(TextLayout, IndentAppliesToWrappedLines) {
  Laid laid("<indent value=3>aaaa bbbb cccc", 80);
  ASSERT_EQ(laid.result.lines.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(laid.run(i).x, kMargin + 30) << i;
}

TEST(TextLayout, JustifiedSpreadsWrappedLinesButNotTheLastOfAParagraph) {
  // Runs "aa ", "bb ", "cc ", "dd": the first line holds two and is
  // stretched to the full width, the last line stays left.
  Laid laid("aa bb cc dd", 75, true);
  ASSERT_EQ(laid.result.lines.size(), 2u);
  EXPECT_EQ(laid.run(0).x, kMargin);
  EXPECT_EQ(laid.run(1).x + laid.run(1).width, kMargin + 75);
  EXPECT_EQ(laid.run(1).flags & run_flag::kWrapEnd, run_flag::kWrapEnd);
  EXPECT_EQ(laid.run(2).x, kMargin);
  EXPECT_EQ(laid.run(3).x, kMargin + 30);
}

TEST(TextLayout, NoWrapSpanMovesWhole) {
  Laid free("aa bb cc", 75);
  EXPECT_EQ(free.lineOf(1), 0);  // the break comes after "bb"
  Laid kept("aa <nowrap>bb cc</nowrap>", 75);
  EXPECT_EQ(kept.lineOf(0), 0);
  EXPECT_EQ(kept.lineOf(1), 1);  // "bb cc" is not broken and moves on together
  EXPECT_EQ(kept.lineOf(2), 1);
}

TEST(TextLayout, LongRunOverflowsAndNegativeWidthBreaksEverywhere) {
  Laid overflow("abcdefghijkl", 50);
  ASSERT_EQ(overflow.result.lines.size(), 1u);
  EXPECT_EQ(overflow.result.contentWidth, 120);
  Laid every("a b c", -1);
  EXPECT_EQ(every.result.lines.size(), 3u);
}

TEST(TextLayout, BoldPiecesAreMeasuredInTheBoldFont) {
  Laid laid("a <b>bb</b>c", 300);
  // Runs "a " and "bbc": two bold letters of 12 and one normal of 10.
  EXPECT_EQ(laid.run(1).width, 34);
}

TEST(TextLayout, UnboundedWidthMeasuresCentredTextAtItsNaturalWidth) {
  Laid laid("<center>title\nsome longer line", INT_MAX - 2 * kMargin);
  EXPECT_EQ(laid.result.contentWidth, 160);
}

}  // namespace
