// bitmap_test.cpp --- volcore::Bitmap storage, ranges and the bit-count index
#include "library/bitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "library/bitmap_rank.h"
#include "library/bitmap_rank_index.h"
#include "tests/support/thrown_error.h"

namespace volcore {
namespace {

// Tests the bitmap, the index of set-bit counts for chunks of 128 bits, and the rank and select
// searches that run on that index. The index is built from a filled bitmap, and the tests build a
// new one after they change the map. Expected values come from counting bit by bit or from small
// maps worked out by hand. The last tests go to the limits of 32-bit positions and of the index's
// count width.
TEST(Bitmap, ResizeAllocatesClearsAndFrees) {
  Bitmap b;
  b.Resize(40);
  // 40 bits need two 32-bit words.
  EXPECT_EQ(b.ByteSize(), 8u);
  EXPECT_EQ(b.CountSet(), 0u);
  b.SetRange(0, 40, true);
  const uint32_t* before = b.Words();
  b.Resize(40);  // same count: cleared in place
  EXPECT_EQ(b.Words(), before);
  EXPECT_EQ(b.CountSet(), 0u);
  b.Resize(0);
  EXPECT_EQ(b.Words(), nullptr);
  EXPECT_EQ(b.Count(), 0u);
}

TEST(Bitmap, SetRangeTouchesExactlyTheRange) {
  struct Case {
    // The end is exclusive. The cases cover an empty range (3 to 3), ends inside a byte (7 to
    // 193), exactly one byte (8 to 16) and a step from the first word into the second (31 to 33).
    uint32_t count, first, end;
  } cases[] = {{40, 5, 30}, {40, 3, 3}, {40, 0, 40}, {200, 7, 193}, {200, 8, 16}, {33, 31, 33}};
  for (const Case& c : cases) {
    Bitmap b(c.count);
    b.SetRange(c.first, c.end, true);
    for (uint32_t i = 0; i < c.count; ++i)
      EXPECT_EQ(b.Test(i), i >= c.first && i < c.end) << c.first << ".." << c.end << " bit " << i;
    // The reverse check: clearing in a full map must leave the bits on both sides set.
    b.SetRange(0, c.count, true);
    b.SetRange(c.first, c.end, false);
    for (uint32_t i = 0; i < c.count; ++i)
      EXPECT_EQ(b.Test(i), !(i >= c.first && i < c.end)) << "clear " << i;
  }
}

TEST(Bitmap, IndexBeyondCountIsInternalError) {
  const std::string text = "Internal error: invalid bitmap index in library\\bitmap";
  Bitmap b(40);
  EXPECT_EQ(stvtest::thrown_text([&] { b.SetRange(0, 41, true); }), text);
  EXPECT_EQ(stvtest::thrown_text([&] { b.Test(40); }), text);
  EXPECT_EQ(stvtest::thrown_text([&] { b.Set(40); }), text);
  EXPECT_EQ(stvtest::thrown_text([&] { Bitmap().Clear(0); }), text);
  try {
    b.Set(99);
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 1);
  }
}

TEST(Bitmap, BitsAreLittleEndianBytes) {
  Bitmap b(64);
  b.Set(0);
  b.Set(9);
  b.Set(63);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(b.Words());
  // Bit i is in byte i / 8 at position i % 8: bit 9 is 0x02 in byte 1, and bit 63 is 0x80 in byte
  // 7.
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[1], 0x02);
  EXPECT_EQ(bytes[7], 0x80);
}

TEST(BitmapRankIndex, PartExamples) {
  Bitmap full(300);
  full.SetRange(0, 300, true);
  BitmapRankIndex a(full);
  // Element j counts the set bits before chunk j, and the last element is the total. For 300 bits
  // that makes 300 / 128 + 2 = 4 elements: three chunks, the last one partial, and the total.
  ASSERT_EQ(a.counts.Count(), 4u);
  EXPECT_EQ(a.counts.get(0), 0u);
  EXPECT_EQ(a.counts.get(1), 128u);
  EXPECT_EQ(a.counts.get(2), 256u);
  EXPECT_EQ(a.counts.get(3), 384u);  // the 44-bit last chunk counts as 128

  Bitmap one(256);
  one.Set(200);
  BitmapRankIndex b(one);
  // 256 bits fill exactly two chunks, yet the formula still gives 4 elements, so the total stands
  // twice. Bit 200 is in chunk 1 and first shows in element 2.
  ASSERT_EQ(b.counts.Count(), 4u);
  EXPECT_EQ(b.counts.get(0), 0u);
  EXPECT_EQ(b.counts.get(1), 0u);
  EXPECT_EQ(b.counts.get(2), 1u);
  EXPECT_EQ(b.counts.get(3), 1u);
}

