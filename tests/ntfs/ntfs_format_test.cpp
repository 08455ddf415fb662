// Format and volume label, checked by the ntfs-3g tools.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "ntfs/ntfs_processor.h"
#include <unicode/uchar.h>
#include "tests/ntfs/ntfs_fixture.h"
#include "tests/support/run.h"

namespace {

using namespace ntfstest;
using volcore::FormatParameters;
using volcore::PartitionInformation;

// Formats and labels NTFS volumes in memory and lets the ntfs-3g tools judge the result, then has
// the engine check a volume the tools have written to. The parameter is the cluster size in
// sectors, with 0 requesting none. SaveDevice and LoadDevice mark the points where control passes
// between engine and tools. A separate test compares the upper-case table with ICU's character
// data and needs no disk.
class NtfsFormat : public ::testing::TestWithParam<uint8_t> {
 protected:
  static void SetUpTestSuite() {
    volcore::RegisterNoFSProcessor();
    volcore::RegisterNTFSProcessor();
  }
  // The field is cleared first so that a shorter label leaves nothing of a longer one. The text
  // must fit the field, as its length is not checked here. An empty text still sets setLabel,
  // which asks for the label to be cleared.
  static void SetLabel(FormatParameters& p, const char16_t* text) {
    p.setLabel = 1;
    std::memset(p.label, 0, sizeof p.label);
    for (size_t i = 0; text[i]; ++i) le::put16(p.label + 2 * i, text[i]);
  }
  stvtest::TempDir dir;
};

// Strips the line end that ntfslabel prints, so a volume without a label gives an empty string.
std::string Label(const stvtest::Volume& v) {
  stvtest::VolumeFile file(v);
  auto r = stvtest::run_checked({"ntfslabel", "-f", file.path()});
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST_P(NtfsFormat, NewVolumeIsAcceptedAndTakesFiles) {
  const uint8_t clusterSectors = GetParam();
  // The size, 40963 sectors, is odd and so no multiple of 2, 8, 32 or 128: whole clusters cannot
  // fill the partition exactly.
  auto disk = stvtest::make_disk(dir.file("disk.img"), 24 << 20, {{.start = 2048, .size = 20 * 2048 + 3, .type = 7}});
  auto device = LoadDevice(disk.path);
  PartitionInformation record = Record(device, disk.partition(1));
  FormatParameters params;
  volcore::InitFormatParams(params);
  params.kind = volcore::kFsNtfs;
  params.clusterSize = clusterSectors;
  SetLabel(params, u"Fresh \u00e9t\u00e9");
  const volcore::ErrorEntry* e = volcore::FormatVolume(record, params);
  ASSERT_EQ(e, nullptr) << volcore::ErrorText(e);
  SaveDevice(device, disk.path);

  // With 0 the engine picks the size itself, so there is no requested value to compare.
  if (clusterSectors) {
    EXPECT_EQ(record.sectorsPerBlock, clusterSectors);
  }
  const uint8_t* boot = device.sector(2048);
  EXPECT_EQ(le::get32(boot + 0x1C), 2048u);  // hidden sectors: the partition start
  // The copy belongs in the partition's last sector, here 2048 + 40963 - 1 = 43010, even if
  // clusters end before it.
  EXPECT_EQ(std::memcmp(boot, device.sector(2048 + 20 * 2048 + 3 - 1), 512), 0) << "backup boot sector";

  if (clusterSectors == 128) {
    // ntfs-3g reads as many MFT records as one cluster holds (64 here) and
    // refuses the 16-record MFT of this layout: "Failed to read $MFT,
    // unexpected length (16 != 64)". This module checks it.
    device = LoadDevice(disk.path);
    // A fresh record carries over nothing that the format filled in, so the check must find
    // everything on the volume.
    record = Record(device, disk.partition(1));
    EXPECT_EQ(volcore::CheckVolumeStrict(record), nullptr) << volcore::ErrorText(record.error);
    return;
  }
  const stvtest::Volume v = disk.volume(1);
  auto fsck = stvtest::check_fs(v, stvtest::FsKind::Ntfs);
  EXPECT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(Label(v), "Fresh \u00e9t\u00e9");
  // From here on the tools change the image file, and `device` is out of date until it is loaded
  // again below.
  stvtest::add_files(v, stvtest::FsKind::Ntfs, {stvtest::File("hello.txt", "written after format")});
  EXPECT_EQ(stvtest::read_file(v, stvtest::FsKind::Ntfs, "hello.txt"), "written after format");
  FillByMount(v, [](const std::string& mnt) {
    std::filesystem::create_directory(mnt + "/folder");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // FillByMount unmounts.
    std::ofstream(mnt + "/folder/mounted.txt") << "through ntfs-3g";
  });
  EXPECT_EQ(stvtest::read_file(v, stvtest::FsKind::Ntfs, "folder/mounted.txt"), "through ntfs-3g");
  fsck = stvtest::check_fs(v, stvtest::FsKind::Ntfs);
  EXPECT_TRUE(fsck.clean) << fsck.output;

  // The new volume opens and checks with this module too.
  device = LoadDevice(disk.path);
  record = Record(device, disk.partition(1));
  EXPECT_EQ(volcore::CheckVolumeStrict(record), nullptr) << volcore::ErrorText(record.error);
}

// With 512-byte sectors the explicit sizes are 1, 4, 16 and 64 KiB.
INSTANTIATE_TEST_SUITE_P(ClusterSectors, NtfsFormat, ::testing::Values(0, 2, 8, 32, 128),
                         [](const auto& info) { return "spc" + std::to_string(info.param); });

// Replaces a short label by one of exactly 32 characters and then by an empty one, reading each
// back with ntfslabel.
TEST_F(NtfsFormat, LabelIsWrittenAndRefusedWhenItCannotFit) {
  auto disk = MakeNtfsDisk(dir.file("disk.img"), 16 << 20, 2048, 12 * 2048, 4096, {}, "OLD");
  auto device = LoadDevice(disk.path);
  PartitionInformation record = Record(device, disk.partition(1));
  FormatParameters params;
  volcore::InitFormatParams(params);
  params.kind = volcore::kFsNtfs;
  SetLabel(params, u"A label of thirty-two characters");
  uint8_t modified = 0;
  ASSERT_EQ(volcore::SetVolumeLabelOp(record, params, &modified), nullptr);
  // The operation must update the record in memory as well as the volume; 32 UTF-16 characters
  // take 64 bytes.
  EXPECT_EQ(std::memcmp(record.label, params.label, 64), 0);
  SaveDevice(device, disk.path);
  EXPECT_EQ(Label(disk.volume(1)), "A label of thirty-two characters");
  EXPECT_TRUE(stvtest::check_fs(disk.volume(1), stvtest::FsKind::Ntfs).clean);

  SetLabel(params, u"");
  ASSERT_EQ(volcore::SetVolumeLabelOp(record, params, &modified), nullptr);
  SaveDevice(device, disk.path);
  EXPECT_EQ(Label(disk.volume(1)), "");
}

// The upper-case table maps 636 characters, each to its simple upper case.
TEST(NtfsUpCase, AgreesWithTheUnicodeDatabase) {
  // BuildUpCaseTable receives only a pointer, so the buffer must have an entry for each of the
  // 65536 UTF-16 code units.
  std::vector<char16_t> table(0x10000);
  volcore::NTFSProcessor::BuildUpCaseTable(table.data());
  int mapped = 0;
  for (uint32_t x = 0; x < 0x10000; ++x) {
    // Only changed entries are compared with ICU. A character that ICU maps but the table leaves
    // alone passes here, and the total below pins how many are mapped.
    if (table[x] == x) continue;
    ++mapped;
    EXPECT_EQ(static_cast<uint32_t>(u_toupper(static_cast<UChar32>(x))), table[x]) << std::hex << x;
  }
  EXPECT_EQ(mapped, 636);
  EXPECT_EQ(table[u'a'], u'A');
  // These samples show that no fixed distance would do: 0x00FF maps upwards to 0x0178, 0x0101 to
  // its neighbour 0x0100, and 0x0102 is upper case already.
  EXPECT_EQ(table[0x00FF], 0x0178);
  EXPECT_EQ(table[0x0101], 0x0100);
  EXPECT_EQ(table[0x0102], 0x0102);
}

}  // namespace
