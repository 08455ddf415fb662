// CHS conversion, packing, entry encoding and the alignment modes.
#include <gtest/gtest.h>

#include "engine/device/chs.h"
#include "engine/device/device_memory.h"

namespace volcore {
namespace {

// Checks translation between sector numbers and {sector, head, cylinder} addresses, their packing
// into the four-byte entry form, and alignment to geometry boundaries. A geometry is itself a
// ChsAddress holding the highest valid sector, head and cylinder; sectors count from 1, heads and
// cylinders from 0. packChs and unpackChs work on raw bytes, while encodeEntryChs and
// updateEntryChs take a device, whose head count decides how large a cylinder fits.
const ChsAddress kBig{63, 254, 4000};   // 255 heads, 63 sectors
const ChsAddress kSmall{63, 15, 4000};  // 16 heads

TEST(Chs, LbaRoundTrip) {
  struct Case { uint32_t lba; ChsAddress g; ChsAddress a; };
  // With kBig a cylinder has 255 * 63 = 16065 sectors, so 16064 is the last of cylinder 0. With
  // kSmall it has 16 * 63 = 1008, and the + 7 becomes sector 8 because sectors start at 1.
  const Case cases[] = {
      {0, kBig, {1, 0, 0}},
      {16065, kBig, {1, 0, 1}},
      {16064, kBig, {63, 254, 0}},
      {63, kBig, {1, 1, 0}},
      {1008 * 1500 + 5 * 63 + 7, kSmall, {8, 5, 1500}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LbaToChs(c.lba, c.g), c.a) << c.lba;
    EXPECT_EQ(ChsToLba(c.a, c.g), c.lba) << c.lba;
  }
  EXPECT_TRUE(chsWithin({63, 254, 4000}, kBig));
  EXPECT_FALSE(chsWithin({0, 0, 0}, kBig));
  EXPECT_FALSE(chsWithin({1, 0, 4001}, kBig));
}

TEST(Chs, PackAndUnpack) {
  uint8_t e[4] = {0x80, 0, 0, 0};
  packChs({8, 5, 1500}, e);
  EXPECT_EQ(e[0], 0x80);
  EXPECT_EQ(e[1], 0x40 | 5);  // cylinder bits 10-11 on top of the head
  // 1500 >> 2 is 0x177, whose masked part 0x40 holds cylinder bit 8; with sector 8 the byte is
  // 0x48.
  EXPECT_EQ(e[2], (1500 >> 2 & 0xC0) | 8);
  EXPECT_EQ(e[3], 1500 & 0xFF);
  EXPECT_EQ(unpackChs(e, false), (ChsAddress{8, 5, 1500}));
  // Wide heads keep all 8 head bits and take no cylinder bits from them.
  uint8_t w[4] = {0, 0xFE, 0xFF, 0xFF};
  EXPECT_EQ(unpackChs(w, true), (ChsAddress{63, 254, 1023}));
}

// A disk with the given geometry, for the functions that take one.
MemoryDevice GeometryDisk(uint8_t sectors, uint8_t maxHead, uint32_t lastCylinder) {
  MemoryDevice d(1);
  d.sectorsPerTrack = sectors;
  d.maxHead = maxHead;
  d.lastCylinder = lastCylinder;
  d.lastSector = (lastCylinder + 1) * (maxHead + 1u) * sectors - 1;
  return d;
}

TEST(Chs, EncodeEntryCapsTheCylinder) {
  MemoryDevice narrow = GeometryDisk(63, 15, 4000);
  MemoryDevice wide = GeometryDisk(63, 254, 4000);
  EXPECT_EQ(maxChsCylinder(&narrow), 4000u);
  // Heads above 63 need the two bits that would carry cylinder bits 10 and 11, which leaves 10
  // bits, at most 1023.
  EXPECT_EQ(maxChsCylinder(&wide), 1023u);
  EXPECT_EQ(maxChsCylinder(nullptr), 0u);

  uint8_t e[4] = {};
  EXPECT_TRUE(encodeEntryChs({8, 5, 1500}, narrow, e));
  EXPECT_EQ(unpackChs(e, false).cylinder, 1500u);
  // False reports the cap, yet the entry is still written, with cylinder 1023.
  EXPECT_FALSE(encodeEntryChs({8, 5, 1500}, wide, e));
  EXPECT_EQ(unpackChs(e, true), (ChsAddress{8, 5, 1023}));

  uint8_t entry[4] = {0x80, 0, 0, 0};
  EXPECT_TRUE(updateEntryChs(entry, 16065, wide));
  EXPECT_EQ(entry[0], 0x80);
  EXPECT_EQ(unpackChs(entry, true), (ChsAddress{1, 0, 1}));
  EXPECT_FALSE(updateEntryChs(entry, 16065, wide));  // already up to date
}

TEST(Chs, Alignment) {
  const ChsAddress g{63, 15, 10};
  struct Case { int mode; ChsAddress in; bool ok; ChsAddress out; };
  // The last cylinder is 10, so moves past it fail, as do moves below cylinder 0, and leave the
  // address as it was. Mode 0 goes to the next cylinder start, {5,3,2} to {1,0,3}; mode 10 steps
  // one sector and carries, {63,3,2} to {1,4,2}. Mode 12 is refused.
  const Case cases[] = {
      {0, {5, 3, 2}, true, {1, 0, 3}},      {0, {5, 3, 10}, false, {5, 3, 10}},
      {1, {5, 3, 2}, true, {1, 0, 2}},      {2, {1, 0, 2}, true, {1, 0, 2}},
      {2, {1, 1, 2}, true, {1, 0, 3}},      {3, {63, 15, 2}, true, {63, 15, 2}},
      {3, {5, 3, 2}, true, {63, 15, 1}},    {3, {5, 3, 0}, false, {5, 3, 0}},
      {4, {5, 3, 2}, true, {1, 4, 2}},      {4, {5, 15, 2}, true, {1, 0, 3}},
      {4, {5, 15, 10}, false, {5, 15, 10}}, {5, {1, 0, 2}, true, {1, 0, 2}},
      {5, {1, 3, 2}, true, {1, 4, 2}},      {6, {5, 3, 2}, true, {63, 15, 2}},
      {7, {5, 3, 2}, true, {5, 3, 1}},      {7, {5, 3, 0}, false, {5, 3, 0}},
      {8, {5, 3, 2}, true, {5, 3, 3}},      {8, {5, 3, 10}, false, {5, 3, 10}},
      {9, {5, 3, 2}, true, {5, 4, 2}},      {9, {5, 15, 2}, true, {5, 0, 3}},
      {10, {5, 3, 2}, true, {6, 3, 2}},     {10, {63, 3, 2}, true, {1, 4, 2}},
      {11, {1, 0, 2}, true, {1, 0, 1}},     {11, {5, 3, 2}, true, {1, 0, 2}},
      {11, {1, 0, 0}, false, {1, 0, 0}},    {12, {5, 3, 2}, false, {5, 3, 2}},
  };
  for (const Case& c : cases) {
    ChsAddress a = c.in;
    EXPECT_EQ(alignChs(c.mode, a, g), c.ok) << "mode " << c.mode;
    EXPECT_EQ(a, c.out) << "mode " << c.mode;
  }
}

TEST(Chs, AlignLbaLeavesSectorOnFailure) {
  const ChsAddress g{63, 254, 3};
  // Lies in cylinder 3, the last one, so there is no next cylinder start to move to.
  uint32_t lba = 3 * 16065 + 100;
  EXPECT_FALSE(alignLba(0, lba, g));
  EXPECT_EQ(lba, 3u * 16065 + 100);
  EXPECT_TRUE(alignLba(0, lba = 100, g));
  EXPECT_EQ(lba, 16065u);
  EXPECT_TRUE(alignLba(3, lba = 16064, g));
  EXPECT_EQ(lba, 16064u);
}

}  // namespace
}  // namespace volcore
