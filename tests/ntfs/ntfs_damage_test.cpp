// Damaged volumes: each field the module trusts, spoiled once, gives its error.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "ntfs/file_record.h"
#include "ntfs/ntfs_file.h"
#include "ntfs/runlist_reader.h"
#include "tests/ntfs/ntfs_fixture.h"

namespace {

using namespace ntfstest;
using volcore::ErrorEntry;
using volcore::PartitionInformation;

constexpr uint32_t kStart = 2048;
constexpr uint32_t kSectors = 8 * 2048;

// One small volume (4 KiB clusters, a few files), made once.
class NtfsDamage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    volcore::RegisterNoFSProcessor();
    volcore::RegisterNTFSProcessor();
    dir_ = new stvtest::TempDir;
    auto disk = MakeNtfsDisk(dir_->file("disk.img"), 10 << 20, kStart, kSectors, 4096,
                             {stvtest::File("a.txt", std::string(10000, 'a')),
                              stvtest::File("b.txt", "bee")});
    pristine_ = new volcore::MemoryDevice(LoadDevice(disk.path));
  }
  static void TearDownTestSuite() {
    delete pristine_;
    delete dir_;
  }

  void SetUp() override { device_ = std::make_unique<volcore::MemoryDevice>(pristine_->bytes()); }

  uint8_t* Sector(uint32_t n) { return device_->sector(kStart + n); }
  uint8_t* Boot() { return Sector(0); }

  // A processor opened on the volume, for finding structures to spoil.
  std::unique_ptr<volcore::NTFSProcessor> Opened() {
    auto p = std::make_unique<volcore::NTFSProcessor>();
    p->Attach(device_.get(), 512, kStart, kSectors, nullptr, nullptr, 0);
    p->Open();
    p->LoadMFT();
    return p;
  }
  // Sector of record n (1 KiB records, 4 KiB clusters, unfragmented MFT).
  uint32_t RecordSector(uint32_t n) { return le::get32(Boot() + 0x30) * 8 + 2 * n; }
  // First cluster of the unnamed data of record n.
  uint32_t DataCluster(uint32_t n) {
    auto p = Opened();
    volcore::NTFSProcessor::FileRecord r(p.get());
    r.Read(n);
    volcore::NTFSProcessor::File f(&r);
    volcore::RunlistReader runs(p->blockCount, f.FindAttr(0x80, 0));
    uint32_t lcn = 0, length = 0;
    runs.Next(lcn, length);
    return lcn;
  }
  // Toggles bit `bit` of the bitmap that starts at cluster `cluster`.
  void FlipBit(uint32_t cluster, uint32_t bit) { Sector(cluster * 8 + bit / 4096)[(bit % 4096) / 8] ^= 1 << (bit % 8); }

  const ErrorEntry* FullCheck(PartitionInformation* out = nullptr) {
    PartitionInformation r = Record(*device_, {.number = 1, .start = kStart, .size = kSectors, .type = 7});
    const ErrorEntry* e = volcore::CheckVolumeStrict(r);
    if (out) *out = r;
    return e;
  }

  static stvtest::TempDir* dir_;
  static volcore::MemoryDevice* pristine_;
  std::unique_ptr<volcore::MemoryDevice> device_;
};

stvtest::TempDir* NtfsDamage::dir_ = nullptr;
volcore::MemoryDevice* NtfsDamage::pristine_ = nullptr;

TEST_F(NtfsDamage, PristineVolumeChecks) {
  PartitionInformation r;
  ASSERT_EQ(FullCheck(&r), nullptr);
  EXPECT_EQ(r.fileCount, 2u + 3u);  // and $Extend's $Quota, $ObjId and $Reparse
  EXPECT_EQ(r.dataBytes, 10003u);
  EXPECT_EQ(r.module72, 1024u);
  EXPECT_FALSE(r.module224[1] & 0xFF);
  // A second full check takes the statistics of the checked record.
  PartitionInformation again = r;
  again.fileCount = 77;
  ASSERT_EQ(volcore::CheckVolumeStrict(again), nullptr);
  EXPECT_EQ(again.fileCount, 77u);
  again.fileCount = r.fileCount;
  EXPECT_TRUE(again == r);
}

