// dialog_logic_test.cpp --- message-box buttons, time left, About text, ellipsis, geometry: no display
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/app/ui_texts.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/message_box_buttons.h"
#include "ui/dialogs/time_left.h"
#include "ui/toolkit/text_ellipsis.h"
#include "ui/toolkit/window_geometry.h"
#include "tests/ui/ui_catalogue.h"

namespace {

// Checks the logic behind dialogs that needs no display: which buttons a message box shows, the
// wording and refresh of the time left, the About text, shortening with an ellipsis and whether a
// stored window position can be used. Tests that compare button labels, time texts or About texts
// build on this fixture, which installs the catalogue before each of them; the others run without
// it. Tables of cases feed the parameterized tests, and the ellipsis function is also compared
// with a slow linear search over random texts.
class WithCatalogue : public ::testing::Test {
 protected:
  void SetUp() override { stvtest::install_ui_catalogue(); }
};

// flags holds the button bits, with the index of the default button in the top four bits. custom
// is a tab-separated list of labels for bits 9 to 12, and a defaultIndex of -1 means no default.
struct ButtonCase {
  uint32_t flags;
  const char* custom;
  std::vector<std::string> labels;
  int defaultIndex;
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << std::hex << c.flags; }

class MessageBoxButtons : public WithCatalogue, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(MessageBoxButtons, ShowInScreenOrderWithTheirDefault) {
  const ButtonCase& c = GetParam();
  std::vector<MessageBoxButton> buttons = messageBoxButtons(c.flags, FXWString::fromUtf8(c.custom));
  std::vector<std::string> labels;
  for (const auto& b : buttons) labels.push_back(b.label.toUtf8());
  EXPECT_EQ(labels, c.labels);
  EXPECT_EQ(messageBoxDefaultIndex(c.flags, buttons.size()), c.defaultIndex);
}

// 0x1C2 sets bits 1, 6, 7 and 8 and shows four buttons in a fixed screen order. 0x10000000 makes
// index 1 the default; 0x20000000 asks for index 2, which two buttons do not have, so the answer
// is -1. The last row has no button bits, so not even index 0 exists.
INSTANTIATE_TEST_SUITE_P(
    Flags, MessageBoxButtons,
    ::testing::Values(
        ButtonCase{0x1C2, "", {"&Retry", "&Ignore", "Ignore &all", "&Cancel"}, 0},
        ButtonCase{mb::kNo | mb::kYes, "", {"&Yes", "&No"}, 0},  // Yes before No, whatever the order named
        ButtonCase{0x10000000 | mb::kOk | mb::kCancel, "", {"O&K", "&Cancel"}, 1},
        ButtonCase{0x20000000 | mb::kOk | mb::kCancel, "", {"O&K", "&Cancel"}, -1},  // past the buttons: none
        ButtonCase{0x200 | 0x400 | 0x800, "A\tB", {"A", "B", ""}, 0},               // fewer fields: empty label
        ButtonCase{0x1FFF, "1\t2\t3\t4",
                   {"O&K", "&Yes", "&Quit", "Re&boot", "&Retry", "&Ignore", "Ignore &all", "&No", "&Cancel", "1", "2",
                    "3", "4"},
                   0},
        ButtonCase{0x0FFFE000, "", {}, -1}),  // bits 13 to 27 mean nothing
    [](const auto& info) { return std::to_string(info.index); });

TEST(MessageKinds, DefaultButtons) {
  EXPECT_EQ(messageKindDefaultFlags(MSG_CONFIRMATION), mb::kYes | mb::kNo);
  for (uint8_t kind : {MSG_ERROR, MSG_INFORMATION, MSG_WARNING}) EXPECT_EQ(messageKindDefaultFlags(kind), mb::kOk);
  EXPECT_EQ(messageKindDefaultFlags(7), 0u);
}

struct TimeCase {
  double estimate;
  const char* text;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.estimate; }

class TimeLeftTexts : public WithCatalogue, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeLeftTexts, ChooseTheUnitByTheEstimate) {
  EXPECT_EQ(timeLeftText(GetParam().estimate).toUtf8(), GetParam().text);
}

