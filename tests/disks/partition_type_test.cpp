// Partition-type classes, kind rules and the type-name table.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/disk/partition_type.h"
#include "generic/iface.h"

namespace volcore {
namespace {

// Checks the lookups between file-system kinds and partition type bytes: kind to type, type back
// to kind, the type classes and the name table. Tables of inputs are run through one function at a
// time, and the classes and names are swept over all 256 type bytes. The lookup from type to kind
// depends on registration, which outlives a single test, so its test looks at the unregistered
// answers first and then registers.
TEST(PartitionType, KindRules) {
  EXPECT_TRUE(fsKindsCompatible(2, 3));
  EXPECT_TRUE(fsKindsCompatible(6, 5));
  EXPECT_TRUE(fsKindsCompatible(4, 4));
  // Compatible is not the same as equal: 8 is refused even with itself, while 2 and 3 accept each
  // other.
  EXPECT_FALSE(fsKindsCompatible(8, 8));
  EXPECT_FALSE(fsKindsCompatible(4, 6));
  EXPECT_FALSE(fsKindsCompatible(1, 3));
  EXPECT_EQ(fsKindLabelLength(2), 16u);
  EXPECT_EQ(fsKindLabelLength(4), 64u);
  EXPECT_EQ(fsKindLabelLength(6), 11u);
  EXPECT_EQ(fsKindLabelLength(7), 0u);
  EXPECT_TRUE(fsKindIsResizable(1));
  EXPECT_FALSE(fsKindIsResizable(7));
  EXPECT_FALSE(fsKindHasLabel(1));
}

TEST(PartitionType, TypeForKind) {
  struct Case { uint8_t kind; bool lba; uint32_t sectors; uint32_t flags; uint8_t type; };
  // For kind 5 the size decides between 0x04 (65535 sectors) and 0x06 (65536). Flag 1 overrides
  // the size and gives 0x01 even for 9999999 sectors, and LBA overrides both with 0x0E.
  const Case cases[] = {
      {0, false, 100, 0, 0xBB}, {1, false, 100, 0, 0x83}, {3, true, 100, 0, 0x83},
      {4, false, 100, 0, 0x07}, {5, false, 65535, 0, 0x04}, {5, false, 65536, 0, 0x06},
      {5, false, 9999999, 1, 0x01}, {5, true, 100, 1, 0x0E}, {6, false, 100, 0, 0x0B},
      {6, true, 100, 0, 0x0C}, {7, false, 100, 0, 0x82}, {8, false, 100, 0, 0x00},
  };
  for (const Case& c : cases)
    EXPECT_EQ(partitionTypeForFsKind(c.kind, c.lba, c.sectors, c.flags), c.type)
        << "kind " << int(c.kind);
}

TEST(PartitionType, KindForTypeOnlyAfterRegistration) {
  // Another test in the process may have registered already, so the unregistered answers are
  // checked only when they can still be seen.
  if (!fileSystemsRegistered()) {
    EXPECT_EQ(fsKindForPartitionType(0x07), 0);
    EXPECT_FALSE(partitionTypeMatchesFsKind(4, 0x07));
    registerFileSystems();
  }
  struct Case { uint8_t type; uint8_t kind; };
  const Case cases[] = {{0x01, 5}, {0x04, 5}, {0x06, 5}, {0x0E, 5}, {0x12, 5}, {0x07, 4},
                        {0x0B, 6}, {0x0C, 6}, {0x82, 7}, {0x83, 3}, {0x1B, 0}, {0x05, 0}};
  for (const Case& c : cases) EXPECT_EQ(fsKindForPartitionType(c.type), c.kind) << int(c.type);
  // 0x83 looks up as kind 3, yet it matches kind 2 as well, in line with the compatibility of 2
  // and 3.
  EXPECT_TRUE(partitionTypeMatchesFsKind(2, 0x83));
  EXPECT_TRUE(partitionTypeMatchesFsKind(5, 0x0E));
  EXPECT_FALSE(partitionTypeMatchesFsKind(5, 0x0B));
  EXPECT_TRUE(partitionTypeMatchesFsKind(6, 0x0C));
  // Kind 0 yields 0xBB in the forward direction, but the pair does not count as a match.
  EXPECT_FALSE(partitionTypeMatchesFsKind(0, 0xBB));
}

TEST(PartitionType, Classes) {
  // Every type byte against every class, compared with the listed members.
  auto in = [](uint8_t t, std::initializer_list<int> set) {
    for (int v : set) if (v == t) return true;
    return false;
  };
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int t = 0; t < 256; ++t) {
    const uint8_t b = static_cast<uint8_t>(t);
    EXPECT_EQ(isExtendedType(b), in(b, {0x05, 0x0F})) << t;
    EXPECT_EQ(isDosFatType(b), in(b, {0x01, 0x04, 0x06})) << t;
    EXPECT_EQ(isDosFatOrNtfsType(b), in(b, {0x01, 0x04, 0x06, 0x07})) << t;
    EXPECT_EQ(isFat16Type(b), in(b, {0x01, 0x04, 0x06, 0x0E})) << t;
    EXPECT_EQ(isFat32Type(b), in(b, {0x0B, 0x0C})) << t;
    EXPECT_EQ(isFatType(b), in(b, {0x01, 0x04, 0x06, 0x0E, 0x0B, 0x0C})) << t;
    EXPECT_EQ(isLbaPartitionType(b), in(b, {0x0C, 0x0E, 0x0F})) << t;
    EXPECT_EQ(isFatOrNtfsType(b), in(b, {0x01, 0x04, 0x06, 0x0E, 0x0B, 0x0C, 0x07})) << t;
  }
}

TEST(PartitionType, Names) {
  EXPECT_EQ(partitionTypeName(0x0D), nullptr);
  EXPECT_STREQ(partitionTypeName(0xFF), "Xenix BBT");
  EXPECT_STREQ(partitionTypeName(0x00), "Unused");
  EXPECT_STREQ(partitionTypeName(0x1B), "Hidden FAT32");
  EXPECT_STREQ(partitionTypeName(0xBB), "Quorvel");
  int named = 0;
  for (int t = 0; t < 256; ++t) named += partitionTypeName(static_cast<uint8_t>(t)) != nullptr;
  // The count pins the size of the table, so adding or dropping a name has to change this number
  // too.
  EXPECT_EQ(named, 147);
}

}  // namespace
}  // namespace volcore