TEST_F(NtfsDamage, BootSectorFieldsAreRefused) {
  struct Case {
    const char* what;
    std::function<void(uint8_t*)> spoil;
    const ErrorEntry* expected;
  } cases[] = {
      {"OEM NTFS without four blanks", [](uint8_t* b) { b[10] = 'X'; }, &volcore::ErrInvalidFormat},
      {"no 0xAA55", [](uint8_t* b) { b[510] = 0; }, &volcore::ErrInvalidFormat},
      {"bytes per sector 1024", [](uint8_t* b) { le::put16(b + 11, 1024); }, &volcore::ErrInvalidFormat},
      {"3 sectors per cluster", [](uint8_t* b) { b[13] = 3; }, &volcore::ErrInvalidFormat},
      {"clusters per record 0", [](uint8_t* b) { b[0x40] = 0; }, &volcore::ErrInvalidFormat},
      {"clusters per record -8", [](uint8_t* b) { b[0x40] = 0xF8; }, &volcore::ErrInvalidFormat},
      {"clusters per record -17", [](uint8_t* b) { b[0x40] = 0xEF; }, &volcore::ErrInvalidFormat},
      {"clusters per index 0", [](uint8_t* b) { b[0x44] = 0; }, &volcore::ErrInvalidFormat},
      {"2^32 sectors", [](uint8_t* b) { le::put64(b + 0x28, 1ull << 32); }, &volcore::ErrInvalidFormat},
      {"MFT at the mirror", [](uint8_t* b) { le::put64(b + 0x30, le::get64(b + 0x38)); }, &volcore::ErrInvalidFormat},
      {"MFT beyond the volume", [](uint8_t* b) { le::put64(b + 0x30, 5000); }, &volcore::ErrInvalidFormat},
      {"volume beyond the partition", [](uint8_t* b) { le::put64(b + 0x28, kSectors + 8); },
       &volcore::ErrInvalidPartitionSize},
  };
  for (const auto& c : cases) {
    SetUp();
    c.spoil(Boot());
    EXPECT_EQ(FullCheck(), c.expected) << c.what;
  }
}

TEST_F(NtfsDamage, VolumeEndingBeforeThePartitionOpens) {
  le::put64(Boot() + 0x28, kSectors - 800);
  EXPECT_EQ(FullCheck(), nullptr);
}

TEST_F(NtfsDamage, RecordFixupsAndLayout) {
  struct Case {
    const char* what;
    std::function<void(uint8_t*)> spoil;  // on the raw 1 KiB of record 0
  } cases[] = {
      {"update sequence offset 40", [](uint8_t* r) { le::put16(r + 4, 40); }},
      {"update sequence count + 1", [](uint8_t* r) { le::put16(r + 6, 4); }},
      {"sector end differs from the sequence number", [](uint8_t* r) { r[1022] ^= 0xFF; }},
      {"bytes allocated not the record size", [](uint8_t* r) { le::put32(r + 0x1C, 2048); }},
      {"first attribute inside the header", [](uint8_t* r) { le::put16(r + 0x14, 0x20); }},
      {"no FILE magic", [](uint8_t* r) { r[0] = 'B'; }},
  };
  for (const auto& c : cases) {
    SetUp();
    c.spoil(Sector(RecordSector(0)));
    EXPECT_EQ(FullCheck(), &volcore::ErrFileRecord) << c.what;
  }
}

TEST_F(NtfsDamage, MiddleClusterMarkedUsedIsTheOldBackupBootSector) {
  // mkntfs keeps $MFTMirr in the middle; a volume 6 clusters shorter has a
  // free middle cluster (1020) and nothing beyond its end.
  auto shorten = [&] { le::put64(Boot() + 0x28, 2041 * 8); };
  shorten();
  const uint32_t bitmap = DataCluster(6);
  const uint32_t middle = 2041 / 2;
  FlipBit(bitmap, middle);
  PartitionInformation r;
  ASSERT_EQ(FullCheck(&r), nullptr);
  EXPECT_EQ(r.module224[1] & 0xFF, 1u);
  // Rechecked with the cached record, the middle cluster is taken out again.
  PartitionInformation cached = r;
  ASSERT_EQ(volcore::CheckVolumeStrict(cached), nullptr);
  EXPECT_TRUE(cached == r);
  PartitionInformation clean;
  SetUp();
  shorten();
  ASSERT_EQ(FullCheck(&clean), nullptr);
  EXPECT_EQ(r.module224[0], clean.module224[0]);  // not counted as used
  EXPECT_EQ(r.fsSectors, r.blockCount * 8);       // the last sector is not the backup
  // A second unclaimed cluster elsewhere is damage.
  FlipBit(bitmap, middle);
  FlipBit(bitmap, middle + 1);
  EXPECT_EQ(FullCheck(), &volcore::ErrBlockBitmap);
}

TEST_F(NtfsDamage, UsedClusterMarkedFreeIsBlockBitmapCorrupted) {
  FlipBit(DataCluster(6), DataCluster(10));  // $UpCase's first cluster
  EXPECT_EQ(FullCheck(), &volcore::ErrBlockBitmap);
}

