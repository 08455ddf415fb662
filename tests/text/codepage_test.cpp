// codepage_test.cpp --- code-page conversions, checked against iconv
#include "library/codepage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// iconv's reading of every byte of a single-byte code page: each byte on a
// line of its own, so that a byte iconv cannot map leaves an empty line.
std::vector<std::string> iconvTable(const std::string& iconvName) {
  fs::path dir = fs::temp_directory_path() / ("stv_cp_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + iconvName);
  fs::create_directories(dir);
  std::string input;
  for (int b = 0; b < 256; ++b) {
    input += b == '\n' ? ' ' : static_cast<char>(b);
    input += '\n';
  }
  std::ofstream(dir / "in", std::ios::binary) << input;
  std::string cmd = "iconv -c -f " + iconvName + " -t UTF-8 '" + (dir / "in").string() + "' > '" +
                    (dir / "out").string() + "' 2>/dev/null";
  int rc = std::system(cmd.c_str());
  std::string out = readAll(dir / "out");
  fs::remove_all(dir);
  std::vector<std::string> lines;
  if (rc == -1) return lines;
  size_t start = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] == '\n') {
      lines.push_back(out.substr(start, i - start));
      start = i + 1;
    }
  return lines;
}

struct CodePage {
  const char* icu;
  const char* iconv;
};

// Where ICU's tables and glibc's differ, ICU's reading (what the system
// uses) is pinned instead.
struct KnownDifference {
  const char* icu;
  int byte;
  const char* utf8;  // ICU's reading; "" when ICU does not map the byte
};
constexpr KnownDifference kDifferences[] = {
    {"cp437", 0xE6, "\u03BC"},  // Greek mu; glibc: micro sign
    {"cp852", 0xAA, ""},         // glibc: not sign
    {"cp869", 0x88, "\u0387"},  // Greek ano teleia; glibc: middle dot
    {"cp869", 0xEF, "\u00B4"},  // acute accent; glibc: Greek tonos
};

const KnownDifference* knownDifference(const char* icu, int byte) {
  for (const KnownDifference& d : kDifferences)
    if (std::string(d.icu) == icu && d.byte == byte) return &d;
  return nullptr;
}

TEST(CodePageTest, AgreesWithIconvOnEveryByte) {
  ASSERT_EQ(std::system("iconv --version > /dev/null 2>&1"), 0) << "the iconv program is missing";
  const CodePage pages[] = {
      {"cp437", "CP437"},           {"cp850", "CP850"},           {"cp852", "CP852"},
      {"cp855", "CP855"},           {"cp857", "CP857"},           {"cp866", "CP866"},
      {"cp869", "CP869"},           {"iso-8859-1", "ISO-8859-1"}, {"iso-8859-2", "ISO-8859-2"},
      {"iso-8859-4", "ISO-8859-4"}, {"iso-8859-7", "ISO-8859-7"}, {"iso-8859-9", "ISO-8859-9"},
      {"koi8-r", "KOI8-R"},
  };
  for (const CodePage& cp : pages) {
    std::vector<std::string> expected = iconvTable(cp.iconv);
    ASSERT_EQ(expected.size(), 256u) << cp.iconv;
    // Control bytes of the DOS pages are graphics to some tables and
    // controls to others; only the printable range is compared.
    for (int b = 0x20; b < 256; ++b) {
      if (b == '\n' || expected[b].empty() || b == 0x7F) continue;
      char byte = static_cast<char>(b);
      char16_t wide[4] = {};
      int32_t n = convertToWide(wide, 4, &byte, 1, cp.icu);
      if (const KnownDifference* d = knownDifference(cp.icu, b)) {
        if (*d->utf8 == 0) {
          EXPECT_EQ(FXWString(wide, n), FXWString(u"\uFFFD")) << cp.icu << " byte " << b;
          continue;
        }
        expected[b] = d->utf8;
      }
      EXPECT_EQ(FXWString(wide, n).toUtf8(), expected[b]) << cp.icu << " byte " << b;
      char back[8] = {};
      EXPECT_EQ(convertFromWide(back, sizeof back, wide, n, cp.icu), 1) << cp.icu << " byte " << b;
      EXPECT_EQ(back[0], byte) << cp.icu << " byte " << b;
    }
  }
}

TEST(CodePageTest, NamesSwitchTheCachedConverter) {
  FXWString text(u"Äé");
  EXPECT_EQ(toCodepage(text, "iso-8859-1"), "\xC4\xE9");
  EXPECT_EQ(toCodepage(text, "cp437"), "\x8E\x82");
  EXPECT_EQ(toCodepage(text, "iso-8859-1"), "\xC4\xE9");
  EXPECT_EQ(fromCodepage("\x8E\x82", "cp437"), text);
}

TEST(CodePageTest, ThreadsSwitchingNamesDoNotShareAConverter) {
  // Each thread asks for another name, so the cached converter is replaced
  // while the others convert: every result must still be right.
  const char* names[] = {"cp437", "iso-8859-1", "cp850", "koi8-r"};
  const std::string expected[] = {"\x8E", "\xC4", "\x8E", ""};
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        std::string got = toCodepage(FXWString(u"Ä"), names[t]);
        if (t < 3 && got != expected[t]) ++wrong[t];
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(CodePageTest, UnknownNameConvertsNothingUntilReplaced) {
  char out[16] = "junk";
  EXPECT_EQ(convertFromWide(out, sizeof out, u"abc", 3, "no-such-codepage"), 0);
  EXPECT_EQ(out[0], '\0');
  char16_t wide[8] = {u'j'};
  EXPECT_EQ(convertToWide(wide, 8, "abc", 3, "no-such-codepage"), 0);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(convertFromWide(out, sizeof out, u"abc", 3, "cp437"), 3);
  EXPECT_STREQ(out, "abc");
}

TEST(CodePageTest, ShortDestinationAnswersWhatWasWritten) {
  char out[4];
  EXPECT_EQ(convertFromWide(out, 2, u"abcdef", 6, "iso-8859-1"), 2);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 'b');
  char16_t wide[3];
  EXPECT_EQ(convertToWide(wide, 3, "abcdef", 6, "iso-8859-1"), 3);
  EXPECT_EQ(convertFromWide(out, 4, u"ab", 2, "iso-8859-1"), 2);
  EXPECT_EQ(out[2], '\0');
}

TEST(CodePageTest, WideToCodepageMakesRoomForWideCharacters) {
  char* out = reinterpret_cast<char*>(1);
  EXPECT_EQ(wideToCodepage(out, nullptr, "utf-8"), nullptr);
  EXPECT_EQ(out, nullptr);

  // Three code units, each four bytes in GB18030: more than 3 n + 1.
  const char16_t* text = u"\u0080\u0081\u0082";
  ASSERT_NE(wideToCodepage(out, text, "gb18030"), nullptr);
  std::string bytes(out);
  delete[] out;
  EXPECT_EQ(fromCodepage(bytes, "gb18030"), FXWString(text));
  EXPECT_GT(bytes.size(), 9u);

  ASSERT_NE(wideToCodepage(out, u"Grüße", "utf-8"), nullptr);
  EXPECT_STREQ(out, "Gr\xC3\xBC\xC3\x9F" "e");
  delete[] out;
  ASSERT_NE(wideToCodepage(out, u"", "cp437"), nullptr);
  EXPECT_STREQ(out, "");
  delete[] out;
}

}  // namespace
