// The engine's questions and reports as texts, without a display: error
// codes, start-up failures, the failing-sector and drive-in-use questions,
// the open-files block, mark-up safety and drive masks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/application/da_app.h"
#include "app/texts/drive_masks.h"
#include "app/texts/engine_errors.h"
#include "app/application/fdisk_app.h"
#include "app/texts/markup_literal.h"
#include "app/texts/open_files_block.h"
#include "app/wizard/page_graph.h"
#include "app/application/tallowin_app.h"
#include "library/endian.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "tests/ui/ui_catalogue.h"
#include "ui/dialogs/message_box_buttons.h"
#include "ui/text/markup_text.h"

namespace {

// Checks how the engine's numbers, data blocks and outside names become texts, masks and answers.
// The fixture installs the catalogue before each case, since the texts are looked up in it by
// message id; the drive mask case needs no texts and does without. Some expectations are written
// out in English, which ties the catalogue's wording too; others compare with message() and so
// check only which message was chosen.
std::string utf8(const FXWString& text) { return text.toUtf8(); }
std::string message(uint32_t id) { return FXWString(messageText(id)).toUtf8(); }

class EngineTexts : public ::testing::Test {
 protected:
  void SetUp() override { stvtest::install_ui_catalogue(); }
};

TEST_F(EngineTexts, ErrorCodesAndTheirTexts) {
  // Indexed by error code, with 0 where no message belongs to the code. The table ends at 33; code
  // 34 is caught by an earlier branch below and never reads it.
  const uint32_t expected[34] = {0,    0,    1149, 1150, 1161, 1146, 1147, 1141, 1151, 1156, 1159, 1129,
                                 1140, 1130, 1128, 1145, 1148, 1132, 1134, 1142, 1143, 1139, 1127, 1135,
                                 1136, 1131, 1144, 1126, 1138, 1137, 1157, 1160, 1133, 1155};
  const char* english[] = {"", "", "Not enough memory", "Read error", "Write error"};
  for (uint32_t code = 0; code <= 34; ++code) {
    const FXWString text = engineErrorText(code, "Engine's own text");
    // Code 0 is no error: the text is empty although the engine's own text is given. Codes 1 and
    // 34 have no message and show that own text.
    if (code == 0) {
      EXPECT_TRUE(text.isEmpty());
    } else if (code == 1 || code == 34) {
      EXPECT_EQ(utf8(text), "Engine's own text") << code;
    } else {
      EXPECT_EQ(engineErrorMessageId(code), expected[code]) << code;
      EXPECT_EQ(utf8(text), message(expected[code])) << code;
      EXPECT_FALSE(text.isEmpty()) << "catalogue text of " << code;
    }
    if (code >= 2 && code <= 4) {
      EXPECT_EQ(utf8(text), english[code]);
    }
  }
  // Without a text of the engine's own, a general one stands in; a code far past the table, as
  // 200, is treated like 34.
  EXPECT_EQ(utf8(engineErrorText(34, nullptr)), "Unknown resize error");
  EXPECT_EQ(utf8(engineErrorText(200, "Operation canceled by user")), "Operation canceled by user");
}

TEST_F(EngineTexts, StartFailureCodes) {
  const char* expected[] = {"", "Cannot find the necessary", "Cannot initialize the necessary", "Cannot get exclusive",
                            "Cannot access hard disk"};
  for (uint32_t code = 0; code <= 4; ++code) {
    const std::string text = utf8(engineStartErrorText(code));
    if (code == 0) {
      EXPECT_TRUE(text.empty());
    } else {
      // rfind from position 0 finds the text only at the very start, so this compares beginnings
      // and leaves the rest of the sentence free.
      EXPECT_EQ(text.rfind(expected[code], 0), 0u) << code << ": " << text;
    }
  }
  // A code outside 1 to 4 gets the general message 210.
  EXPECT_EQ(utf8(engineStartErrorText(77)), message(210));
  // The product's name keeps its no-break space.
  EXPECT_NE(utf8(engineStartErrorText(1)).find("Korvane\u00A0Stavemark"), std::string::npos);
}

TEST_F(EngineTexts, FailingSectorQuestion) {
  // The arguments are the kind of access, the sector and the disk: 2 reads, 3 writes, 4 verifies.
  // An unknown kind, as 9, gives an empty text.
  EXPECT_EQ(utf8(diskErrorQuestionText(2, 1234, 2)), "Failed to read from the sector 1234 of the hard disk 2");
  EXPECT_EQ(utf8(diskErrorQuestionText(3, 7, 1)), "Failed to write to the sector 7 of the hard disk 1");
  EXPECT_EQ(utf8(diskErrorQuestionText(4, 99, 3)), "Failed to verify data on the hard disk 3 in the sector 99");
  EXPECT_TRUE(diskErrorQuestionText(9, 1, 1).isEmpty());
  EXPECT_EQ(diskErrorAnswer(mb::kRetry), 5);
  EXPECT_EQ(diskErrorAnswer(mb::kIgnore), 2);
  EXPECT_EQ(diskErrorAnswer(mb::kIgnoreAll), 3);
  EXPECT_EQ(diskErrorAnswer(mb::kCancel), 1);
  // A result that is no button at all counts as Cancel.
  EXPECT_EQ(diskErrorAnswer(0), 1);
}

TEST_F(EngineTexts, DriveInUseMessages) {
  // The three flags give eight combinations but six messages: once dismount is set, reboot makes
  // no difference, so 772 and 775 stand twice.
  struct Case {
    bool letter, dismount, reboot;
    uint32_t id;
  } cases[] = {{false, true, false, 772}, {false, true, true, 772}, {false, false, true, 777}, {false, false, false, 770},
               {true, true, false, 775},  {true, true, true, 775},   {true, false, true, 776},  {true, false, false, 774}};
  for (const Case& c : cases) EXPECT_EQ(driveInUseMessage(c.letter, c.dismount, c.reboot), c.id);
}

// Builds a block as the reader expects it: a 32-bit count, then for each process its 32-bit id,
// its names as UTF-16 units each closed by a zero unit, and one more zero unit to end the list. A
// process 12 with the name "ab" takes 4 + 6 + 2 bytes after the count; one without names takes 6.
std::vector<uint8_t> block(std::vector<std::pair<uint32_t, std::vector<std::u16string>>> processes) {
  std::vector<uint8_t> out(4);
  le::put32(out.data(), static_cast<uint32_t>(processes.size()));
  auto unit = [&](char16_t c) {
    out.resize(out.size() + 2);
    le::put16(out.data() + out.size() - 2, c);
  };
  for (auto& [pid, names] : processes) {
    out.resize(out.size() + 4);
    le::put32(out.data() + out.size() - 4, pid);
    for (auto& n : names) {
      for (char16_t c : n) unit(c);
      unit(0);
    }
    unit(0);
  }
  return out;
}

TEST_F(EngineTexts, OpenFilesBlockIsReadInsideItsSize) {
  std::vector<uint8_t> b = block({{300, {u"E:\\b.txt", u"E:\\a.txt", u"E:\\b.txt"}}, {12, {u"E:\\\u0100x"}}, {7, {}}});
  std::vector<OpenFilesProcess> p = readOpenFilesBlock(b.data(), static_cast<uint32_t>(b.size()));
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].processId, 300u);
  // The names come out sorted and without duplicates: b.txt was given twice and a.txt after it.
  EXPECT_EQ(std::vector<std::u16string>(p[0].names.begin(), p[0].names.end()),
            (std::vector<std::u16string>{u"E:\\a.txt", u"E:\\b.txt"}));
  EXPECT_EQ(*p[1].names.begin(), u"E:\\\u0100x") << "a unit with a zero low byte is part of the name";
  EXPECT_TRUE(p[2].names.empty());
  EXPECT_TRUE(openFilesBlockHasProcesses(b.data(), static_cast<uint32_t>(b.size())));

  // A count of 1000 in 20 bytes: only what fits.
  std::vector<uint8_t> lying(20, 0);
  // The ids and the list fill the 20 bytes exactly: 55 at 4, "F" at 8 with its zero at 10, the
  // list's end at 12, 66 at 14 and its empty list at 18. The count promises 998 more, and reading
  // must stop at the end.
  le::put32(lying.data(), 1000);
  le::put32(lying.data() + 4, 55);
  lying[8] = 'F';  // "F" and its zero unit, then the list's end
  le::put32(lying.data() + 14, 66);
  p = readOpenFilesBlock(lying.data(), static_cast<uint32_t>(lying.size()));
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].processId, 55u);
  EXPECT_EQ(*p[0].names.begin(), u"F");
  EXPECT_EQ(p[1].processId, 66u);

  // A name cut by the end of the block is not listed.
  std::vector<uint8_t> cut = block({{9, {u"E:\\long name"}}});
  // Six bytes are three units: the list's end, the name's own zero and its last letter. The
  // process stays listed, the unfinished name does not.
  cut.resize(cut.size() - 6);
  p = readOpenFilesBlock(cut.data(), static_cast<uint32_t>(cut.size()));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(p[0].names.empty());

  std::vector<uint8_t> none = block({});
  // The four bytes of the count are there but say 0. A null block of size 0 is answered the same
  // way, and three bytes are too few for even the count.
  EXPECT_FALSE(openFilesBlockHasProcesses(none.data(), static_cast<uint32_t>(none.size())));
  EXPECT_FALSE(openFilesBlockHasProcesses(nullptr, 0));
  EXPECT_TRUE(readOpenFilesBlock(b.data(), 3).empty());
}

