// Archive size and imaging time on the compression page: the wording of a
// duration, sizes by level, the medium's speed from the engine's disk, and
// the engine's archive rate sent once per medium.
#include <gtest/gtest.h>

#include <string>

#include "app/create/backup_slider.h"
#include "app/create/compression_estimate.h"
#include "engine/command/session.h"
#include "library/locale_format.h"
#include "library/message_catalog.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/ui/ui_catalogue.h"

namespace {

std::string utf8(const FXWString& text) { return text.toUtf8(); }

class CompressionEstimates : public ::testing::Test {
 protected:
  void SetUp() override {
    stvtest::install_ui_catalogue();
    ASSERT_TRUE(initLocaleFormats());
    compressionSpeeds = CompressionSpeeds{};
  }
  void TearDown() override { compressionSpeeds = CompressionSpeeds{}; }
};

TEST_F(CompressionEstimates, TimeWording) {
  const struct {
    uint32_t seconds;
    const char* text;
  } cases[] = {
      {0, "less than 1 min"},      {59, "less than 1 min"},         {60, "1 min "},
      {90, "1 min 30 sec "},       {150, "2 min "},                 {3599, "50 min "},
      {3600, "1 hour "},           {4980, "1 hour 20 min "},        {7265, "2 hour "},
      {86400, "20 hour "},         {86401, "more than 1 day"},      {4294967295u, "more than 1 day"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8(formatTimeLeft(c.seconds)), c.text) << c.seconds;
}

TEST_F(CompressionEstimates, SizeAndTimeByLevel) {
  const double data = 100.0 * 1024 * 1024;
  for (int level = 0; level <= 9; ++level) compressionSpeeds.levelSpeed[level] = 1024.0 * 1024;
  const CompressionEstimate none = estimateTime(data, 0, 0);
  EXPECT_EQ(none.size, data) << "level 0 stores the data as it is";
  EXPECT_EQ(none.seconds, 100u);
  EXPECT_EQ(utf8(none.text), "The estimated size of the image archive is 100 MB and the estimated time is 1 min 40 sec  "
                             "for the current level of the compression you have chosen.");
  EXPECT_DOUBLE_EQ(estimateTime(data, 3, 0).size, data * 0.4476);
  // Levels read from the settings are clamped, never used as an index as they stand.
  EXPECT_EQ(estimateTime(data, -4, 0).size, data);
  EXPECT_DOUBLE_EQ(estimateTime(data, 12, 0).size, data * 0.4321);
  // A medium of unknown kind: no speeds, only the recorder's time counts.
  compressionSpeeds = CompressionSpeeds{};
  const CompressionEstimate recorder = estimateTime(data, 5, 91796875 / 4);
  EXPECT_EQ(recorder.seconds, 22949u);
  EXPECT_NE(utf8(recorder.text).find("is 6 hour  for"), std::string::npos) << utf8(recorder.text);
}

TEST_F(CompressionEstimates, MeasuredDeflateSpeeds) {
  double speeds[10] = {};
  measureDeflateSpeeds(speeds);
  EXPECT_EQ(speeds[0], 0);
  EXPECT_GT(speeds[9], 0);
  EXPECT_LE(speeds[9], speeds[1]);
  for (int k = 2; k <= 8; ++k)
    EXPECT_DOUBLE_EQ(speeds[k], speeds[1] + (speeds[9] - speeds[1]) * (k - 1) * 0.125) << k;
}

TEST_F(CompressionEstimates, MediumSpeedsAndArchiveRate) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = stvtest::make_disk(dir.file("d.img"), 8 << 20, {
      {.start = 2048, .size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16}},
  });
  sessiontest::Session session({disk.path});
  ASSERT_EQ(sessiontest::selectPartition(1), 0);
  const uint32_t diskHandle = static_cast<uint32_t>(engineQuery(54));
  engineCommand(30, diskHandle);
  const double diskRate = static_cast<double>(engineQuery(150));
  ASSERT_GT(diskRate, 0);

