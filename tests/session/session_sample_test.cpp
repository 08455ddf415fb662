// The read-rate sample taken when the model loads: the questions of a failing
// sector it asks are its own, and their answers end with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "engine/base/device.h"
#include "engine/base/hooks.h"
#include "engine/command/session.h"
#include "engine/disk/computer.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"

namespace {

// Answers the question of a failing sector with `answer`, and counts it.
uint8_t gAnswer = kDiskIoAbort;
int gAsked = 0;
uint8_t Answer(uint32_t, uint8_t, uint32_t) {
  ++gAsked;
  return gAnswer;
}

// Reads `sector` of the session's disk as a job would: whether a question came.
bool readAsks(uint32_t sector) {
  volcore::stddisk* disk = volcore::nextDisk(nullptr);
  if (disk == nullptr) return false;
  std::vector<uint8_t> buffer(512);
  uint32_t done = 0;
  const int before = gAsked;
  disk->Transfer(volcore::kTransferRead, sector, buffer.data(), 1, done);
  return gAsked != before;
}

class RateSample : public ::testing::TestWithParam<uint8_t> {
 protected:
  // A disk with no partitions whose every 256th sector fails from sector
  // 256 on: every run the sample reads meets one.
  void SetUp() override {
    path_ = dir_.file("bad.img");
    stvtest::make_image(path_, 8 << 20);
    std::set<uint64_t> bad;
    for (uint64_t s = 256; s < 16384; s += 256) bad.insert(s);
    fryzo::set_drive(path_, {.bad_sectors = bad});
    gAsked = 0;
    diskIoSetErrorHook(Answer);
  }
  void TearDown() override {
    diskIoSetErrorHook(nullptr);
    fryzo::reset_settings();
  }

  stvtest::TempDir dir_;
  std::string path_;
};

// Ignore all ends the sample's questions, not the job's; Cancel ends the
// sample for good, and the next model load asks nothing.
TEST_P(RateSample, AnswersEndWithTheSample) {
  gAnswer = GetParam();
  sessiontest::Session session({path_});
  EXPECT_EQ(gAsked, 1) << "the sample asked once";
  volcore::engineResetModel();
  EXPECT_EQ(gAsked, 1) << "the next model load asked again";
  gAnswer = kDiskIoIgnore;
  EXPECT_TRUE(readAsks(512)) << "a later read of a failing sector went on without its question";
}

INSTANTIATE_TEST_SUITE_P(Answers, RateSample, ::testing::Values(kDiskIoIgnoreAll, kDiskIoAbort),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return std::string(info.param == kDiskIoAbort ? "Cancel" : "IgnoreAll");
                         });

}  // namespace
