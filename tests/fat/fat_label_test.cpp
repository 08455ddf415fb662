// fat_label_test.cpp --- label characters and the FAT12/FAT16 type boundary
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/device/device_memory.h"
#include "engine/base/error.h"
#include "fat/fat16_processor.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/fat/fat_fixture.h"

using namespace volcore;
using namespace fattest;
using stvtest::FsKind;

namespace {

// Both sides are the full eleven bytes: given has no terminator, and stored spells out the padding
// blanks.
struct LabelChars {
  const char* name;
  uint8_t given[11];
  const char* stored;
};

// A first byte of 0xE5 marks a deleted directory entry, so a label must not begin with it; further
// on it is an ordinary character. The last literal is split because C would otherwise be read as
// another hex digit of the escape.
const LabelChars kLabelChars[] = {
    {"NulBecomesBlank", {'D', 'A', 'T', 'A', 0, 0, 0, 0, 0, 0, 0}, "DATA       "},
    {"LeadingE5BecomesX", {0xE5, 'B', 'C', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "xBC        "},
    {"LaterE5Stays", {'A', 0xE5, 'C', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "A\xE5" "C        "},
};

class FatLabelChars : public testing::TestWithParam<LabelChars> {};

TEST_P(FatLabelChars, StoredAsElevenBytes) {
  FAT16Processor p;
  p.SetLabelChars(GetParam().given);
  // The length is given because the label field is not read as a NUL-terminated string.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p.label), 11), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatLabelChars, testing::ValuesIn(kLabelChars),
                         [](const auto& info) { return std::string(info.param.name); });

struct Boundary {
  const char* name;
  uint32_t clusters;
  bool fat12;
};

const Boundary kBoundaries[] = {{"Below4085IsFat12", 4084, true}, {"At4085IsFat16", 4085, false}};

class FatTypeBoundary : public testing::TestWithParam<Boundary> {};

// A volume formatted by us with exactly this many clusters: mkfs.fat's and
// fsck.fat's idea of the type must match ours.
TEST_P(FatTypeBoundary, FormatAndToolsAgree) {
  stvtest::TempDir dir;
  const uint32_t n = GetParam().clusters;
  // Two table entries are reserved, hence n + 2. An entry takes 1.5 or 2 bytes, so a 512-byte
  // sector count is entries * 3 / 1024 or entries * 4 / 1024, rounded up: 12 sectors for 4084
  // clusters, 16 for 4085.
  const uint32_t fatSectors = GetParam().fat12 ? ((n + 2) * 3 + 1023) / 1024 : ((n + 2) * 4 + 1023) / 1024;
  // One reserved sector, two FATs, a 32-sector root and n one-sector clusters: 4141 sectors for
  // 4084 clusters, 4150 for 4085.
  const uint32_t sectors = 1 + 2 * fatSectors + 32 + n;
  MemoryDevice disk(sectors);
  PartitionInformation rec = Record(&disk, 0, sectors, 0);
  FormatParameters params;
  InitFormatParams(params);
  params.kind = kFsFat16;
  params.clusterSize = 1;
  params.minimalSize = 0;
  ASSERT_EQ(FormatVolume(rec, params), nullptr);
  // This fails if the format picks another layout than the sum above assumes, as the volume would
  // then miss the boundary under test.
  EXPECT_EQ(rec.blockCount, n);
  EXPECT_EQ(rec.flags & kPartitionFat12, GetParam().fat12 ? 1u : 0u);
  std::string image = dir.file("b.img");
  Save(disk, image);
  std::string out;
  EXPECT_TRUE(FsckClean(image, &out)) << out;
  std::string verbose = stvtest::run({"fsck.fat", "-n", "-v", image}).output();
  EXPECT_NE(verbose.find(GetParam().fat12 ? "12 bit entries" : "16 bit entries"), std::string::npos) << verbose;
}

INSTANTIATE_TEST_SUITE_P(Cases, FatTypeBoundary, testing::ValuesIn(kBoundaries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
