// driver_fixture.h --- what the driver tests share: a live driver object and the layer's counters
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "driver/driver_object.h"
#include "platform/ring0/sim.h"

namespace drvtest {

// What the ring-0 layer holds at one moment; a test compares before and after.
struct LayerCounts {
  uint64_t blocks, pages, threads, files, hooks;
  // Gives ending threads a moment to return first.
  static LayerCounts Now() {
    for (int i = 0; i < 1000 && r0sim::RunningThreads() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    r0sim::JoinEndedThreads();
    return {r0sim::LiveBlocks(), r0sim::LockedPages(), r0sim::RunningThreads(), r0sim::OpenFiles(),
            r0sim::BroadcastHooks()};
  }
  bool operator==(const LayerCounts&) const = default;
};

inline void PrintTo(const LayerCounts& c, std::ostream* os) {
  *os << "{blocks " << c.blocks << ", pages " << c.pages << ", threads " << c.threads << ", files "
      << c.files << ", hooks " << c.hooks << "}";
}

// A plain driver object for the duration of a test (the framework needs one
// for thread records and the out-of-memory handler). Checks that the layer
// holds no more than before when the test ends.
class WithDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    r0sim::ClearHeapLimit();
    r0sim::SetInitState(0x60000000);
    before_ = LayerCounts::Now();
    driver_ = svx::Create<svx::DriverObject>();
    ASSERT_NE(driver_, nullptr);
    ASSERT_EQ(svx::DriverObject::Current(), driver_);
  }
  void TearDown() override {
    r0sim::ClearHeapLimit();
    delete driver_;
    EXPECT_EQ(svx::DriverObject::Current(), nullptr);
    EXPECT_EQ(LayerCounts::Now(), before_);
  }

  svx::DriverObject* driver_ = nullptr;
  LayerCounts before_{};
};

}  // namespace drvtest
