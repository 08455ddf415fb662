// string_printf_test.cpp --- the UTF-16 printf engine with the Windows wide conventions
#include "library/string_printf.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

// Checks formatWide, which builds a UTF-16 string from a printf pattern, and the member format,
// which does the same into an existing string and returns it. Plain %s and %c take wide text as in
// the Windows wide functions, while %S, %C and the h prefix take narrow text. Three tests fill a
// table of results and expected UTF-8 texts and compare them in a loop. Others cover unusual
// patterns and the length limit that cuts the output.
TEST(FormatWideTest, WideAndNarrowTextFollowWindowsConventions) {
  EXPECT_EQ(formatWide(u"%s|%ls|%ws", u"wide", u"l", u"w").toUtf8(), "wide|l|w");
  EXPECT_EQ(formatWide(u"%S|%hs", "narrow", "h").toUtf8(), "narrow|h");
  EXPECT_EQ(formatWide(u"%c%lc%C%hc", u'W', u'ä', 'n', 'h').toUtf8(), "Wänh");
  EXPECT_EQ(formatWide(u"[%s]", static_cast<const char16_t*>(nullptr)).toUtf8(), "[(null)]");
  EXPECT_EQ(formatWide(u"[%S]", static_cast<const char*>(nullptr)).toUtf8(), "[(null)]");
  // Text beyond the BMP passes through as surrogate pairs.
  EXPECT_EQ(formatWide(u"<%s>", u"\U0001F600"), FXWString(u"<\U0001F600>"));
}

// got is formatted while the table is built, so the loop merely compares finished strings.
struct Case {
  FXWString got;
  const char* expected;
};

// A negative width given through * means left alignment, as in standard printf. The 0 flag pads
// text with zeros too, and - overrides it.
TEST(FormatWideTest, WidthPrecisionAndFlags) {
  const Case cases[] = {
      {formatWide(u"[%5s]", u"ab"), "[   ab]"},
      {formatWide(u"[%-5s]", u"ab"), "[ab   ]"},
      {formatWide(u"[%.2s]", u"abcdef"), "[ab]"},
      {formatWide(u"[%*s]", 4, u"x"), "[   x]"},
      {formatWide(u"[%*s]", -4, u"x"), "[x   ]"},
      {formatWide(u"[%.*s]", 1, u"xyz"), "[x]"},
      {formatWide(u"[%3c]", u'q'), "[  q]"},
      {formatWide(u"[%05s]", u"ab"), "[000ab]"},
      {formatWide(u"[%-05s]", u"ab"), "[ab   ]"},
      {formatWide(u"[%05d]", -42), "[-0042]"},
      {formatWide(u"[%+d]", 7), "[+7]"},
      {formatWide(u"[% d]", 7), "[ 7]"},
      {formatWide(u"[%-4d]", 7), "[7   ]"},
      {formatWide(u"[%#x]", 255), "[0xff]"},
      {formatWide(u"[%X]", 0xABCDu), "[ABCD]"},
      {formatWide(u"[%o]", 8), "[10]"},
      {formatWide(u"[%.3d]", 5), "[005]"},
      {formatWide(u"100%%"), "100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got.toUtf8(), c.expected);
}

// Short sizes keep the low bits: 70000 - 65536 = 4464 for %hd and 300 - 256 = 44 for %hhu. The %Iu
// row shifts by 33 and so needs a 64-bit size_t.
TEST(FormatWideTest, IntegerSizesFollowWindows) {
  const Case cases[] = {
      {formatWide(u"%u", 4294967295u), "4294967295"},
      {formatWide(u"%d", INT32_MIN), "-2147483648"},
      // long is 32 bits in the Windows C library.
      {formatWide(u"%ld", -5), "-5"},
      {formatWide(u"%lu", 4000000000u), "4000000000"},
      {formatWide(u"%I64d", static_cast<int64_t>(-1) << 40), "-1099511627776"},
      {formatWide(u"%I64u", UINT64_MAX), "18446744073709551615"},
      {formatWide(u"%lld", static_cast<long long>(1) << 40), "1099511627776"},
      {formatWide(u"%I32d", -3), "-3"},
      {formatWide(u"%Iu", static_cast<size_t>(1) << 33), "8589934592"},
      {formatWide(u"%zu", static_cast<size_t>(12)), "12"},
      {formatWide(u"%hd", 70000), "4464"},
      {formatWide(u"%hhu", 300), "44"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got.toUtf8(), c.expected);
}

// A pointer prints as 16 upper-case hex digits without a 0x prefix.
TEST(FormatWideTest, FloatsAndPointers) {
  const Case cases[] = {
      {formatWide(u"%.*f", 2, 2.5), "2.50"},
      {formatWide(u"%.3G", 0.0001234), "0.000123"},
      {formatWide(u"%.2E", 12345.0), "1.23E+04"},
      {formatWide(u"%Lf", 1.0), "1.000000"},
      {formatWide(u"%8.1f|", 3.14159), "     3.1|"},
      {formatWide(u"%p", reinterpret_cast<void*>(0xABCDu)), "000000000000ABCD"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got.toUtf8(), c.expected);
}

TEST(FormatWideTest, OddFormatsAreHarmless) {
  EXPECT_TRUE(formatWide(nullptr).isEmpty());
  EXPECT_EQ(formatWide(u"50%").toUtf8(), "50%");
  // The unknown %q is copied as it stands and takes no argument, so 1 is still there for %d.
  EXPECT_EQ(formatWide(u"%q%d", 1).toUtf8(), "%q1");
  int untouched = 17;
  // %n prints nothing and must not store a count through its pointer.
  EXPECT_EQ(formatWide(u"a%nb", &untouched).toUtf8(), "ab");
  EXPECT_EQ(untouched, 17);
}

TEST(FormatWideTest, OutputIsCutAt32766Characters) {
  std::u16string long_text(40000, u'x');
  FXWString s;
  s.format(u"%s", long_text.c_str());
  EXPECT_EQ(s.length(), kMaxFormattedLength);
  // A huge width is cut the same way, without growing without bound.
  s.format(u"%2000000000d", 1);
  EXPECT_EQ(s.length(), kMaxFormattedLength);
  s.format(u"%.2000000000f", 1.0);
  EXPECT_EQ(s.length(), kMaxFormattedLength);
  EXPECT_EQ(s.substring(0, 3), FXWString(u"1.0"));
}

TEST(FormatWideTest, FormatReplacesTheContent) {
  FXWString s(u"old");
  EXPECT_EQ(&s.format(u"%d-%s", 3, u"new"), &s);
  EXPECT_EQ(s, FXWString(u"3-new"));
}

}  // namespace
