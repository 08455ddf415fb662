// Name resolution of host directories and the NT and 9x path forms.
#include <gtest/gtest.h>

#include "host/host_path.h"

namespace {

// Checks how a name is resolved against a directory and how the result is turned into the long NT
// form and the ANSI form. The directories in the table are empty or end in a separator, and so do
// the results, while the two converted forms drop it. An empty path is a valid parse result, but
// neither conversion accepts it.
struct Case {
  const char16_t* dir;
  const char16_t* name;
  const char16_t* want;  // null: the name must fail
};

// From "C:\work\", the name "..\.." climbs to "C:\" and then to the empty path, which still
// succeeds; a further "x" has no drive to belong to and fails. "c:y" names the directory's own
// drive and stays relative to it, while "D:y" starts at the root of D.
const Case cases[] = {
    {u"C:\\work\\", u"a\\..\\b.txt", u"C:\\work\\b.txt\\"},
    {u"C:\\work\\", u"\\x", u"C:\\x\\"},
    {u"C:\\work\\", u"D:y", u"D:\\y\\"},
    {u"C:\\work\\", u"c:y", u"C:\\work\\y\\"},
    {u"C:\\work\\", u"c:\\y", u"C:\\y\\"},
    {u"C:\\work\\", u"..\\..", u""},
    {u"C:\\work\\", u"..\\..\\x", nullptr},
    {u"C:\\work\\", u"a*b", nullptr},
    {u"C:\\work\\", u"a\\b|c", nullptr},
    {u"C:\\work\\", u"name. . .", u"C:\\work\\name\\"},
    {u"C:\\work\\", u" . ", nullptr},
    {u"C:\\work\\", u"a/./b//c", u"C:\\work\\a\\b\\c\\"},
    {u"\\\\srv\\share\\dir\\", u"\\x", u"\\\\srv\\share\\x\\"},
    {u"\\\\srv\\share\\dir\\", u"..\\y", u"\\\\srv\\share\\y\\"},
    {u"C:\\work\\", u"\\\\?\\UNC\\srv\\share\\f", u"\\\\srv\\share\\f\\"},
    {u"C:\\work\\", u"\\\\?\\C:\\x", nullptr},
    {u"C:\\work\\", u"\\\\srv\\share", u"\\\\srv\\share\\"},
    {u"C:\\work\\", u"\\\\", nullptr},
    {u"", u"x", nullptr},
    {u"", u"e:\\tmp", u"E:\\tmp\\"},
    {u"", u"\\x", nullptr},
    {u"C:\\", u"..", u""},
};

TEST(ParseHostPath, ResolvesNamesAgainstTheDirectory) {
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    std::u16string out = u"unchanged";
    bool ok = parse_host_path(c.dir, c.name, &out);
    if (c.want == nullptr) {
      EXPECT_FALSE(ok) << "name should fail";
    } else {
      ASSERT_TRUE(ok);
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST(ParseHostPath, PartLengthLimitIs255) {
  std::u16string ok255(255, u'a'), bad256(256, u'a');
  std::u16string out;
  EXPECT_TRUE(parse_host_path(u"C:\\", ok255.c_str(), &out));
  // 3 for "C:\", 255 for the part and 1 for the added separator make 259.
  EXPECT_EQ(out.size(), 3u + 255u + 1u);
  EXPECT_FALSE(parse_host_path(u"C:\\", bad256.c_str(), &out));
}

TEST(LongPathForm, PrefixesDrivePathsAndUncPaths) {
  std::u16string out;
  ASSERT_TRUE(add_long_path_prefix(u"C:\\work\\x\\", &out));
  EXPECT_EQ(out, u"\\\\?\\C:\\work\\x");
  ASSERT_TRUE(add_long_path_prefix(u"\\\\srv\\share\\x\\", &out));
  EXPECT_EQ(out, u"\\\\?\\UNC\\srv\\share\\x");
  EXPECT_FALSE(add_long_path_prefix(u"", &out));
}

TEST(AnsiPathForm, ConvertsWithoutTheFinalSeparator) {
  std::string out;
  ASSERT_TRUE(ansi_path(u"C:\\caf\u00e9\\", &out));
  // U+00E9 becomes the single byte E9, as in code page 1252, not the two bytes of UTF-8.
  EXPECT_EQ(out, "C:\\caf\xe9");
  EXPECT_FALSE(ansi_path(u"", &out));
}

}  // namespace