TEST(BitmapRankIndex, RandomBitmapsMatchPlainCount) {
  std::mt19937 rng(7);
  for (uint32_t bits : {0u, 1u, 127u, 128u, 129u, 1000u, 4096u, 10007u}) {
    for (double density : {0.0, 0.1, 0.5, 1.0}) {
      Bitmap b(bits);
      std::vector<bool> ref(bits);
      std::bernoulli_distribution coin(density);
      for (uint32_t i = 0; i < bits; ++i)
        if (coin(rng)) {
          b.Set(i);
          ref[i] = true;
        }
      BitmapRankIndex index(b);
      ASSERT_EQ(index.counts.Count(), bits / 128 + 2);
      uint32_t running = 0;
      for (uint32_t j = 0; j < index.counts.Count(); ++j) {
        EXPECT_EQ(index.counts.get(j), running) << bits << " bits, element " << j;
        uint32_t n = 0, s = 0;
        for (uint32_t i = j * 128; i < bits && i < j * 128 + 128; ++i, ++n) s += ref[i];
        // n is the number of bits the chunk really has and s how many are set. A partial chunk
        // with all its bits set adds 128, so 129 set bits give 0, 128, 256. The test of n keeps an
        // empty chunk past the end, where s == n as well, from adding 128.
        running += (n && s == n) ? 128 : s;
      }
    }
  }
}

// Rank and both selects agree with a plain count on random bitmaps, including
// partial last chunks that are full (counted as 128 by the index).
TEST(BitmapRank, RankAndSelectMatchPlainCount) {
  std::mt19937 rng(11);
  for (uint32_t bits : {0u, 1u, 8u, 127u, 128u, 129u, 300u, 1000u, 4099u}) {
    for (double density : {0.0, 0.05, 0.5, 0.95, 1.0}) {
      Bitmap b(bits);
      std::bernoulli_distribution coin(density);
      std::vector<uint32_t> set, clear;
      for (uint32_t i = 0; i < bits; ++i) {
        if (coin(rng)) {
          b.Set(i);
          set.push_back(i);
        } else {
          clear.push_back(i);
        }
      }
      BitmapRankIndex index(b);
      const std::string where = std::to_string(bits) + " bits, density " + std::to_string(density);
      uint32_t rank = 0;
      // The position equal to the bit count is allowed and gives the total. The rank excludes the
      // bit at i, so the running count goes up only after the check.
      for (uint32_t i = 0; i <= bits; ++i) {
        ASSERT_EQ(RankBelow(index, i), rank) << where << ", position " << i;
        if (i < bits && b.Test(i)) ++rank;
      }
      for (uint32_t n = 0; n < set.size(); ++n) ASSERT_EQ(SelectNth(index, n), set[n]) << where;
      for (uint32_t n = 0; n < clear.size(); ++n) ASSERT_EQ(SelectNthClear(index, n), clear[n]) << where;
      // Past the last one: "none" is the bit count.
      EXPECT_EQ(SelectNth(index, static_cast<uint32_t>(set.size())), bits) << where;
      EXPECT_EQ(SelectNthClear(index, static_cast<uint32_t>(clear.size())), bits) << where;
    }
  }
}

