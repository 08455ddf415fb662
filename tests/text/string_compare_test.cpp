// string_compare_test.cpp --- three-way comparisons with and without case
#include "library/string_compare.h"

#include <gtest/gtest.h>

namespace {

// Runs one table of text pairs through the exact and the case-blind comparisons, expecting exactly
// -1, 0 or 1. A negative n sends the pair to the whole-string functions, including the one on raw
// pointers; otherwise just the first n code units count. The two smaller tests then check that
// operands stay unchanged and that null acts as an empty text.
struct CompareCase {
  const char16_t* a;
  const char16_t* b;
  int n;  // -1: whole strings
  int exact;
  int noCase;
};

// Ignoring case can turn the order around: in the three-character row c sorts after X, but before
// x.
TEST(StringCompareTest, OrdersByCodeUnitsAndLength) {
  const CompareCase cases[] = {
      {u"abcd", u"abXY", 2, 0, 0},
      {u"abcd", u"abXY", 3, 1, -1},
      {u"ab", u"abc", -1, -1, -1},
      {u"abc", u"ab", -1, 1, 1},
      {u"ABC", u"abc", -1, -1, 0},
      {u"", u"", -1, 0, 0},
      {u"a", u"", -1, 1, 1},
      {u"ab", u"abc", 2, 0, 0},
      {u"abc", u"abd", 0, 0, 0},
      // Code units compare unsigned: U+FFFF after U+0041.
      {u"\uFFFF", u"A", -1, 1, 1},
      {u"ÄRGER", u"ärger", -1, -1, 0},
  };
  for (const CompareCase& c : cases) {
    FXWString a(c.a), b(c.b);
    if (c.n < 0) {
      EXPECT_EQ(compare(a, b), c.exact) << a.toUtf8() << " " << b.toUtf8();
      EXPECT_EQ(compareNoCase(a, b), c.noCase) << a.toUtf8() << " " << b.toUtf8();
      EXPECT_EQ(compareNoCaseChars(c.a, c.b), c.noCase);
    } else {
      EXPECT_EQ(compareN(a, b, c.n), c.exact) << a.toUtf8() << " " << b.toUtf8() << " " << c.n;
      EXPECT_EQ(compareNoCaseN(a, b, c.n), c.noCase) << a.toUtf8() << " " << b.toUtf8();
    }
  }
}

TEST(StringCompareTest, NoCaseLeavesOperandsAlone) {
  FXWString a(u"MiXeD"), b(u"mixed");
  EXPECT_EQ(compareNoCase(a, b), 0);
  EXPECT_EQ(a, FXWString(u"MiXeD"));
}

TEST(StringCompareTest, NullTextCountsAsEmpty) {
  EXPECT_EQ(compareNoCaseChars(nullptr, u""), 0);
  EXPECT_EQ(compareNoCaseChars(nullptr, nullptr), 0);
  EXPECT_EQ(compareNoCaseChars(nullptr, u"a"), -1);
  EXPECT_EQ(compareNoCaseChars(u"a", nullptr), 1);
}

}  // namespace
