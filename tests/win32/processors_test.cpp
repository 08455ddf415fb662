// The processor count follows the affinity mask, as nproc does, not the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/win32/processors.h"
#include "tests/support/affinity.h"

namespace {

TEST(ProcessorCount, FollowsTheAffinityMask) {
  EXPECT_GE(win32::UsableProcessorCount(), 1u);
  EXPECT_LE(win32::UsableProcessorCount(), std::max(1u, std::thread::hardware_concurrency()));
  for (unsigned count : {1u, 2u}) {
    unsigned seen = 0;
    if (!stvtest::OnProcessors(count, [&] { seen = win32::UsableProcessorCount(); })) continue;
    EXPECT_EQ(seen, count);
  }
}

}  // namespace
