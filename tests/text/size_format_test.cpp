// size_format_test.cpp --- size units, fraction rules and size texts in an English locale
#include "library/size_format.h"

#include <cmath>
#include <cstdlib>

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include "library/locale_format.h"

namespace {

// Checks how a byte count becomes a size text: chooseSizeUnit picks the unit, sizeDecimals the
// number of decimals, and formatSize joins the number with the unit's suffix. The number formats
// are shared state that initLocaleFormats builds from the default locale and doneLocaleFormats
// drops, so the fixture brackets each size test with the two. The tests at the end check the
// tables from code page to converter name, and then the converters in effect after an init call
// with the code pages named in an environment variable.
const double KB = 1024.0, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;

class SizeFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(initLocaleFormats()); }
  // Also runs after a test that has already called doneLocaleFormats itself, so a second call in a
  // row has to be harmless.
  void TearDown() override { doneLocaleFormats(); }
};

TEST_F(SizeFormatTest, UnitTables) {
  const char* letters = "BKMGT";
  const char* suffixes[] = {" bytes", " KB", " MB", " GB", " TB"};
  // Powers of 1024 up to the fourth are exact in a double, so plain equality works here.
  for (int u = 0; u <= 4; ++u) {
    EXPECT_EQ(sizeUnitFactor(u), std::pow(1024.0, u));
    EXPECT_EQ(sizeUnitLimit(u), 999 * std::pow(1024.0, u));
    EXPECT_EQ(sizeUnitLetter(u).toUtf8(), std::string(1, letters[u]));
    EXPECT_EQ(sizeUnitLetterLower(u).toUtf8(), std::string(1, letters[u] + ('a' - 'A')));
    EXPECT_EQ(sizeUnitSuffix(u).toUtf8(), suffixes[u]);
  }
  // Out-of-table units answer as the nearest entry instead of reading past.
  EXPECT_EQ(sizeUnitFactor(9), TB);
  EXPECT_EQ(sizeUnitSuffix(-1).toUtf8(), " bytes");
}

