// fat_format_test.cpp --- FAT format and relabel, checked with fsck.fat, fatlabel and mtools
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/device/device_memory.h"
#include "engine/base/error.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/fat/fat_fixture.h"

using namespace volcore;
using namespace fattest;
using stvtest::FsKind;

namespace {

// Trailing newlines and blanks are cut, so the result compares equal to a label written without
// its padding.
std::string FatLabel(const std::string& image) {
  std::string out = stvtest::run_checked({"fatlabel", image}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The -n switch keeps fsck.fat from changing the image, and callers only search the returned text.
std::string FsckVerbose(const std::string& image) { return stvtest::run({"fsck.fat", "-n", "-v", image}).output(); }

// A FAT12 case also has kind kFsFat16, because the number of clusters decides between 12 and 16
// bit entries; expectType tells them apart.
struct FormatCase {
  const char* name;
  uint8_t kind;
  uint32_t sectors;
  uint8_t clusterSize;  // 0: automatic
  uint8_t fats;
  uint32_t expectSpc;
  const char* expectType;  // as fsck.fat -v names it
};

// At one sector per cluster 2880 sectors stay below 4085 clusters, so the table is 12 bit. 40000
// sectors give about 10000 clusters even at 4 sectors each, still 16 bit, and 70000 leave more
// than the 65525 that FAT32 needs.
const FormatCase kFormats[] = {
    {"Fat12Small", kFsFat16, 2880, 0, 2, 1, "12 bit"},
    {"Fat16Auto", kFsFat16, 40000, 0, 0, 1, "16 bit"},
    {"Fat16Spc4OneFat", kFsFat16, 40000, 4, 1, 4, "16 bit"},
    {"Fat32Auto", kFsFat32, 70000, 0, 0, 1, "32 bit"},
};

class FatFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(FatFormat, MakesAVolumeTheToolsAccept) {
  stvtest::TempDir dir;
  MemoryDevice dev(GetParam().sectors);
  PartitionInformation rec = Record(&dev, 0, GetParam().sectors, 0);
  FormatParameters params;
  InitFormatParams(params);
  params.kind = GetParam().kind;
  params.clusterSize = GetParam().clusterSize;
  params.fatCount = GetParam().fats;
  params.setLabel = 1;
  // Seven characters go in without a NUL, so the rest of the field stays as InitFormatParams left
  // it.
  std::memcpy(params.label, "NEW VOL", 7);
  ASSERT_EQ(FormatVolume(rec, params), nullptr);
  std::string image = dir.file("fmt.img");
  Save(dev, image);
  std::string out;
  EXPECT_TRUE(FsckClean(image, &out)) << out;
  std::string verbose = FsckVerbose(image);
  EXPECT_NE(verbose.find(GetParam().expectType), std::string::npos) << verbose;
  // The cluster size is compared in bytes: 4 sectors per cluster must show as 2048.
  EXPECT_NE(verbose.find(std::to_string(GetParam().expectSpc * 512) + " bytes per cluster"), std::string::npos)
      << verbose;
  EXPECT_EQ(FatLabel(image), "NEW VOL");
  // The new volume takes files and checks clean afterwards.
  std::ofstream(dir.file("f.txt")) << "data";
  // The directory must exist before mcopy can put a file in it. Both tools change the image file
  // and not dev, which is why the volume is loaded again below.
  Mtools({"mmd", "-i", image, "::/DIR"});
  Mtools({"mcopy", "-i", image, dir.file("f.txt"), "::/DIR/F.TXT"});
  EXPECT_TRUE(FsckClean(image, &out)) << out;
  // And our own check passes on it.
  auto loaded = Load(image);
  PartitionInformation again = Record(loaded.get(), 0, GetParam().sectors, GetParam().kind);
  EXPECT_EQ(CheckVolumeStrict(again), nullptr) << ErrorText(again.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatFormat, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// FAT32 needs at least 65525 clusters, and 20000 sectors cannot hold them even at one sector each,
// so the format must be refused.
TEST(FatFormat, Fat32NeedsEnoughClusters) {
  MemoryDevice dev(20000);
  PartitionInformation rec = Record(&dev, 0, 20000, 0);
  FormatParameters params;
  InitFormatParams(params);
  params.kind = kFsFat32;
  EXPECT_EQ(FormatVolume(rec, params), &ErrFormatImpossible);
}

struct LabelCase {
  const char* name;
  FsKind kind;
  uint32_t sectors;
  const char* label;       // as given, NUL-padded
  const char* expected;    // as fatlabel shows it
};

// "BACKUP 2026" has eleven characters and fills the label field with no padding; "X" is padded
// almost throughout.
const LabelCase kLabels[] = {
    {"Fat16", FsKind::Fat16, 20000, "DATA", "DATA"},
    {"Fat32", FsKind::Fat32, 70000, "BACKUP 2026", "BACKUP 2026"},
    {"Fat12", FsKind::Fat12, 4000, "X", "X"},
};

class FatLabelOp : public testing::TestWithParam<LabelCase> {};

TEST_P(FatLabelOp, RelabelsInPlace) {
  stvtest::TempDir dir;
  std::map<std::string, std::string> files;
  std::string image = MakePopulated(dir.path(), {"lbl", GetParam().kind, GetParam().sectors, 1, 2}, &files);
  auto dev = Load(image);
  // FAT12 volumes go in as kFsFat16 too, as in the format cases.
  uint8_t kind = GetParam().kind == FsKind::Fat32 ? kFsFat32 : kFsFat16;
  PartitionInformation rec = Record(dev.get(), 0, dev->lastSector + 1, kind);
  FormatParameters params;
  InitFormatParams(params);
  params.setLabel = 1;
  std::memcpy(params.label, GetParam().label, std::strlen(GetParam().label));
  uint8_t modified = 0;
  ASSERT_EQ(SetVolumeLabelOp(rec, params, &modified), nullptr);
  // The relabel changed only the copy in memory, so it is written back before the tools read the
  // image.
  Save(*dev, image);
  std::string out;
  EXPECT_TRUE(FsckClean(image, &out)) << out;
  EXPECT_EQ(FatLabel(image), GetParam().expected);
  EXPECT_EQ(ReadTree(image, dir.file("tree")), files);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatLabelOp, testing::ValuesIn(kLabels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
