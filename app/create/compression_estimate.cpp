// compression_estimate.cpp --- ratio table, deflate measurement, combined speeds, time wording
#include "app/create/compression_estimate.h"

#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "engine/command/session.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "library/size_format.h"

// Predicts an image's size and creation time from a fixed ratio per level and a speed per level.
// Calibration times deflate on a synthetic sample, combines the result with the medium's speed and
// stores it in the shared compressionSpeeds. The estimate reads only those stored speeds, so
// calibration for the current medium has to come first. Both also pass the chosen level's speed to
// the engine.
const double compressionRatio[10] = {1.0,    0.4579, 0.4519, 0.4476, 0.4397,
                                     0.4349, 0.4331, 0.4326, 0.4322, 0.4321};

CompressionSpeeds compressionSpeeds;

namespace {

constexpr size_t kSampleSize = 262144;
constexpr int kDeflateTries = 3;
// Bytes per second per unit of a recorder's speed value.
constexpr double kRecorderUnit = 856.0;
constexpr double kRemovableSpeed = 18000.0;

int clampLevel(int level) { return level < 0 ? 0 : level > 9 ? 9 : level; }

// One timed deflate of the whole sample; 0 when the compressor fails. The
// clock is monotonic (a wall clock can jump back), and a pass too quick for
// it counts as one microsecond.
double deflateOnce(int level, unsigned char* input, unsigned char* output) {
  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) return 0;
  stream.next_in = input;
  stream.avail_in = kSampleSize;
  stream.next_out = output;
  stream.avail_out = kSampleSize;
  const auto start = std::chrono::steady_clock::now();
  const int result = deflate(&stream, Z_FINISH);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  deflateEnd(&stream);
  // Z_OK here means the output buffer filled before the stream ended; that pass still counts as a
  // measurement.
  if (result != Z_OK && result != Z_STREAM_END) return 0;
  int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  if (micros <= 0) micros = 1;
  return kSampleSize * 1e6 / static_cast<double>(micros);
}

double measureLevel(int level, unsigned char* input, unsigned char* output) {
  for (int attempt = 0; attempt < kDeflateTries; ++attempt) {
    // The first usable speed wins; further tries only replace failed ones and are not averaged.
    if (const double speed = deflateOnce(level, input, output); speed > 0) return speed;
  }
  return 0;
}

// The medium's own speed; false when its kind has none (the stored speeds
// then stay as they were for level 0).
bool mediumSpeed(const ArchiveMedium& medium, double* c, double* levelZero) {
  switch (medium.driveKind) {
    case kMediumRemovable:
    case kMediumRemovableOther:
      *c = kRemovableSpeed;
      *levelZero = *c;
      return true;
    case kMediumFixed:
    case kMediumNetwork:
      engineCommand(44, 103);
      engineCommand(44, 54);
      engineCommand(30, medium.diskHandle);
      *c = static_cast<double>(engineQuery(150));
      engineCommand(43, 103);
      *levelZero = *c * 0.5;
      return true;
    case kMediumRecorder:
      *c = kRecorderUnit * medium.recorderSpeed;
      *levelZero = *c;
      return true;
    // levelZero stays unset here, so the caller must check the result before using it.
    default:
      *c = 0;
      return false;
  }
}

void sendArchiveRate(double speed) {
  if (speed > 0) engineCommand(82, static_cast<uintptr_t>(speed));
}

}  // namespace

void measureDeflateSpeeds(double (&deflateSpeed)[10]) {
  auto input = std::make_unique<unsigned char[]>(kSampleSize);
  auto output = std::make_unique<unsigned char[]>(kSampleSize);
  // Alternating random and zero bytes give the compressor data that is neither incompressible nor
  // trivial. The step of two relies on an even sample size.
  for (size_t i = 0; i < kSampleSize; i += 2) {
    input[i] = static_cast<unsigned char>(std::rand());
    input[i + 1] = 0;
  }
  deflateSpeed[1] = measureLevel(1, input.get(), output.get());
  deflateSpeed[9] = measureLevel(9, input.get(), output.get());
  // Timing noise must not make level 9 look faster than level 1, or the interpolated speeds would
  // rise with the level.
  if (deflateSpeed[9] > deflateSpeed[1]) deflateSpeed[9] = deflateSpeed[1];
  for (int k = 2; k <= 8; ++k) {
    // Only the end levels are timed; the rest lie on a straight line. With 80 at level 1 and 40 at
    // level 9, level 5 gets 80 - 40 * 4 / 8 = 60.
    deflateSpeed[k] = deflateSpeed[1] + (deflateSpeed[9] - deflateSpeed[1]) * (k - 1) * 0.125;
  }
}

