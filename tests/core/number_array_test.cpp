// number_array_test.cpp --- volcore::NumberArray packing and failures
#include "library/number_array.h"

#include <gtest/gtest.h>

namespace volcore {
namespace {

TEST(NumberArray, RoundTrip) {
  NumberArray a(10, 1000);
  a.set(9, 1000);
  EXPECT_EQ(a.get(9), 1000u);
}

}  // namespace
}  // namespace volcore
