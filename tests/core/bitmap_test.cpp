// bitmap_test.cpp --- volcore::Bitmap storage, ranges and index failures
#include "library/bitmap.h"

#include <gtest/gtest.h>

#include "engine/error.h"

namespace volcore {
namespace {

TEST(Bitmap, ResizeClears) {
  Bitmap b;
  b.Resize(40);
  EXPECT_EQ(b.ByteSize(), 8u);
  b.SetRange(0, 40, true);
  const uint32_t* before = b.Words();
  b.Resize(40);
  EXPECT_EQ(b.Words(), before);
  EXPECT_EQ(b.CountSet(), 0u);
  b.Resize(0);
  EXPECT_EQ(b.Words(), nullptr);
}

}  // namespace
}  // namespace volcore