double calibrateCompressionSpeed(const ArchiveMedium& medium, int level) {
  CompressionSpeeds& s = compressionSpeeds;
  level = clampLevel(level);
  // A null identity never matches, so such a medium is calibrated on every call.
  if (medium.identity != nullptr && medium.identity == s.speedMedium) return s.levelSpeed[level];
  s.speedMedium = medium.identity;
  // Deflate speed does not depend on the medium, so it is measured once; 0 marks it as missing and
  // lets a failed measurement be repeated on the next calibration.
  if (s.deflateSpeed[1] == 0) measureDeflateSpeeds(s.deflateSpeed);
  double c = 0;
  double levelZero = 0;
  if (mediumSpeed(medium, &c, &levelZero)) s.levelSpeed[0] = levelZero;
  for (int k = 1; k <= 9; ++k) {
    const double sum = c + s.deflateSpeed[k];
    // Times per byte add up, as for compressing and then writing: 100 and 300 combine to 30000 /
    // 400 = 75. The check avoids 0 / 0 when both speeds are zero.
    s.levelSpeed[k] = sum > 0 ? c * s.deflateSpeed[k] / sum : 0;
  }
  sendArchiveRate(s.levelSpeed[level]);
  return s.levelSpeed[level];
}

CompressionEstimate estimateTime(double dataSize, int level, uint32_t recordingRate) {
  level = clampLevel(level);
  CompressionEstimate estimate;
  estimate.size = dataSize * compressionRatio[level];
  const FXWString sizeText = formatSize(estimate.size, kSizeAuto, -1);
  const double speed = compressionSpeeds.levelSpeed[level];
  double seconds = 0;
  if (speed > 0) {
    sendArchiveRate(speed);
    // Divides the uncompressed size, since the deflate speeds count input bytes.
    seconds = dataSize / speed;
  }
  // The rate is a duration in milliseconds; the integer division drops the part below a second.
  seconds += recordingRate / 1000;
  // Capped first, because converting a double beyond the uint32_t range is undefined.
  estimate.seconds = seconds >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(seconds);
  formatMessage2(estimate.text, FXWString(messageText(206)), FXFormattable(sizeText),
                 FXFormattable(formatTimeLeft(estimate.seconds)));
  return estimate;
}

FXWString formatTimeLeft(uint32_t seconds) {
  if (seconds > 86400) return FXWString(messageText(1343));
  if (seconds < 60) return FXWString(messageText(1340));
  // Packs the time as decimal hhmmss digits, so 5025 seconds (1:23:45) becomes 12345.
  uint32_t v = seconds / 3600 * 10000 + seconds / 60 % 60 * 100 + seconds % 60;
  for (uint32_t p = 100; p <= 1000000; p *= 10) {
    // Looks for the power of ten at the leading digit; v is at least 100 here, as shorter times
    // have already returned.
    if (v / p >= 10) continue;
    // Rounds down to one digit, or to two when the first is 1: 12345 becomes 12000 (1 hour 20
    // minutes), and 4530 becomes 4000 (40 minutes).
    v = v / p == 1 ? (v * 10 / p) * p / 10 : v / p * p;
    break;
  }
  FXWString text;
  FXWString piece;
  // Parts that are zero after rounding are left out of the text.
  if (v / 10000 != 0) text += formatMessage2(piece, FXWString(messageText(1338)), FXFormattable(v / 10000), FXFormattable());
  if (v / 100 % 100 != 0) text += formatMessage2(piece, FXWString(messageText(1341)), FXFormattable(v / 100 % 100), FXFormattable());
  if (v % 100 != 0) text += formatMessage2(piece, FXWString(messageText(1344)), FXFormattable(v % 100), FXFormattable());
  return text;
}