TEST_F(EngineTexts, OutsideTextCannotOpenATag) {
  const FXWString name = FXWString::fromUtf8("<a href=\"http://x\">y</a>.vkz");
  const FXWString literal = markupLiteral(name);
  // A zero-width space after each '<' keeps the parser from seeing a tag, while the name looks
  // unchanged on the screen.
  EXPECT_EQ(literal.toUtf8(), "<\u200Ba href=\"http://x\">y<\u200B/a>.vkz");
  FXWString text;
  formatMessage2(text, FXWString(messageText(403)), FXFormattable(literal), FXFormattable(FXWString()));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
  MarkupText parsed(0, false);
  // The guarded name goes through a real message and the real parser, since the guard is only
  // worth what the parser makes of it.
  ASSERT_TRUE(parsed.parse(text, breaks.get()));
  EXPECT_TRUE(parsed.links().empty());
  EXPECT_NE(parsed.plainText().toUtf8().find("href"), std::string::npos) << "the name shows as written";
  // A name written in the system's own link tag.
  const FXWString link = FXWString::fromUtf8("<link url=\"http://x\">y</link>.vkz");
  MarkupText raw(0, false);
  FXWString unsafe;
  formatMessage2(unsafe, FXWString(messageText(403)), FXFormattable(link), FXFormattable(FXWString()));
  // The counter-check: the same kind of name without the guard does become a link, so the empty
  // link lists here are due to the guard.
  ASSERT_TRUE(raw.parse(unsafe, breaks.get()));
  EXPECT_EQ(raw.links().size(), 1u) << "without the guard the name would be a link";
  MarkupText guarded(0, false);
  formatMessage2(unsafe, FXWString(messageText(403)), FXFormattable(markupLiteral(link)), FXFormattable(FXWString()));
  ASSERT_TRUE(guarded.parse(unsafe, breaks.get()));
  EXPECT_TRUE(guarded.links().empty());
}