// Each limit still belongs to the smaller unit: 60 reads as 60 sec, 3600 as 60 min and 86400 as 24
// hours. Parts are cut, not rounded, so 59.9 gives 59 sec and 7322, which is 2 hours, 2 minutes
// and 2 seconds, loses the seconds. Zero and negative estimates give an empty text.
INSTANTIATE_TEST_SUITE_P(Estimates, TimeLeftTexts,
                         ::testing::Values(TimeCase{90, "Estimated time left: 1 min 30 sec"},
                                           TimeCase{7322, "Estimated time left: 2 hours 2 min"},
                                           TimeCase{90000, "Estimated time left: more than 1 day"},
                                           TimeCase{86400, "Estimated time left: 24 hours 0 min"},
                                           TimeCase{3600, "Estimated time left: 60 min 0 sec"},
                                           TimeCase{60, "Estimated time left: 60 sec "},
                                           TimeCase{59.9, "Estimated time left: 59 sec "},
                                           TimeCase{0, ""}, TimeCase{-3, ""}),
                         [](const auto& info) { return std::to_string(info.index); });

// The estimate is the elapsed time times the remaining work over the work done: 30 * 750 / 250 =
// 90 seconds, later 36 * 100 / 900 = 4.
TEST_F(WithCatalogue, TimeLeftRefreshRule) {
  const int32_t start = 1000;
  TimeLeftEstimator e(start);
  FXWString text;
  // 250 of 1000 after 30 s: 90 s left.
  ASSERT_TRUE(e.update(250, 1000, start + 30, text));
  EXPECT_EQ(text.toUtf8(), "Estimated time left: 1 min 30 sec");
  // A rising estimate within 10 s: no change; a falling one at once.
  EXPECT_FALSE(e.update(250, 1000, start + 35, text));
  EXPECT_TRUE(e.update(900, 1000, start + 36, text));
  EXPECT_EQ(text.toUtf8(), "Estimated time left: 4 sec ");
  // Nothing done yet, or all done: no estimate.
  EXPECT_FALSE(e.update(0, 1000, start + 100, text));
  EXPECT_FALSE(e.update(1000, 1000, start + 100, text));
  EXPECT_FALSE(e.update(1200, 1000, start + 100, text));
  // After 10 s a rising one shows too.
  EXPECT_TRUE(e.update(100, 1000, start + 47, text));

  // The first refresh comes 2 s after the start.
  TimeLeftEstimator fresh(start);
  EXPECT_FALSE(fresh.update(1, 10, start + 1, text));
  EXPECT_TRUE(fresh.update(1, 10, start + 2, text));
}

TEST_F(WithCatalogue, AboutTexts) {
  AboutTexts full = aboutTexts(u"Stavemark", about_flag::kRegistered | about_flag::kVersion, 1, 0, 37);
  EXPECT_EQ(full.title.toUtf8(), "About Stavemark");
  // Just the first line is compared. The escape for the no-break space takes exactly four hex
  // digits, so the 37 after it is plain text.
  EXPECT_EQ(full.text.toUtf8().substr(0, full.text.toUtf8().find('\n')), "Stavemark\u00AE version 1.0 (build\u00A037)");
  AboutTexts bare = aboutTexts(u"Stavemark", 0, 1, 0, 37);
  EXPECT_EQ(bare.text.toUtf8().substr(0, bare.text.toUtf8().find('\n')), "Stavemark (build\u00A037)");
  AboutTexts none = aboutTexts(nullptr, about_flag::kRegistered, 1, 0, 37);
  EXPECT_EQ(none.title.toUtf8(), "About ");
  // The registered sign takes two bytes in UTF-8, so three bytes cover it and the space; a null
  // name counts as empty.
  EXPECT_EQ(none.text.toUtf8().substr(0, 3), "\u00AE ");
  EXPECT_NE(full.text.toUtf8().find("Korvane"), std::string::npos);  // the credit lines follow
}