// The limit of 999 is inclusive: 999 stays in bytes and 1000 moves on to KB. The second column is
// the smallest unit allowed, so 10 with minimum 2 is shown in MB, and 1e30 stops at TB, the last
// unit.
TEST_F(SizeFormatTest, ChooseSizeUnit) {
  struct {
    double value;
    int minimum, unit;
  } cases[] = {
      {999, 0, 0},       {1000, 0, 1},     {999 * GB, 0, 3}, {999 * GB + 1, 0, 4},
      {TB, 0, 4},        {10, 2, 2},       {0, 0, 0},        {999 * KB, 0, 1},
      {999 * KB + 1, 0, 2}, {5 * TB, 1, 4}, {1e30, 0, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseSizeUnit(c.value, c.minimum), c.unit) << c.value << " min " << c.minimum;
}

// Below 10 units there are three decimals, below 100 two, below 1000 one, then none, capped by
// maximum. With unit 5 the value chooses the unit first: 1000 exceeds 999 bytes, becomes 0.977 KB
// and gets three decimals.
TEST_F(SizeFormatTest, SizeDecimals) {
  struct {
    double value;
    int unit, maximum, digits;
  } cases[] = {
      {5 * KB, 1, 3, 3},    {50 * KB, 1, 3, 2},   {500 * KB, 1, 3, 1},  {5000 * KB, 1, 3, 0},
      {5 * KB, 1, 1, 1},    {50 * KB, 1, 1, 1},   {500 * KB, 1, 1, 1},  {5000 * KB, 1, 1, 0},
      {10 * KB, 1, 3, 2},   {100 * KB, 1, 3, 1},  {1000 * KB, 1, 3, 0}, {5 * MB, 5, 3, 3},
      {500 * GB, 5, 3, 1},  {1000, 5, 3, 3},      {5 * KB, 1, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sizeDecimals(c.value, c.unit, c.maximum), c.digits)
        << c.value << " unit " << c.unit << " max " << c.maximum;
}

// A digit count of -1 applies the sizeDecimals rule: 12345678 bytes are about 11.774 MB, which
// gets two decimals and prints as 11.77. Trailing zeros are dropped, hence 5 KB and not 5.000 KB.
TEST_F(SizeFormatTest, SizeTextForEveryUnitAndFractionRule) {
  struct {
    double value;
    int unit, digits;
    const char* text;
  } cases[] = {
      {999, 0, -1, "999 bytes"},
      {0, 0, -1, "0 bytes"},
      {1000, 1, -1, "0.977 KB"},
      {1.5 * GB, 3, -1, "1.5 GB"},
      {5 * KB, 1, -1, "5 KB"},
      {12345678, 2, -1, "11.77 MB"},
      {123.456 * GB, 3, -1, "123.5 GB"},
      {2.5 * TB, 4, -1, "2.5 TB"},
      {5000 * TB, 4, -1, "5,000 TB"},
      {1536, 1, 0, "2 KB"},
      {1000, 1, 2, "0.98 KB"},
      {1.23456 * MB, 2, 3, "1.235 MB"},
      {1.5 * GB, 5, -1, "1.5 GB"},
      {4294967296.0 * 1024, 5, -1, "4 TB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatSize(c.value, c.unit, c.digits).toUtf8(), c.text)
        << c.value << " unit " << c.unit << " digits " << c.digits;
}

TEST_F(SizeFormatTest, MissingFormatLeavesTheSuffix) {
  EXPECT_EQ(fractionFormat(4), nullptr);
  EXPECT_EQ(fractionFormat(-1), nullptr);
  EXPECT_TRUE(formatDouble(1.5, nullptr).isEmpty());
  EXPECT_EQ(formatSize(1000, 1, 7).toUtf8(), " KB");
  doneLocaleFormats();
  EXPECT_EQ(numberFormat(), nullptr);
  EXPECT_EQ(formatSize(1000, 1, -1).toUtf8(), " KB");
}

TEST_F(SizeFormatTest, InitAgainReplacesTheFormats) {
  // Leak checking under the sanitizer catches a first set left behind.
  ASSERT_TRUE(initLocaleFormats());
  ASSERT_NE(numberFormat(), nullptr);
  EXPECT_EQ(formatDouble(1234567.5, numberFormat()).toUtf8(), "1,234,567.5");
}

TEST_F(SizeFormatTest, FollowsTheDefaultLocale) {
  icu::Locale english = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale::getGermany(), status);
  ASSERT_TRUE(initLocaleFormats());
  EXPECT_EQ(formatSize(1000, 1, -1).toUtf8(), "0,977 KB");
  EXPECT_EQ(formatSize(5000 * TB, 4, -1).toUtf8(), "5.000 TB");
  // The default locale belongs to the whole process, and the other tests count on English.
  icu::Locale::setDefault(english, status);
}

struct NameCase {
  unsigned codePage;
  const char* name;
};

// Code pages 737 and 775 borrow the converters of 869 and 850; a page outside the table returns
// the caller's fallback.
TEST(LocaleConverterNamesTest, OemTable) {
  const NameCase cases[] = {
      {437, "cp437"}, {737, "cp869"}, {869, "cp869"}, {775, "cp850"}, {850, "cp850"},
      {852, "cp852"}, {855, "cp855"}, {857, "cp857"}, {866, "cp866"}, {720, "fallback"},
      {0, "fallback"},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(oemConverterNameFor(c.codePage, "fallback"), c.name) << c.codePage;
}

TEST(LocaleConverterNamesTest, AnsiTable) {
  const NameCase cases[] = {
      {1250, "iso-8859-2"}, {1251, "koi8-r"},     {1252, "iso-8859-1"}, {1253, "iso-8859-7"},
      {1254, "iso-8859-9"}, {1257, "iso-8859-4"}, {1255, "fallback"},   {932, "fallback"},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(ansiConverterNameFor(c.codePage, "fallback"), c.name) << c.codePage;
}

TEST(LocaleConverterNamesTest, SystemCodePagesPickTheConverters) {
  // ANSI page first, OEM page second; it has to be set before the init call for the converters to
  // follow it.
  ASSERT_EQ(setenv("STAVEMARK_CODEPAGES", "1251,866", 1), 0);
  ASSERT_TRUE(initLocaleFormats());
  EXPECT_EQ(oemConverterName(), "cp866");
  EXPECT_EQ(ansiConverterName(), "koi8-r");
  ASSERT_NE(oemConverter(), nullptr);
  ASSERT_NE(ansiConverter(), nullptr);
  EXPECT_EQ(oemConverter(), oemConverter());
  UErrorCode status = U_ZERO_ERROR;
  char16_t out[4] = {};
  // 0x80 is Cyrillic capital A in both code pages' tables.
  EXPECT_EQ(ucnv_toUChars(oemConverter(), out, 4, "\x80", 1, &status), 1);
  EXPECT_EQ(out[0], u'\u0410');
  doneLocaleFormats();
  EXPECT_EQ(oemConverter(), nullptr);
  EXPECT_TRUE(oemConverterName().empty());
  unsetenv("STAVEMARK_CODEPAGES");
}

}  // namespace