TEST_F(EngineTexts, ReportsByAction) {
  const FXWString fat = engineErrorText(12, "x");
  // Code 12 has message 1140 in the table above; a restore adds 414 to it, while code 3 gets a
  // blank line and 1152 instead.
  EXPECT_EQ(utf8(operationErrorText(kActionRestore, 12, fat, FXWString(), false)), message(1140) + message(414));
  EXPECT_EQ(utf8(operationErrorText(kActionRestore, 3, engineErrorText(3, "x"), FXWString(), false)),
            message(1150) + "\n\n" + message(1152));
  // Here the last argument is true, and the engine's own text for code 3 does not appear in the
  // report.
  EXPECT_EQ(utf8(operationErrorText(kActionCreate, 3, engineErrorText(3, "x"), FXWString(), true)),
            message(1124) + message(394));
  EXPECT_EQ(utf8(operationErrorText(kActionCreate, 33, engineErrorText(33, "x"), FXWString(u"E"), false)),
            "Cannot create the image of the logical drive E: because it is currently in use by running applications. "
            "Please close all other applications and try again.");
  // Exploring adds nothing: the engine's text is the whole report, even with the last argument
  // true.
  EXPECT_EQ(utf8(operationErrorText(kActionExplore, 12, fat, FXWString(), true)), message(1140));
  // A label is outside text.
  EXPECT_NE(utf8(operationErrorText(kActionCreate, 33, fat, FXWString(u"<b>"), false)).find("<\u200Bb>"),
            std::string::npos);
}

// Two numberings of the same letters: a drive mask has A at bit 0, a free-letter mask has C there,
// so that E is 0x10 in one and 0x4 in the other.
TEST(DriveMasks, BothOrigins) {
  EXPECT_EQ(driveMaskFromLetter('A'), 1u);
  EXPECT_EQ(driveMaskFromLetter('E'), 0x10u);
  EXPECT_EQ(driveMaskFromLetter('Z'), 1u << 25);
  // Only capitals count; 'a' and '[', the character after 'Z', give an empty mask.
  EXPECT_EQ(driveMaskFromLetter('a'), 0u);
  EXPECT_EQ(driveMaskFromLetter('['), 0u);
  EXPECT_EQ(driveLetterFromMask(0x10), 'E');
  EXPECT_EQ(driveLetterFromMask(0x3), 0) << "A and B are never given";
  // 0x14 has the bits of C and E set; the lowest letter wins.
  EXPECT_EQ(driveLetterFromMask(0x14), 'C');
  EXPECT_EQ(driveLetterFromMask(1u << 26), 0);
  EXPECT_EQ(freeLetterMaskFromLetter('C'), 1u);
  EXPECT_EQ(freeLetterMaskFromLetter('B'), 0u);
  EXPECT_EQ(freeLetterMaskFromLetter('Z'), 1u << 23);
  EXPECT_EQ(driveLetterFromFreeMask(0x4), 'E');
  // Z is the last letter at bit 23 here, so bit 24 belongs to none.
  EXPECT_EQ(driveLetterFromFreeMask(1u << 24), 0);
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    EXPECT_EQ(driveLetterFromMask(driveMaskFromLetter(letter)), letter);
    EXPECT_EQ(driveLetterFromFreeMask(freeLetterMaskFromLetter(letter)), letter);
    // The two numberings lie two bits apart, for A and B.
    EXPECT_EQ(driveMaskFromLetter(letter), freeLetterMaskFromLetter(letter) << 2);
  }
}

}  // namespace