// The longest prefix that fits, found by trying every length.
FXWString linearFit(const FXWString& text, const TextWidth& width, int32_t maxWidth, bool dots) {
  if (width(text) <= maxWidth) return text;
  // Room for the dots is set aside first. The limit can turn negative, and then best stays 0 and
  // the dots stand alone, even if they are wider than maxWidth.
  const int32_t limit = dots ? maxWidth - width(FXWString(u"...")) : maxWidth;
  int32_t best = 0;
  for (int32_t n = 1; n <= text.length(); ++n) {
    if (width(text.substring(0, n)) <= limit) best = n;
  }
  FXWString result = text.substring(0, best);
  if (dots) result.append(FXWString(u"..."));
  return result;
}

TEST(FitTextWithEllipsis, MatchesALinearScanOverRandomTexts) {
  std::mt19937 random(20261214);
  // Proportional widths: 3 to 14 pixels per letter.
  auto width = [](const FXWString& s) {
    int32_t w = 0;
    for (int32_t i = 0; i < s.length(); ++i) w += 3 + (s.charAt(i) * 7) % 12;
    return w;
  };
  for (int round = 0; round < 500; ++round) {
    FXWString text;
    const int length = static_cast<int>(random() % 40);
    // Letters run from ! to z, with no surrogates, so the linear search may cut at any place.
    for (int i = 0; i < length; ++i) text.append(static_cast<char16_t>(u'!' + random() % 90));
    const int32_t maxWidth = static_cast<int32_t>(random() % 300);
    for (bool dots : {false, true}) {
      FXWString fitted = fitTextWithEllipsis(text, width, maxWidth, dots);
      ASSERT_EQ(fitted.toUtf8(), linearFit(text, width, maxWidth, dots).toUtf8())
          << text.toUtf8() << " width " << maxWidth << " dots " << dots;
      // Dots alone may be wider than maxWidth, at 13 pixels each here, so the width is checked
      // just when some text is left before them.
      if (dots && fitted != text && fitted.length() > 3) {
        EXPECT_LE(width(fitted), maxWidth);
      }
    }
  }
}

TEST(FitTextWithEllipsis, EdgeCases) {
  auto tenEach = [](const FXWString& s) { return s.length() * 10; };
  EXPECT_EQ(fitTextWithEllipsis(u"abc", tenEach, 30, true).toUtf8(), "abc");     // fits: no dots
  EXPECT_EQ(fitTextWithEllipsis(u"abcdef", tenEach, 50, true).toUtf8(), "ab...");
  EXPECT_EQ(fitTextWithEllipsis(u"abcdef", tenEach, 35, true).toUtf8(), "...");  // not one letter beside the dots
  EXPECT_EQ(fitTextWithEllipsis(u"abcdef", tenEach, 35, false).toUtf8(), "abc");
  // A surrogate pair is never split.
  EXPECT_EQ(fitTextWithEllipsis(FXWString(u"a\U0001F600b"), tenEach, 20, false), FXWString(u"a"));
}

struct GeometryCase {
  WindowGeometry g;
  bool usable;
};

void PrintTo(const GeometryCase& c, std::ostream* os) {
  *os << c.g.x << ',' << c.g.y << ' ' << c.g.width << 'x' << c.g.height;
}

class StoredGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(StoredGeometry, AbsurdOrOffScreenCountsAsMissing) {
  EXPECT_EQ(usableGeometry(GetParam().g, 1024, 768), GetParam().usable);
}

// On a 1024 x 768 screen, x = -250 leaves 50 columns of a 300 wide window visible, while -300
// leaves none. A size of 32767 still passes and 32768 does not. With x at INT32_MAX, x + width no
// longer fits into 32 bits, and the answer must still be false.
INSTANTIATE_TEST_SUITE_P(Values, StoredGeometry,
                         ::testing::Values(GeometryCase{{10, 20, 300, 200}, true},
                                           GeometryCase{{-250, -150, 300, 200}, true},   // partly visible
                                           GeometryCase{{-300, 10, 300, 200}, false},    // wholly left of it
                                           GeometryCase{{1024, 10, 300, 200}, false},    // wholly right of it
                                           GeometryCase{{10, 768, 300, 200}, false},
                                           GeometryCase{{10, 20, 0, 200}, false},
                                           GeometryCase{{10, 20, 300, -5}, false},
                                           GeometryCase{{10, 20, 32767, 32767}, true},
                                           GeometryCase{{10, 20, 32768, 200}, false},
                                           GeometryCase{{INT32_MAX, 20, 300, 200}, false}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
