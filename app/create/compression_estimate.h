// compression_estimate.h --- expected archive size and imaging time by deflate level
//
// The compression page tells the user how large the archive will get and how
// long imaging will take. Sizes come from a fixed table of ratios; times from
// the deflate speeds measured once on this machine, combined with the speed
// of the archive medium (recomputed only when the medium changes).
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

// Expected archive size relative to the data imaged, by deflate level 0-9.
extern const double compressionRatio[10];

// Drive kinds of the archive medium that have a known speed.
constexpr uint32_t kMediumRemovable = 8, kMediumRemovableOther = 9, kMediumFixed = 10, kMediumNetwork = 11,
                   kMediumRecorder = 13;

// What the speeds depend on: the medium (compared by identity), its drive
// kind, and for fixed and network media the engine disk to ask for its
// transfer rate, for a recorder its speed value.
struct ArchiveMedium {
  const void* identity = nullptr;
  uint32_t driveKind = 0;
  uint32_t diskHandle = 0;
  uint32_t recorderSpeed = 0;
};

// Program-wide speeds in bytes per second; all 0 until measured.
struct CompressionSpeeds {
  double deflateSpeed[10] = {};  // levels 1-9, measured once
  double levelSpeed[10] = {};    // combined with the medium's speed
  const void* speedMedium = nullptr;
};
extern CompressionSpeeds compressionSpeeds;

// Measures deflate levels 1 and 9 on a pseudo-random buffer and interpolates
// the levels between. A level whose compressor keeps failing (three tries)
// gets speed 0. The caller shows the "please wait" dialog meanwhile.
void measureDeflateSpeeds(double (&deflateSpeed)[10]);

// The medium's speed, and the combined speed of every level; the engine's
// archive rate (command 82) gets the answer when it is above 0. Nothing is
// recomputed or sent while the medium stays the same. The deflate speeds
// are measured on the first call: a caller shows the "please wait" dialog
// while `compressionSpeeds.deflateSpeed[1]` is still 0.
double calibrateCompressionSpeed(const ArchiveMedium& medium, int level);

// The estimate for `dataSize` bytes at `level` (clamped to 0-9), plus the
// application's recording rate (a CD recorder's
// milliseconds for the whole medium, 0 otherwise).
struct CompressionEstimate {
  double size = 0;
  uint32_t seconds = 0;
  FXWString text;  // the compression page's sentence
};
CompressionEstimate estimateTime(double dataSize, int level, uint32_t recordingRate);

// "1 hour 20 min ", "less than 1 min", "more than 1 day": a duration rounded
// to one or two leading digits of its h/mm/ss form.
FXWString formatTimeLeft(uint32_t seconds);
