// spinner_engine_test.cpp --- the free-space spinners on a logical partition's edit, over a disk image
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/command/journal.h"
#include "engine/session/command_extensions.h"
#include "engine/command/session.h"
#include "library/locale_format.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/ui/headless_app.h"
#include "ui/app/korvane_app.h"
#include "ui/widgets/spinner_da.h"

namespace {

using namespace FX;

FXKorvaneApp* theApp = nullptr;
FXMainWindow* theWindow = nullptr;

class SpinnerEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (theApp != nullptr) return;
    theApp = stvtest::headless_app();
    ASSERT_TRUE(initLocaleFormats());
    theWindow = new FXMainWindow(theApp, "Spinners");
  }
  // From here on every edit parameter reaches the real edit module (which
  // the session start installs) through a recorder.
  void recordStarts() {
    gStartsSent.clear();
    realParameter_ = volcore::commandExtensions().editParameter;
    ASSERT_NE(realParameter_, nullptr);
    volcore::commandExtensions().editParameter = [](uint8_t code, uintptr_t arg) {
      if (code == 56) gStartsSent.push_back(static_cast<int64_t>(arg));
      return gRealParameter(code, arg);
    };
    gRealParameter = realParameter_;
  }
  void TearDown() override {
    if (realParameter_ != nullptr) volcore::commandExtensions().editParameter = realParameter_;
  }
  // The argument of the last command 56, or -1.
  static int64_t lastStartSent() { return gStartsSent.empty() ? -1 : gStartsSent.back(); }

  static inline std::vector<int64_t> gStartsSent;
  using Parameter = decltype(volcore::CommandExtensions::editParameter);
  static inline Parameter gRealParameter = nullptr;
  Parameter realParameter_ = nullptr;
};

// A logical partition in a free region that does not start the disk: the
// space before it keeps at least one cylinder, yet a smaller typed value
// still reaches the engine, which decides.
TEST_F(SpinnerEngine, FreeSpaceSpinnersSendTheNewStart) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = stvtest::make_disk(dir.file("l.img"), 64 << 20, {
      {.start = 2048, .size = 16384, .type = 0x06},
      {.start = 18432, .size = 112640, .type = 0x05},
      {.number = 5, .start = 20480, .size = 16384, .type = 0x83},
      {.number = 6, .start = 40960, .size = 16384, .type = 0x83},
  });
  sessiontest::Session session({disk.path});
  recordStarts();
  engineCommand(40, 0);
  ASSERT_EQ(sessiontest::selectPartition(6), 0);
  engineCommand(7, 0);
  ASSERT_NE(engineQuery(173), 0u);
  ASSERT_EQ(engineQuery(68), 0u);
  // The region follows the placement: every expectation reads it afresh.
  auto q = [](uint8_t code) { return int64_t(static_cast<uint32_t>(engineQuery(code))); };
  const int64_t cylinder = (q(192) + 1) * q(193);
  ASSERT_NE(q(159), 0);

  FXKSpinnerDAFreeBefore before(theWindow, 10);
  before.update();
  EXPECT_EQ(before.getStep(), cylinder * 512);
  EXPECT_EQ(before.getMinimum(), cylinder * 512);
  int64_t want = q(159) + cylinder;
  before.setValue(cylinder * 512);
  EXPECT_EQ(lastStartSent(), want);
  // The engine places the start on its own boundary, within a cylinder of
  // the region's start here: the down arrow is off, the up arrow on.
  before.update();
  EXPECT_EQ(before.getValue(), (q(166) - q(159)) * 512);
  EXPECT_LE(before.getValue(), before.getMinimum());
  before.handle(before.downArrow(), FXSEL(SEL_UPDATE, FXKSpinner::ID_DECREMENT), nullptr);
  EXPECT_FALSE(before.downArrow()->isEnabled());
  before.handle(before.upArrow(), FXSEL(SEL_UPDATE, FXKSpinner::ID_INCREMENT), nullptr);
  EXPECT_TRUE(before.upArrow()->isEnabled());
  // Typed below the minimum: sent as it is.
  want = q(159);
  before.textField()->setText("0");
  before.handle(before.textField(), FXSEL(SEL_COMMAND, FXKSpinner::ID_ENTRY), nullptr);
  EXPECT_EQ(lastStartSent(), want);

  FXKSpinnerDAFreeAfter after(theWindow, 10);
  after.update();
  EXPECT_EQ(after.getMaximum(), (q(161) - q(167)) * 512 - cylinder * 512);
  want = q(159) + q(161) - q(167) - 2 * cylinder;
  after.setValue(2 * cylinder * 512);
  EXPECT_EQ(lastStartSent(), want);
  // More space after than the region has room for, even more than the disk
  // has before it: the maximum is taken, a cylinder after the region's start.
  for (const int64_t typed : {after.getMaximum() + cylinder * 512, int64_t(1) << 42}) {
    want = q(159) + cylinder;
    after.setValue(typed);
    EXPECT_EQ(lastStartSent(), want) << typed;
  }
  // More space before than there is room for: the partition goes to the region's end.
  want = q(159) + q(161) - q(167);
  before.setValue(int64_t(1) << 42);
  EXPECT_EQ(lastStartSent(), want);
}

TEST_F(SpinnerEngine, WithoutACommandTheSpinnerOnlyShows) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = stvtest::make_disk(dir.file("r.img"), 16 << 20, {
      {.start = 2048, .size = 8192, .type = 0x06}});
  sessiontest::Session session({disk.path});
  engineCommand(40, 0);
  ASSERT_EQ(sessiontest::selectPartition(1), 0);
  const uint32_t before = volcore::journalCount();
  FXKSpinnerDA shown(theWindow, 10, 0, 48);
  shown.create();
  EXPECT_FALSE(shown.isEnabled());
  EXPECT_FALSE(shown.textField()->isEnabled());
  shown.setValue(4096);
  EXPECT_EQ(volcore::journalCount(), before);
}

}  // namespace