// A full 300-bit map: its 44-bit last chunk counts as 128, which must neither
// invent clear bits nor hide set ones beyond the count.
TEST(BitmapRank, FullPartialChunk) {
  Bitmap full(300);
  full.SetRange(0, 300, true);
  BitmapRankIndex index(full);
  EXPECT_EQ(SelectNth(index, 299), 299u);
  // The index total is 384 here, but there is no set bit number 300, so the answer is the bit
  // count.
  EXPECT_EQ(SelectNth(index, 300), 300u);
  EXPECT_EQ(SelectNthClear(index, 0), 300u);
  full.Clear(290);
  BitmapRankIndex holed(full);
  EXPECT_EQ(SelectNthClear(holed, 0), 290u);
  EXPECT_EQ(SelectNthClear(holed, 1), 300u);
  // Positions are counted from zero, so the hole at 290 moves set bit number 290 to 291. The last
  // chunk is no longer full and counts exactly, which gives the 299 below.
  EXPECT_EQ(SelectNth(holed, 290), 291u);
  EXPECT_EQ(RankBelow(holed, 300), 299u);
  EXPECT_EQ(stvtest::thrown_text([&] { RankBelow(holed, 301); }),
            "Internal error: invalid bitmap index in library\\bitmap");
}

// Maps of nearly 2^32 bits (a 2 TiB disk at one bit per sector): the word
// count must not wrap past 0xFFFFFFE0 bits, nor a scan near the last bit.
TEST(Bitmap, SizesNear32BitsAreWhole) {
  // Rounding up with count + 31 in 32 bits would wrap: 0xFFFFFFE1 + 31 is 2^32 and becomes 0,
  // where 0x8000000 words are needed.
  struct Case {
    uint32_t count, words;
  } cases[] = {{0xFFFFFFE0u, 0x7FFFFFFu}, {0xFFFFFFE1u, 0x8000000u}, {0xFFFFFFFFu, 0x8000000u}};
  for (const Case& c : cases) {
    Bitmap b(c.count);
    EXPECT_EQ(b.WordCount(), c.words) << c.count;
    EXPECT_EQ(b.ByteSize(), c.words * 4) << c.count;
  }
  Bitmap b(0xFFFFFFFFu);
  b.Set(0xFFFFFFFEu);
  b.SetRange(0xFFFFFF00u, 0xFFFFFF08u, true);
  EXPECT_EQ(b.CountSet(), 9u);
  Bitmap copy(b);
  EXPECT_TRUE(copy.Test(0xFFFFFFFEu));
  EXPECT_EQ(copy.CountSet(), 9u);
  std::vector<uint32_t> seen;
  // Starting inside the run leaves out its first four bits and still has to reach the map's very
  // last bit.
  ForEachSetBit(copy, 0xFFFFFF04u, [&](uint32_t i) { seen.push_back(i); });
  EXPECT_EQ(seen, (std::vector<uint32_t>{0xFFFFFF04u, 0xFFFFFF05u, 0xFFFFFF06u, 0xFFFFFF07u, 0xFFFFFFFEu}));

  BitmapRankIndex index(b);
  EXPECT_EQ(index.counts.get(index.counts.Count() - 1), 9u);
  EXPECT_EQ(RankBelow(index, 0xFFFFFFFFu), 9u);
  EXPECT_EQ(RankBelow(index, 0xFFFFFF04u), 4u);
  EXPECT_EQ(SelectNth(index, 8), 0xFFFFFFFEu);
  EXPECT_EQ(SelectNth(index, 9), 0xFFFFFFFFu);  // none
  // 0xFFFFFF00 clear bits lie below the run of eight set ones, so the next clear bit, counted from
  // zero, is the first after the run.
  EXPECT_EQ(SelectNthClear(index, 0xFFFFFF00u), 0xFFFFFF08u);
}

// The index's counts are at most 31 bits wide: a map with 2^31 set bits or
// more is refused, never indexed with counts cut short.
TEST(BitmapRankIndex, TotalsFrom2To31AreRefused) {
  const std::string text = "Internal error: invalid array value to set in library\\array";
  Bitmap below(0x80000000u);
  // 2^31 - 1 set bits is the largest total that 31 bits can hold; the one bit set afterwards makes
  // it 2^31.
  below.SetRange(0, 0x7FFFFFFFu, true);
  BitmapRankIndex fits(below);
  EXPECT_EQ(RankBelow(fits, 0x80000000u), 0x7FFFFFFFu);
  below.Set(0x7FFFFFFFu);
  EXPECT_EQ(stvtest::thrown_text([&] { BitmapRankIndex index(below); }), text);
  Bitmap full(0xFFFFFFFFu);
  full.SetRange(0, 0xFFFFFFFFu, true);
  EXPECT_EQ(stvtest::thrown_text([&] { BitmapRankIndex index(full); }), text);
}

}  // namespace
}  // namespace volcore