  for (int k = 1; k <= 9; ++k) compressionSpeeds.deflateSpeed[k] = 1000.0 * (10 - k);
  auto combined = [](double c, int k) {
    const double d = 1000.0 * (10 - k);
    return c * d / (c + d);
  };
  int media[5];
  const struct {
    ArchiveMedium medium;
    double c, levelZero;
  } cases[] = {
      {{&media[0], 8, 0, 0}, 18000, 18000},
      {{&media[1], 9, 0, 0}, 18000, 18000},
      {{&media[2], 10, diskHandle, 0}, diskRate, diskRate * 0.5},
      {{&media[3], 11, diskHandle, 0}, diskRate, diskRate * 0.5},
      {{&media[4], 13, 0, 4}, 856.0 * 4, 856.0 * 4},
  };
  for (const auto& c : cases) {
    const double answer = calibrateCompressionSpeed(c.medium, 3);
    EXPECT_DOUBLE_EQ(answer, combined(c.c, 3)) << c.medium.driveKind;
    EXPECT_DOUBLE_EQ(compressionSpeeds.levelSpeed[0], c.levelZero) << c.medium.driveKind;
    EXPECT_DOUBLE_EQ(compressionSpeeds.levelSpeed[9], combined(c.c, 9)) << c.medium.driveKind;
    EXPECT_EQ(engineQuery(82), static_cast<uintptr_t>(answer)) << c.medium.driveKind;
    // The same medium again: nothing recomputed, nothing sent.
    engineCommand(82, 7);
    compressionSpeeds.deflateSpeed[3] = 1;
    EXPECT_DOUBLE_EQ(calibrateCompressionSpeed(c.medium, 3), answer);
    EXPECT_EQ(engineQuery(82), 7u);
    compressionSpeeds.deflateSpeed[3] = 7000;
  }
  // An unknown kind: every level's combined speed 0, level 0 kept, no rate sent.
  int other;
  engineCommand(82, 7);
  EXPECT_EQ(calibrateCompressionSpeed({&other, 4, 0, 0}, 3), 0);
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(compressionSpeeds.levelSpeed[k], 0) << k;
  EXPECT_DOUBLE_EQ(compressionSpeeds.levelSpeed[0], 856.0 * 4);
  EXPECT_EQ(engineQuery(82), 7u);

  // The first medium of a run measures the compressor.
  compressionSpeeds = CompressionSpeeds{};
  EXPECT_GT(calibrateCompressionSpeed(cases[0].medium, 1), 0);
  EXPECT_GT(compressionSpeeds.deflateSpeed[1], 0);
  EXPECT_LE(compressionSpeeds.levelSpeed[1], 18000);
}

}  // namespace

namespace {

// The split page counts the files of the estimated archive: one more than
// the whole times the file size fits, so an archive of exactly one file's
// size already makes two.
TEST_F(CompressionEstimates, SplitDescriptionCountsTheFiles) {
  const std::string method = utf8(FXWString(messageText(1275)));
  constexpr int64_t MiB = 1 << 20;
  const struct {
    double size;
    int64_t split;
    std::string tail;
  } cases[] = {
      {0, MiB, "The full image archive will not be splitted."},
      {MiB - 1, MiB, "The full image archive will not be splitted."},
      {MiB, MiB, "The full image archive will be splitted into 2 files."},
      {3.5 * MiB, MiB, "The full image archive will be splitted into 4 files."},
      {5.0 * 1024 * MiB, 65536, "The full image archive will be splitted into 81921 files."},
      {3.5 * MiB, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8(fixedSplitDescription(c.size, c.split)), method + c.tail) << c.size << " / " << c.split;
  }
}

// The slider keeps the estimate of the level it was last asked for, which
// the split page reads.
TEST_F(CompressionEstimates, SliderKeepsTheEstimateOfItsLevel) {
  int32_t level = 0;
  BackupSlider slider(nullptr, &level, 0);
  slider.dataSize = 10.0 * (1 << 20);
  compressionSpeeds.levelSpeed[9] = 1024.0 * 1024.0;
  slider.estimate(0);
  EXPECT_EQ(slider.estimatedSize, slider.dataSize);
  EXPECT_NE(utf8(slider.text()).find("10 MB"), std::string::npos) << utf8(slider.text());
  slider.estimate(9);
  EXPECT_DOUBLE_EQ(slider.estimatedSize, slider.dataSize * 0.4321);
  EXPECT_NE(utf8(slider.text()).find("4.321 MB"), std::string::npos) << utf8(slider.text());
  EXPECT_NE(utf8(slider.text()).find("less than 1 min"), std::string::npos) << utf8(slider.text());
  EXPECT_EQ(utf8(fixedSplitDescription(slider.estimatedSize, 1 << 20)),
            utf8(FXWString(messageText(1275))) + "The full image archive will be splitted into 5 files.");
}

}  // namespace
