// Shared set-up of the fryzo stand-in tests: images listed as the only drives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fryzo/fryzo.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/support/disk_image.h"

namespace fryzo_test {

// Gives each test default settings, a temporary folder and a library that is shut down afterwards.
// Tests list their images with start(), then open drives or volumes by number. The helpers check
// the library's answer with EXPECT, so a failed open is reported but the test goes on with the
// handle it got.
class FryzoTest : public ::testing::Test {
 protected:
  void SetUp() override { fryzo::reset_settings(); }
  void TearDown() override {
    // Also ends handles a test left open.
    sbDoneLib();
    fryzo::reset_settings();
  }

  // Lists exactly these drives and starts the library.
  SbInitInfo start(const std::vector<std::string>& drives) {
    stvtest::set_disks(drives);
    SbInitInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(sbInitLib(&info), SB_OK);
    return info;
  }

  sbHandle open_drive(uint32_t index) {
    sbHandle h = nullptr;
    EXPECT_EQ(sbOpenDrive(index, &h), SB_OK);
    return h;
  }

  uint32_t drive_count() {
    uint32_t n = 0;
    EXPECT_EQ(sbGetDrives(&n), SB_OK);
    return n;
  }

  uint32_t volume_count() {
    uint32_t n = 0;
    EXPECT_EQ(sbGetVolumes(&n), SB_OK);
    return n;
  }

  sbHandle open_volume(uint32_t index) {
    sbHandle h = nullptr;
    EXPECT_EQ(sbOpenVolume(index, &h), SB_OK);
    return h;
  }

  SbVolumeInfo volume_info(sbHandle v, SbVolumeExtent* extent) {
    SbVolumeInfo info{};
    info.size = sizeof info;
    info.extents = extent;
    // Room for exactly one extent, or none when the caller passes null.
    info.extentsSize = extent ? sizeof *extent : 0;
    EXPECT_EQ(sbGetVolumeInfo(v, &info), SB_OK);
    return info;
  }

  stvtest::TempDir dir;
};

}  // namespace fryzo_test
