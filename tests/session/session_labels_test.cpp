// Volume labels and partition types as display text.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/command/labels.h"
#include "engine/disk/partition_type.h"
#include "generic/iface.h"

namespace {

icu::UnicodeString U(const char16_t* s) { return icu::UnicodeString(s); }

TEST(EngineLabels, LabelTextByKind) {
  uint8_t fat[64] = {};
  // The name fills the 11 bytes with spaces, which must not show in the text.
  std::memcpy(fat, "DATA       ", 11);
  EXPECT_TRUE(volumeTextToString(fat, 5) == U(u"DATA"));
  EXPECT_TRUE(volumeTextToString(fat, 6) == U(u"DATA"));
  uint8_t ext[64] = {};
  std::memcpy(ext, "home", 4);
  EXPECT_TRUE(volumeTextToString(ext, 3) == U(u"home"));
  uint8_t ntfs[64] = {};
  EXPECT_TRUE(volumeTextToString(ntfs, 4).isEmpty()) << "32 zero code units";
  const char16_t name[] = u"Sys\u00E9me";
  // Six UTF-16 code units, low byte first: the accented letter 0x00E9 is stored as E9 00.
  for (int i = 0; i < 6; ++i) {
    ntfs[2 * i] = static_cast<uint8_t>(name[i]);
    ntfs[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
  }
  // Byte 12 is the low half of the seventh unit, so the name is followed by one space, which is
  // trimmed.
  ntfs[12] = ' ';
  EXPECT_TRUE(volumeTextToString(ntfs, 4) == U(u"Sys\u00E9me"));
  EXPECT_TRUE(volumeTextToString(fat, 7).isEmpty()) << "Linux swap has no label";
  // The label field is only as long as the kind's: bytes beyond 11 do not show.
  std::memcpy(fat + 11, "XYZ", 3);
  EXPECT_TRUE(volumeTextToString(fat, 5) == U(u"DATA"));
}

TEST(EngineLabels, PartitionTypeNames) {
  volcore::registerFileSystems();
  EXPECT_FALSE(partitionTypeString(0x07).isEmpty());
  uint8_t unlisted = 0;
  // Looks downwards for a type without a name. Type 0 is left out, so 0 can mean that none was
  // found, and the assertion stops the test then.
  for (int t = 255; t > 0; --t)
    if (!volcore::partitionTypeName(static_cast<uint8_t>(t))) {
      unlisted = static_cast<uint8_t>(t);
      break;
    }
  ASSERT_NE(unlisted, 0);
  EXPECT_TRUE(partitionTypeString(unlisted).isEmpty());
}

}  // namespace
