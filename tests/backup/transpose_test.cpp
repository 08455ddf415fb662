// Byte-planar transposition.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "backup/archive/transpose.h"

using volcore::TransposeBytes;

// Checks the in-place transposition of a byte matrix, given as row width and row count: it gathers
// byte 0 of the rows, then byte 1 and so on. A second call with the two arguments swapped undoes
// it.
TEST(TransposeBytes, StoresColumnsAndRestoresRows) {
  std::vector<uint8_t> m(12);
  std::iota(m.begin(), m.end(), 0);
  std::vector<uint8_t> original = m;
  TransposeBytes(m.data(), 4, 3);  // 3 rows of 4 bytes
  EXPECT_EQ(m, (std::vector<uint8_t>{0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11}));
  TransposeBytes(m.data(), 3, 4);
  EXPECT_EQ(m, original);

  // A single row or column is its own transpose, so nothing moves.
  for (auto [a, b] : {std::pair{1, 12}, std::pair{12, 1}}) {
    TransposeBytes(m.data(), a, b);
    EXPECT_EQ(m, original);
  }
  // A larger odd shape round-trips too.
  std::vector<uint8_t> big(12 * 37);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31 + 7);
  std::vector<uint8_t> copy = big;
  TransposeBytes(big.data(), 12, 37);
  EXPECT_NE(big, copy);
  TransposeBytes(big.data(), 37, 12);
  EXPECT_EQ(big, copy);
}
