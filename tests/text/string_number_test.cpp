// string_number_test.cpp --- numbers to text and back in an English default locale
#include "library/string_number.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

// Checks numbers turned into text and text read back as numbers. Integer output groups digits the
// English way, whatever base is passed. On the way back there are two styles: parseInteger,
// parseFloat and parseDouble take the number at the start of the text and give 0 when there is
// none, while parseIntStrict and parseUIntStrict honour the base and report through a flag whether
// the whole text was a number.
TEST(StringNumberTest, IntegersAreGroupedAndTheBaseIgnored) {
  EXPECT_EQ(intToString(1234567, 10).toUtf8(), "1,234,567");
  EXPECT_EQ(intToString(1234567, 16).toUtf8(), "1,234,567");
  EXPECT_EQ(intToString(-42).toUtf8(), "-42");
  EXPECT_EQ(intToString(INT32_MIN).toUtf8(), "-2,147,483,648");
}

TEST(StringNumberTest, UnsignedValuesStayPositive) {
  EXPECT_EQ(uintToString(2147483648u).toUtf8(), "2,147,483,648");
  EXPECT_EQ(uintToString(UINT32_MAX, 16).toUtf8(), "4,294,967,295");
  EXPECT_EQ(uintToString(0).toUtf8(), "0");
}

// Mode 0 is fixed point, 1 is %G, where the precision counts significant digits, and 2 is exponent
// form; modes 3 and -1 give an empty text.
TEST(StringNumberTest, FloatModes) {
  EXPECT_EQ(floatToString(2.5f, 2, 0).toUtf8(), "2.50");
  EXPECT_EQ(doubleToString(1234.5, 3, 1).toUtf8(), "1.23E+03");
  EXPECT_EQ(doubleToString(0.5, 2, 2).toUtf8(), "5.00E-01");
  EXPECT_EQ(doubleToString(1.0, 0, 0).toUtf8(), "1");
  EXPECT_TRUE(doubleToString(1.0, 2, 3).isEmpty());
  EXPECT_TRUE(doubleToString(1.0, 2, -1).isEmpty());
  EXPECT_EQ(floatFormats(1).toUtf8(), "%.*G");
}

TEST(StringNumberTest, ParsingReadsFromTheStart) {
  EXPECT_EQ(parseDouble(FXWString(u"42")), 42.0);
  EXPECT_EQ(parseInteger(FXWString(u"abc")), 0);
  // A failed parse leaves nothing behind for the next one.
  EXPECT_EQ(parseInteger(FXWString(u"7")), 7);
  EXPECT_EQ(parseInteger(FXWString(u"1,234,567")), 1234567);
  EXPECT_EQ(parseInteger(FXWString(u"-12.75")), -12);
  EXPECT_EQ(parseInteger(FXWString(u"12 apples")), 12);
  EXPECT_EQ(parseInteger(FXWString(u"99999999999")), INT32_MAX);
  EXPECT_EQ(parseInteger(FXWString(u"-99999999999")), INT32_MIN);
  EXPECT_EQ(parseInteger(FXWString(u"1e300")), INT32_MAX);
  EXPECT_EQ(parseInteger(FXWString()), 0);
  EXPECT_FLOAT_EQ(parseFloat(FXWString(u"2.5")), 2.5f);
  EXPECT_EQ(parseFloat(FXWString(u"x")), 0.0f);
  EXPECT_DOUBLE_EQ(parseDouble(FXWString(u"1,234.5")), 1234.5);
}

// value is compared for valid rows alone, so in the other rows it has no effect on the result.
struct StrictCase {
  const char16_t* text;
  int base;
  bool valid;
  int32_t value;
};

// Blanks are skipped even between digits, so "1 2" reads as 12, and a number out of range is
// clamped yet still counts as valid.
TEST(StringNumberTest, StrictParsingNeedsTheWholeText) {
  const StrictCase cases[] = {
      {u"12", 10, true, 12},
      {u"12a", 10, false, 12},
      {u"", 10, false, 0},
      {u" 12", 10, true, 12},
      {u"1 2", 10, true, 12},
      {u"\t-7\n", 10, true, -7},
      {u"ff", 16, true, 255},
      {u"0x1F", 16, true, 31},
      {u"777", 8, true, 511},
      {u"12\u0100", 10, false, 0},
      {u"99999999999", 10, true, INT32_MAX},
      {u"-99999999999", 10, true, INT32_MIN},
      {u"12", 99, false, 0},
  };
  for (const StrictCase& c : cases) {
    // Starts as the opposite of the expected answer, so a call that never writes the flag fails.
    bool valid = !c.valid;
    int32_t v = parseIntStrict(FXWString(c.text), c.base, &valid);
    EXPECT_EQ(valid, c.valid) << FXWString(c.text).toUtf8();
    if (c.valid) {
      EXPECT_EQ(v, c.value) << FXWString(c.text).toUtf8();
    }
  }
  EXPECT_EQ(parseIntStrict(FXWString(u"5"), 10, nullptr), 5);
}

// Too large a number stops at UINT32_MAX, but a minus sign wraps around: -2 gives 4294967294.
TEST(StringNumberTest, StrictUnsignedSaturatesLikeA32BitLong) {
  bool valid = false;
  EXPECT_EQ(parseUIntStrict(FXWString(u"4294967295"), 10, &valid), UINT32_MAX);
  EXPECT_TRUE(valid);
  EXPECT_EQ(parseUIntStrict(FXWString(u"4294967296"), 10, &valid), UINT32_MAX);
  EXPECT_EQ(parseUIntStrict(FXWString(u"-1"), 10, &valid), UINT32_MAX);
  EXPECT_EQ(parseUIntStrict(FXWString(u"-2"), 10, &valid), UINT32_MAX - 1);
  EXPECT_EQ(parseUIntStrict(FXWString(u"ffffffff"), 16, &valid), UINT32_MAX);
  EXPECT_EQ(parseUIntStrict(FXWString(u"1z"), 10, &valid), 0u);
  EXPECT_FALSE(valid);
}

}  // namespace
