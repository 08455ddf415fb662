// Volume names.
#include <gtest/gtest.h>

#include "backup/archive/name_generator.h"

using backupmedia::ArchiveNameGenerator;

// Checks that a volume name is the prefix, the number in decimal and the extension, with 0 leaving
// the number out, and that stripping a number shortens the stored prefix, so that later names
// build on what remains.
TEST(ArchiveNameGenerator, NumbersVolumesAndStripsTheChosenNumber) {
  ArchiveNameGenerator g(u"img", u".vkz");
  EXPECT_EQ(std::u16string(g.SetNumber(1)), u"img1.vkz");
  EXPECT_EQ(std::u16string(g.SetNumber(4294967295u)), u"img4294967295.vkz");
  EXPECT_EQ(std::u16string(g.SetNumber(0)), u"img.vkz");

  ArchiveNameGenerator chosen(u"img2", u".vkz");
  EXPECT_FALSE(chosen.StripNumber(0));
  EXPECT_FALSE(chosen.StripNumber(3));
  EXPECT_TRUE(chosen.StripNumber(2));
  EXPECT_EQ(std::u16string(chosen.SetNumber(0)), u"img.vkz");

  ArchiveNameGenerator only_digits(u"12", u"");
  EXPECT_FALSE(only_digits.StripNumber(12));  // the prefix must be longer than the digits
  EXPECT_TRUE(only_digits.StripNumber(2));
  EXPECT_EQ(only_digits.prefix(), u"1");
}