// A restore takes a checked record's counts and does not walk the records
// again, so a bitmap that leaves a file's cluster free is first met by the
// copy. Read from an image that is the image's damage; from a live volume,
// whose check we trust, it stays the table's internal error.
TEST_F(NtfsDamage, CheckedRecordOverBitmapThatLeavesAClusterFree) {
  PartitionInformation source;
  ASSERT_EQ(FullCheck(&source), nullptr);
  FlipBit(DataCluster(6), DataCluster(10));  // $UpCase's first cluster
  volcore::MemoryDevice target(kSectors + kStart);
  PartitionInformation destination = source;
  destination.device = &target;
  volcore::FormatParameters params;
  volcore::InitFormatParams(params);
  params.kind = volcore::kFsNtfs;
  const uint32_t restore = volcore::kOpOpen | volcore::kOpCheck | volcore::kOpCheckFull | volcore::kOpLayout |
                           volcore::kOpCopy;
  PartitionInformation fromImage = source;
  EXPECT_EQ(volcore::ProcessVolumeSafe(restore | volcore::kOpFromImage, &params, &fromImage, &destination,
                                       nullptr),
            &volcore::ErrImageCorrupted);
  PartitionInformation live = source;
  const ErrorEntry* e = volcore::ProcessVolumeSafe(restore, &params, &live, &destination, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 1) << e->text;
}

TEST_F(NtfsDamage, MftBitmapMustAgreeWithTheRecords) {
  const uint32_t mft = le::get32(Boot() + 0x30);
  auto p = Opened();
  volcore::NTFSProcessor::FileRecord r(p.get());
  r.Read(0);
  volcore::RunlistReader runs(p->blockCount, r.FindAttr(0xB0, 0));
  uint32_t lcn = 0, length = 0;
  runs.Next(lcn, length);
  ASSERT_NE(lcn, mft);
  uint32_t unused = 16;
  for (;; ++unused) {
    ASSERT_LT(unused, p->mftRecords);
    r.Invalidate();
    r.Read(unused);
    if (!r.InUse()) break;
  }
  Sector(lcn * 8)[unused / 8] |= 1 << (unused % 8);
  EXPECT_EQ(FullCheck(), &volcore::ErrMftBitmap);
}

TEST_F(NtfsDamage, QuickCheckReadsNoRecordsBeyondTheSystemFiles) {
  // A spoilt user record is not read by a quick check (live imaging).
  Sector(RecordSector(20))[0] = 'X';
  PartitionInformation r = Record(*device_, {.number = 1, .start = kStart, .size = kSectors, .type = 7});
  EXPECT_EQ(volcore::CheckVolume(r), nullptr);
}

// A $Volume record with little room left takes a shorter label and refuses
// a longer one, leaving the old name on the volume.
TEST_F(NtfsDamage, LabelThatDoesNotFitIsRefused) {
  {
    auto p = Opened();
    volcore::NTFSProcessor::FileRecord r(p.get());
    r.Read(3);
    // Pad the record with a growing attribute until 40 bytes remain.
    uint8_t* name = r.FindAttr(0x60, 0);
    ASSERT_NE(name, nullptr);
    uint8_t* data = r.FindAttr(0x80, 0);
    ASSERT_NE(data, nullptr);
    ASSERT_FALSE(volcore::ntfs::AttrNonResident(data));
    const uint32_t room = 1024 - 8 - r.BytesInUse();  // keep the end marker's 8 bytes
    r.ResizeAttr(data, volcore::ntfs::AttrLength(data) + room - 40);
    r.Save();
    ASSERT_EQ(FullCheck(), nullptr);
  }
  volcore::FormatParameters params;
  volcore::InitFormatParams(params);
  params.kind = volcore::kFsNtfs;
  params.setLabel = 1;
  auto setLabel = [&](const char16_t* text) {
    std::memset(params.label, 0, sizeof params.label);
    for (size_t i = 0; text[i]; ++i) le::put16(params.label + 2 * i, text[i]);
    PartitionInformation r = Record(*device_, {.number = 1, .start = kStart, .size = kSectors, .type = 7});
    uint8_t modified = 0;
    return volcore::SetVolumeLabelOp(r, params, &modified);
  };
  EXPECT_EQ(setLabel(u"SHORT"), nullptr);
  const std::vector<uint8_t> before = device_->bytes();
  EXPECT_EQ(setLabel(u"A label of thirty-two characters"), &volcore::ErrSetLabel);
  EXPECT_TRUE(before == device_->bytes()) << "a refused label changed the volume";
  PartitionInformation r;
  ASSERT_EQ(FullCheck(&r), nullptr);
  EXPECT_EQ(le::get16(r.label), u'S');
}

}  // namespace
