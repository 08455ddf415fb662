// number_array_test.cpp --- volcore::NumberArray packing, sizing and failures
#include "library/number_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "tests/support/thrown_error.h"

namespace volcore {
namespace {

// Tests an array that packs small integers into 32-bit words, giving each element only as many
// bits as the maximum needs. For a nonzero maximum that width is FloorLog2 plus one: 1000 gives 9
// + 1 = 10 bits. The tests go from sizing through range errors to random writes and to ownership
// on copy and move. FloorLog2 itself answers 0 for 0, where no logarithm exists.
TEST(NumberArray, FloorLog2) {
  struct Case {
    uint32_t n, log;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {1000, 9}, {1024, 10}, {0xFFFFFFFF, 31}};
  for (const Case& c : cases) EXPECT_EQ(FloorLog2(c.n), c.log) << c.n;
}

// The size reaches one word past the one where the last element starts. Of ten 10-bit elements the
// last starts at bit 90, in word 2, so words 0 to 3 are kept, 16 bytes.
TEST(NumberArray, StorageSizeKeepsASpareWord) {
  struct Case {
    uint32_t count, maximum, bytes;
  } cases[] = {{0, 5, 0}, {5, 0, 0}, {10, 1000, 16}, {1, 1, 8}, {10, 1, 8}, {33, 1, 12},
               {100, 0x7FFFFFFF, 388}};
  for (const Case& c : cases)
    EXPECT_EQ(NumberArray::StorageSize(c.count, c.maximum), c.bytes) << c.count << "," << c.maximum;
  // These elements need over 16 GB, more than 32 bits can count, so the call must fail rather than
  // wrap to a small size.
  EXPECT_EQ(stvtest::thrown_text([] { NumberArray::StorageSize(0xFFFFFFFF, 0x7FFFFFFF); }),
            "Not enough memory");
}

TEST(NumberArray, PartExamples) {
  NumberArray a;
  a.Resize(10, 1000);
  EXPECT_EQ(a.Width(), 10);
  EXPECT_EQ(a.Mask(), 1023u);
  EXPECT_EQ(a.ByteSize(), 16u);
  a.set(9, 1000);
  EXPECT_EQ(a.get(9), 1000u);
  // 1001 would fit in 10 bits; the limit is the maximum, not the mask.
  EXPECT_EQ(stvtest::thrown_text([&] { a.set(2, 1001); }),
            "Internal error: invalid array value to set in library\\array");
  EXPECT_EQ(stvtest::thrown_text([&] { a.get(10); }),
            "Internal error: invalid array index to get in library\\array");
  EXPECT_EQ(stvtest::thrown_text([&] { a.set(10, 1); }),
            "Internal error: invalid array index to set in library\\array");

  a.Resize(10, 1);
  EXPECT_EQ(a.Width(), 1);
  // With a maximum of 0 the count is kept without storage, and reads give 0.
  a.Resize(10, 0);
  EXPECT_EQ(a.Count(), 10u);
  EXPECT_EQ(a.Storage(), nullptr);
  EXPECT_EQ(a.get(0), 0u);

  NumberArray empty;
  EXPECT_EQ(stvtest::thrown_text([&] { empty.get(0); }),
            "Internal error: attempt to get element from empty array in library\\array");
  EXPECT_EQ(stvtest::thrown_text([&] { empty.set(0, 0); }),
            "Internal error: attempt to set element in empty array in library\\array");
}

TEST(NumberArray, ResizeZeroesEveryElement) {
  NumberArray a(50, 77);
  for (uint32_t j = 0; j < 50; ++j) a.set(j, 77);
  a.Resize(50, 77);
  for (uint32_t j = 0; j < 50; ++j) EXPECT_EQ(a.get(j), 0u);
}

// Random writes at every width, against a plain vector: neighbours that
// share a word (or straddle two) must not disturb each other.
TEST(NumberArray, RandomAgainstReference) {
  std::mt19937 rng(11);
  for (uint32_t width = 1; width <= 31; ++width) {
    const uint32_t maximum = width == 31 ? 0x7FFFFFFF : (1u << width) - 1;
    const uint32_t count = 1 + rng() % 300;
    NumberArray a(count, maximum);
    std::vector<uint32_t> ref(count);
    for (int k = 0; k < 2000; ++k) {
      uint32_t j = rng() % count;
      uint32_t v = rng() % (uint64_t{maximum} + 1);
      a.set(j, v);
      ref[j] = v;
    }
    for (uint32_t j = 0; j < count; ++j) ASSERT_EQ(a.get(j), ref[j]) << "width " << width << " j " << j;
  }
}

TEST(NumberArray, CopyAndMoveKeepContents) {
  NumberArray a(20, 300);
  for (uint32_t j = 0; j < 20; ++j) a.set(j, j * 15);
  NumberArray b = a;
  // Changing a after the copy shows that b has storage of its own.
  a.set(0, 299);
  EXPECT_EQ(b.get(0), 0u);
  NumberArray c = std::move(b);
  EXPECT_EQ(c.get(19), 285u);
  EXPECT_EQ(b.Count(), 0u);
}

}  // namespace
}  // namespace volcore
