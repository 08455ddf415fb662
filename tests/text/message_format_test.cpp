// message_format_test.cpp --- MessageFormatExt against ICU's own MessageFormat, and the everyday formatters
#include "library/message_format.h"
#include "library/message_format_ext.h"

#include <string>
#include <vector>

#include <unicode/fieldpos.h>
#include <unicode/msgfmt.h>

#include <gtest/gtest.h>

namespace {

// Formats the same pattern and arguments through MessageFormatExt and through ICU's own
// icu::MessageFormat and expects equal text, with literal expectations where a single rule is at
// stake. operationArgs and numbers build the argument lists; the two extFormat helpers run the
// formatter, one leaving the status to the caller, the other demanding success. icuFormat hands
// ICU a vector of FXFormattable as a plain icu::Formattable array, which works only while the
// derived class has the same size as its base. The last tests cover formatMessage2, formatMessage3
// and the value kinds of FXFormattable.
FXWString icuFormat(const FXWString& pattern, const std::vector<FXFormattable>& args) {
  UErrorCode status = U_ZERO_ERROR;
  icu::MessageFormat formatter(pattern, status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  FXWString out;
  icu::FieldPosition ignore(icu::FieldPosition::DONT_CARE);
  formatter.format(args.data(), static_cast<int32_t>(args.size()), out, ignore, status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  return out;
}

// The caller's status goes in as it is and comes back unchecked, so a test can pass a fresh one
// and expect a failure.
FXWString extFormat(const FXWString& pattern, const std::vector<FXFormattable>& args,
                    UErrorCode& status) {
  FXWString out;
  MessageFormatExt().format(pattern, args.data(), static_cast<int32_t>(args.size()), out, status);
  return out;
}

FXWString extFormat(const FXWString& pattern, const std::vector<FXFormattable>& args) {
  UErrorCode status = U_ZERO_ERROR;
  FXWString out = extFormat(pattern, args, status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  return out;
}

// A pending-operation description in the shape the system uses: 48
// arguments, plain references and choice elements nested three deep.
const char16_t kOperationPattern[] =
    u"Operation {0} on disk {1}, partition {2} ({3} to {4})\n"
    u"{7,choice,0#|0<Volume label:\t{5}\n}"
    u"{8,choice,0#No resize|1#Resize to {9} {10,choice,0#|0<with {11} clusters"
    u"{12,choice,0#|0< and {13,choice,0#no check|1#check of {14}} then {15}}}}\n"
    u"{16} {17} {18} {19} {20} {21} {22} {23} {24} {25} {26} {27} {28} {29}\n"
    u"{30,choice,0#plain|1#{31}/{32}|2#{33,choice,0#x|0<{34}{35}}}"
    u" {36} {37} {38} {39} {40} {41} {42} {43} {44} {45} {46} {47}.";

// Builds one argument per index of kOperationPattern. Variants 0 to 5 pair each value of variant %
// 2 with each value of variant % 3. Variant 5, for instance, sets args[8] to 2 and args[10] to 1,
// which gives "Resize to s9 with s11 clusters", and args[30] to 2 with args[33] at 1, which gives
// "s34s35".
std::vector<FXFormattable> operationArgs(int variant) {
  std::vector<FXFormattable> args;
  for (int i = 0; i < 48; ++i) args.emplace_back(FXWString::fromUtf8("s" + std::to_string(i)));
  // Selector arguments are numbers; a few strings carry pattern syntax.
  args[3] = int32_t{123456};
  args[4] = 2.5;
  // Printed only when args[7] is 1, inside a choice element, where its quote and braces must stay
  // plain text.
  args[5] = u"BOB'S {DISK}";
  args[7] = int32_t{variant % 2};
  args[8] = int32_t{variant % 3};
  args[10] = int32_t{variant % 2};
  args[12] = int32_t{(variant / 2) % 2};
  args[13] = int32_t{variant % 2};
  args[30] = int32_t{variant % 3};
  args[33] = int32_t{variant % 2};
  args[40] = u"it's '{0}'";
  // Above INT32_MAX, so it has to travel as a 64-bit value to stay positive.
  args[47] = uint32_t{3000000000u};
  return args;
}

TEST(MessageFormatExtTest, FortyEightArgumentsMatchIcu) {
  FXWString pattern(kOperationPattern);
  for (int variant = 0; variant < 6; ++variant) {
    std::vector<FXFormattable> args = operationArgs(variant);
    EXPECT_EQ(extFormat(pattern, args).toUtf8(), icuFormat(pattern, args).toUtf8())
        << "variant " << variant;
  }
}

TEST(MessageFormatExtTest, ArgumentTextSurvivesEveryRound) {
  // Eleven distinct references: the first ten are formatted in a round of
  // their own, and their text must come through unchanged.
  std::vector<FXFormattable> args = {u"BOB'S", u"C:\\{dir}", u"''", u"}{", u"#|", u"}'{",
                                     u"'}", u"{''}'", u"8", u"'", u"ten"};
  FXWString pattern(u"{0}/{1}/{2}/{3}/{4}/{5}/{6}/{7}/{8}{9}/{10},{10}");
  EXPECT_EQ(extFormat(pattern, args).toUtf8(),
            "BOB'S/C:\\{dir}/''/}{/#|/}'{/'}/{''}'/8'/ten,ten");
  EXPECT_EQ(extFormat(pattern, args), icuFormat(pattern, args));
}

// 0 matches the 0# branch, which is empty, while 1 passes the 0< limit and yields x.
TEST(MessageFormatExtTest, ChoiceOnOneArgument) {
  FXWString pattern(u"{3,choice,0#|0<x}");
  std::vector<FXFormattable> args = {int32_t{0}, int32_t{0}, int32_t{0}, int32_t{0}};
  EXPECT_EQ(extFormat(pattern, args), FXWString());
  args[3] = int32_t{1};
  EXPECT_EQ(extFormat(pattern, args), FXWString(u"x"));
}

// Argument i holds the number i, so the output tells which arguments were picked and in what
// order.
std::vector<FXFormattable> numbers(int count) {
  std::vector<FXFormattable> args;
  for (int i = 0; i < count; ++i) args.emplace_back(int32_t{i});
  return args;
}

TEST(MessageFormatExtTest, RepeatedReferenceSharesOneSlot) {
  // Ten distinct references inside one choice element plus a repeat of the
  // first: a second slot for the repeat would force a round in mid-element.
  FXWString pattern(u"{1,choice,0#z|1#{1}{2}{3}{4}{5}{6}{7}{8}{9}{10}{1}}");
  // 1 to 10 run together, then the repeated 1. Argument 1 is also the selector, and its value 1
  // picks the second branch.
  EXPECT_EQ(extFormat(pattern, numbers(11)), FXWString(u"123456789101"));
}

TEST(MessageFormatExtTest, EleventhReferenceStartsANewRound) {
  FXWString plain(u"{0} {1} {2} {3} {4} {5} {6} {7} {8} {9} {10} {11}");
  EXPECT_EQ(extFormat(plain, numbers(12)), FXWString(u"0 1 2 3 4 5 6 7 8 9 10 11"));
  // The same inside one element splits the element itself, which ICU
  // refuses: the failure comes back through the status.
  FXWString inside(u"{1,choice,0#z|1#{1}{2}{3}{4}{5}{6}{7}{8}{9}{10}{11}}");
  UErrorCode status = U_ZERO_ERROR;
  FXWString out = extFormat(inside, numbers(12), status);
  EXPECT_TRUE(U_FAILURE(status));
  EXPECT_TRUE(out.isEmpty());
}

// With 48 arguments, 99 and -1 name nothing. The reference goes together with its opening brace,
// while the closing brace stays as text, so a{99}b becomes a}b.
TEST(MessageFormatExtTest, ReferencesOutsideTheArgumentsAreDropped) {
  std::vector<FXFormattable> args = numbers(48);
  EXPECT_EQ(extFormat(FXWString(u"a{99}b, {1}"), args), FXWString(u"a}b, 1"));
  EXPECT_EQ(extFormat(FXWString(u"a{-1}b, {2}"), args), FXWString(u"a}b, 2"));
  // A non-integer number names argument 0.
  EXPECT_EQ(extFormat(FXWString(u"{1.5}, {3}"), args), FXWString(u"0, 3"));
}

TEST(MessageFormatExtTest, FailuresComeBackThroughTheStatus) {
  std::vector<FXFormattable> args = numbers(3);
  struct Case {
    const char16_t* pattern;
  } cases[] = {
      {u"{x}, {1}"},             // reference that is no number
      {u"{0,choice,0#a|1#b"},    // unclosed element
      {u"{0,nosuchtype} {1}"},   // type ICU does not know
      {u"{0,choice,0#a|1#b}{1"}, // reference cut off by the end
  };
  for (const Case& c : cases) {
    // A new status for each pattern, since a failure left from the previous one would make the
    // next case pass unformatted.
    UErrorCode status = U_ZERO_ERROR;
    extFormat(FXWString(c.pattern), args, status);
    EXPECT_TRUE(U_FAILURE(status)) << FXWString(c.pattern).toUtf8();
  }
  std::u16string deep = u"a,";
  // Wraps the text in 200 pairs of braces; nesting this deep has to end in a failed status.
  for (int i = 0; i < 200; ++i) deep = u"{" + deep + u"}";
  UErrorCode status = U_ZERO_ERROR;
  extFormat(FXWString(deep.c_str()), args, status);
  EXPECT_TRUE(U_FAILURE(status));
}

TEST(MessageFormatExtTest, FailedStatusDoesNothing) {
  UErrorCode status = U_ILLEGAL_ARGUMENT_ERROR;
  FXWString out(u"kept");
  // Follows the ICU convention that a call entered with a failed status does no work: the null
  // argument array goes unused, the text is kept and the first error code survives.
  MessageFormatExt().format(FXWString(u"{0},{1}"), nullptr, 0, out, status);
  EXPECT_EQ(out, FXWString(u"kept"));
  EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
}

TEST(MessageFormatExtTest, PatternWithoutTypedElement) {
  std::vector<FXFormattable> args = numbers(12);
  EXPECT_EQ(extFormat(FXWString(u"{11}{0}"), args), FXWString(u"110"));
  EXPECT_EQ(extFormat(FXWString(u"plain"), args), FXWString(u"plain"));
}

TEST(FormatMessageTest, TwoAndThreeArguments) {
  FXWString result(u"old");
  EXPECT_EQ(formatMessage2(result, FXWString(u"{1} of {0}"), int32_t{3}, int32_t{7}),
            FXWString(u"7 of 3"));
  EXPECT_EQ(formatMessage3(result, FXWString(u"{0}-{1}-{2}"), u"a", 2.5, int32_t{1234}),
            FXWString(u"a-2.5-1,234"));
  // A malformed pattern clears the result and leaves nothing behind.
  EXPECT_TRUE(formatMessage2(result, FXWString(u"{0"), int32_t{1}, int32_t{2}).isEmpty());
  EXPECT_EQ(formatMessage2(result, FXWString(u"{0}"), int32_t{1}, int32_t{2}), FXWString(u"1"));
}

TEST(FXFormattableTest, KeepsKindAndValue) {
  FXFormattable s(u"text"), n(int32_t{-5}), u(uint32_t{4000000000u}), d(1.25);
  FXFormattable copy(u);
  EXPECT_EQ(s.getType(), icu::Formattable::kString);
  EXPECT_EQ(n.getLong(), -5);
  // An unsigned 32-bit value can exceed int32_t, so it is held as kInt64; the copy must keep both
  // that kind and the number.
  EXPECT_EQ(copy.getType(), icu::Formattable::kInt64);
  EXPECT_EQ(copy.getInt64(), 4000000000);
  EXPECT_EQ(d.getDouble(), 1.25);
  // Deleting through the base pointer relies on icu::Formattable's virtual destructor.
  std::unique_ptr<icu::Formattable> base(new FXFormattable(u"x"));
  EXPECT_EQ(base->getType(), icu::Formattable::kString);
}

}  // namespace
