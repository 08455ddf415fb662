// fxwstring_test.cpp --- FXWString construction, UTF-8 edges, sections and concatenation
#include "library/fxwstring.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

TEST(FXWStringTest, ConstructsFromUtf16Utf8AndCodePages) {
  EXPECT_TRUE(FXWString().isEmpty());
  // The cast picks the UTF-16 constructor; a null pointer gives an empty string there, and also in
  // the code-page constructor checked at the end.
  EXPECT_TRUE(FXWString(static_cast<const char16_t*>(nullptr)).isEmpty());
  EXPECT_EQ(FXWString(u"abc").length(), 3);
  EXPECT_EQ(FXWString(u"abcdef", 2), FXWString(u"ab"));

  FXWString mixed = FXWString::fromUtf8("Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
  EXPECT_EQ(mixed, FXWString(u"Grüß \U0001F600"));
  EXPECT_EQ(mixed.toUtf8(), "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
  // Ill-formed UTF-8 is replaced, never read past.
  EXPECT_EQ(FXWString::fromUtf8("a\xC3"), FXWString(u"a\uFFFD"));

  // The same letter has another byte in each code page: Ä is 0x8E in cp437 and 0xC4 in ISO 8859-1.
  EXPECT_EQ(FXWString("\x8E", "cp437"), FXWString(u"Ä"));
  EXPECT_EQ(FXWString("\xC4\xE9", "iso-8859-1"), FXWString(u"Äé"));
  EXPECT_TRUE(FXWString(static_cast<const char*>(nullptr), "cp437").isEmpty());
}

TEST(FXWStringTest, DeletesThroughEitherType) {
  // Deleting through the base pointer is defined only because the ICU base class has a virtual
  // destructor; the derived string must be released properly that way.
  std::unique_ptr<icu::UnicodeString> base(new FXWString(u"x"));
  EXPECT_EQ(*base, icu::UnicodeString(u"x"));
}

TEST(FXWStringTest, TextIsZeroTerminated) {
  // The literal goes on with 'd' after the three units taken, so a zero at index 3 can only come
  // from the string itself and not from its source.
  FXWString s(u"abcdef", 3);
  const char16_t* t = s.text();
  EXPECT_EQ(t[3], 0);
  EXPECT_EQ(FXWString(t), FXWString(u"abc"));
}

// `count` is the number of the field, starting at 0, and not a number of fields.
struct SectionCase {
  const char16_t* text;
  int32_t count;
  const char16_t* expected;
};

// Two separators in a row enclose an empty field: "a\t\tc" has the fields "a", "" and "c". A
// number past the last field gives an empty string, just as an empty field does.
TEST(FXWStringTest, SectionPicksTheField) {
  const SectionCase cases[] = {
      {u"Open\tCtrl-O", 0, u"Open"},
      {u"Open\tCtrl-O", 1, u"Ctrl-O"},
      {u"Open\tCtrl-O", 2, u""},
      {u"Open", 0, u"Open"},
      {u"Open", 1, u""},
      {u"a\t\tc", 1, u""},
      {u"a\t\tc", 2, u"c"},
      {u"\t", 1, u""},
      {u"", 0, u""},
  };
  for (const SectionCase& c : cases)
    EXPECT_EQ(FXWString(c.text).section(c.count, u'\t'), FXWString(c.expected))
        << FXWString(c.text).toUtf8() << " count " << c.count;
}

// The field is chosen by the separator and loses every removed character, not just the first:
// field 0 of "&&x&&\ty" is "&&x&&", which becomes "x". A field of nothing else becomes empty.
TEST(FXWStringTest, SectionWithoutDropsTheRemovedCharacter) {
  const SectionCase cases[] = {
      {u"&Open\tCtrl-O", 0, u"Open"},
      {u"a\t&b", 1, u"b"},
      {u"&&x&&\ty", 0, u"x"},
      {u"&&&", 0, u""},
  };
  for (const SectionCase& c : cases)
    EXPECT_EQ(FXWString(c.text).sectionWithout(c.count, u'\t', u'&'), FXWString(c.expected))
        << FXWString(c.text).toUtf8();
}

// A part of a string taken any of these ways must own its text: the source
// is overwritten in place and then freed before the part is read. A string
// that kept an alias of the source reads the overwritten or freed buffer.
TEST(FXWStringTest, PartsOwnTheirTextAfterTheSourceChangesAndGoes) {
  // Each way returns an FXWString by value, so any temporary that refers to the source is turned
  // into a string while the source still lives.
  const struct {
    const char* how;
    std::function<FXWString(const FXWString&)> take;
    const char16_t* expected;
  } ways[] = {
      {"conversion of a temporary",
       [](const FXWString& s) { return FXWString(s.tempSubString(s.indexOf(u'\t') + 1)); }, u"A&B"},
      {"assignment of a temporary",
       [](const FXWString& s) {
         // Starting from a string with text of its own makes the next line an assignment rather
         // than a construction, which is a separate path to a copy.
         FXWString part(u"old");
         part = s.tempSubStringBetween(s.indexOf(u'\t') + 1);
         return part;
       },
       u"A&B"},
      {"section", [](const FXWString& s) { return s.section(1, u'\t'); }, u"A&B"},
      {"sectionWithout", [](const FXWString& s) { return s.sectionWithout(1, u'\t', u'&'); }, u"AB"},
      {"substring", [](const FXWString& s) { return s.substring(s.indexOf(u'\t') + 1); }, u"A&B"},
      {"substringBetween", [](const FXWString& s) { return s.substringBetween(s.indexOf(u'\t') + 1, s.length()); },
       u"A&B"},
  };
  // Short text lives inside the string object, long text on the heap.
  const char16_t* sources[] = {u"x.vkz\tA&B", u"a-long-archive-name-kept-on-the-heap.vkz\tA&B"};
  for (const auto& way : ways) {
    for (const char16_t* text : sources) {
      auto source = std::make_unique<FXWString>(text);
      const FXWString part = way.take(*source);
      // The replacement has exactly as many units as the source, all zero. For "x.vkz\tA&B" that
      // is nine for nine, so the length stays the same and the old text is overwritten before the
      // string is freed.
      source->replace(0, source->length(), FXWString(icu::UnicodeString(source->length(), U'\0', source->length())));
      source.reset();
      EXPECT_EQ(part, FXWString(way.expected)) << way.how << " of " << FXWString(text).toUtf8();
    }
  }
}

// A start below 0 moves to 0 while the length is kept, so (-2, 2) gives "ab" and not an empty
// string. A length beyond the end is cut: (4, INT32_MAX) gives "ef", where adding the two numbers
// would overflow. A negative length gives nothing.
TEST(FXWStringTest, SubstringsPinTheRange) {
  const FXWString s(u"abcdef");
  const struct {
    int32_t start, length;
    const char16_t* expected;
  } cases[] = {
      {0, 3, u"abc"}, {4, INT32_MAX, u"ef"}, {-2, 2, u"ab"}, {5, 9, u"f"}, {6, 1, u""}, {9, 1, u""}, {2, -1, u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(s.substring(c.start, c.length), FXWString(c.expected)) << c.start << "," << c.length;
  EXPECT_EQ(s.substringBetween(1, 3), FXWString(u"bc"));
  EXPECT_EQ(s.substringBetween(3), FXWString(u"def"));
  // An end before the start gives an empty string; the two are not swapped.
  EXPECT_EQ(s.substringBetween(4, 2), FXWString());
  // The second argument is an end index here, so only the start moves: from -3 to 0, leaving the
  // range 0 to 1.
  EXPECT_EQ(s.substringBetween(-3, 1), FXWString(u"a"));
}

// The dots are at 1 and 3. The start index itself is searched, one past the end finds nothing, and
// a negative one counts as 0.
TEST(FXWStringTest, FindStartsAtTheGivenIndex) {
  FXWString s(u"a.b.c");
  EXPECT_EQ(s.find(u'.', 0), 1);
  EXPECT_EQ(s.find(u'.', 2), 3);
  EXPECT_EQ(s.find(u'.', 4), -1);
  EXPECT_EQ(s.find(u'z'), -1);
  EXPECT_EQ(s.find(u'.', 99), -1);
  EXPECT_EQ(s.find(u'a', -5), 0);
}

TEST(FXWStringTest, ConcatenationKeepsBothOperands) {
  FXWString a(u"ab");
  EXPECT_EQ(a + FXWString(u"cd"), FXWString(u"abcd"));
  EXPECT_EQ(a + u"cd", FXWString(u"abcd"));
  EXPECT_EQ(a + u'c', FXWString(u"abc"));
  // Adding a null pointer adds nothing, like adding an empty string.
  EXPECT_EQ(a + static_cast<const char16_t*>(nullptr), a);
  EXPECT_EQ(a, FXWString(u"ab"));
  icu::UnicodeString plain(u"u");
  // With the plain ICU string on the left, the sum must still compare equal to an FXWString, in
  // the order written.
  EXPECT_EQ(plain + a, FXWString(u"uab"));
  EXPECT_EQ(a + plain, FXWString(u"abu"));
}

}  // namespace
