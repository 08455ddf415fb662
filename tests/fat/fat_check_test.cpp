// fat_check_test.cpp --- FAT open and check on volumes made by mkfs.fat, and on damaged copies
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/base/error.h"
#include "fat/fat16_processor.h"
#include "fat/fat32_processor.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/fat/fat_fixture.h"
#include "tests/support/image_file_device.h"
#include "tests/support/run.h"

using namespace volcore;
using namespace fattest;
using stvtest::FsKind;

namespace {

// Opens and checks FAT volumes: sound ones must pass with counts that match the files written to
// them, and damaged ones must fail with one particular error. OpenOn is the common way in: it
// picks the processor by kind, attaches it to the whole device from sector 0 and opens it, which
// has to happen before Check. The device is handed over by address and must outlive the processor.
// The damage tables pair a small edit with its expected error; the edit is made on the loaded
// bytes, so the image file stays as it was. The last test instead writes a file of the largest
// size by hand and reads the image from disk.
std::unique_ptr<FATProcessor> OpenOn(MemoryDevice& dev, uint8_t kind) {
  std::unique_ptr<FATProcessor> p(kind == kFsFat32 ? static_cast<FATProcessor*>(new FAT32Processor())
                                                   : new FAT16Processor());
  p->Attach(&dev, 512, 0, dev.lastSector + 1, nullptr, nullptr, 0);
  p->Open();
  return p;
}

// The sizes fit the cluster counts that tell the variants apart. 4000 sectors with one to a
// cluster stay below the 4085 clusters where FAT16 begins, while 70000 leave more than the 65525
// that FAT32 needs even after two FATs are taken off.
const VolumeSpec kVolumes[] = {
    {"fat12_spc1_2fats", FsKind::Fat12, 4000, 1, 2},
    {"fat16_spc4_1fat", FsKind::Fat16, 40000, 4, 1},
    {"fat16_spc2_3fats", FsKind::Fat16, 20000, 2, 3},
    {"fat32_spc1_2fats", FsKind::Fat32, 70000, 1, 2},
    {"fat32_fat1_active", FsKind::Fat32, 70000, 1, 2, true},
    {"fat32_spc2_3fats", FsKind::Fat32, 135000, 2, 3},
};

class FatCheckOnRealVolumes : public testing::TestWithParam<VolumeSpec> {};

TEST_P(FatCheckOnRealVolumes, FullCheckPassesAndCounts) {
  stvtest::TempDir dir;
  std::map<std::string, std::string> files;
  std::string image = MakePopulated(dir.path(), GetParam(), &files);
  auto dev = Load(image);
  // FAT12 has no kind of its own here: its volumes are opened by the FAT16 processor.
  uint8_t kind = GetParam().kind == FsKind::Fat32 ? kFsFat32 : kFsFat16;
  auto p = OpenOn(*dev, kind);
  ASSERT_NO_THROW(p->Check(false, false, nullptr));
  // `files` holds only what is left on the volume, so neither deleted entries nor the volume label
  // may be counted. The empty file does count.
  EXPECT_EQ(p->fileCount, files.size());
  // Root, "Documents and Settings", its subfolder, EMPTYDIR, BIG.
  EXPECT_EQ(p->directoryCount, 5u);
  uint64_t bytes = 0;
  for (auto& [path, data] : files) bytes += data.size();
  // The sum is of file sizes, not of the clusters they occupy.
  EXPECT_EQ(p->dataBytes, bytes);
  // The label field is padded with blanks to eleven bytes and has no terminator, hence the
  // explicit length.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p->label), 11), "ORIGINAL   ");
  EXPECT_EQ(le::get32(p->volumeId), 0x12345678u);
  // On the volume with FAT 1 active, MakePopulated has zeroed the entries of FAT 0, so the check
  // above could only pass by following FAT 1.
  EXPECT_EQ(p->activeFat, GetParam().secondFatActive ? 1 : 0);

  // Through the operation engine: a strict check marks the record checked.
  PartitionInformation rec = Record(dev.get(), 0, dev->lastSector + 1, kind);
  EXPECT_EQ(CheckVolumeStrict(rec), nullptr);
  EXPECT_TRUE(rec.checked);
  EXPECT_EQ(rec.kind, kind);
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Volumes, FatCheckOnRealVolumes, testing::ValuesIn(kVolumes),
                         [](const auto& info) { return info.param.name; });

// Directory entry of a root file, by 8.3 name.
uint8_t* RootEntry(std::vector<uint8_t>& bytes, const Geometry& g, const char* name) {
  // On FAT12 and FAT16 the root directory lies directly in front of the data area. On FAT32
  // rootSectors is 0, so the search finds nothing there.
  uint8_t* root = bytes.data() + size_t{g.firstData - g.rootSectors} * 512;
  // A sector holds 16 entries of 32 bytes. `name` must be the raw eleven bytes, padded with blanks
  // and without a dot.
  for (uint32_t i = 0; i < g.rootSectors * 16; ++i)
    if (std::memcmp(root + i * 32, name, 11) == 0) return root + i * 32;
  // The damage functions use the result without a test for null, so the names they ask for must be
  // files or folders that MakePopulated leaves in the root.
  return nullptr;
}

// `apply` is a plain function pointer, so the lambdas in the table cannot capture anything; they
// work from the bytes and the geometry they are given.
struct Damage {
  const char* name;
  const ErrorEntry* expected;
  void (*apply)(std::vector<uint8_t>&, const Geometry&);
};

// Changes all copies alike, so that the check meets the intended damage and not a difference
// between the FATs.
void InBothFats(std::vector<uint8_t>& b, const Geometry& g, uint32_t cluster, uint32_t value) {
  for (uint32_t f = 0; f < g.fats; ++f) SetFatEntry(b, g, f, cluster, value);
}

const Damage kDamages[] = {
    {"FatValueOutOfRange", &ErrFatCorrupted,
     [](auto& b, const Geometry& g) {
       // Offset 26 holds the low 16 bits of the first cluster, which is the whole number on FAT16.
       uint32_t c = le::get16(RootEntry(b, g, "README  TXT") + 26);
       // Data clusters are numbered from 2, so no chain can link to 1.
       InBothFats(b, g, c, 1);
     }},
    {"SecondCopyDiffers", &ErrDifferentFats,
     [](auto& b, const Geometry& g) {
       uint32_t c = le::get16(RootEntry(b, g, "README  TXT") + 26);
       // Only copy 1 changes: the chain in copy 0 stays good, and the difference is the sole
       // damage.
       SetFatEntry(b, g, 1, c, 0);
     }},
    {"TwoLinksToOneCluster", &ErrClusterChain,
     [](auto& b, const Geometry& g) {
       // ROOTFILE0 and ROOTFILE1 are one cluster each; make 0 link to 1's cluster, and a free one too.
       uint32_t c1 = le::get16(RootEntry(b, g, "ROOTFI~2TXT") + 26);
       uint32_t c0 = le::get16(RootEntry(b, g, "ROOTFI~1TXT") + 26);
       uint32_t c = le::get16(RootEntry(b, g, "README  TXT") + 26);
       InBothFats(b, g, c0, c1);
       // The second link comes from the cluster of README.TXT, so c1 now follows two different
       // clusters.
       InBothFats(b, g, c, c1);
     }},
    {"ClusterLinksToItself", &ErrClusterChain,
     [](auto& b, const Geometry& g) {
       uint32_t c = le::get16(RootEntry(b, g, "README  TXT") + 26);
       InBothFats(b, g, c, c);
     }},
    {"TwoEntriesOneChain", &ErrDirectoryCorrupted,
     [](auto& b, const Geometry& g) {
       uint8_t* a = RootEntry(b, g, "README  TXT");
       uint8_t* e = RootEntry(b, g, "ROOTFI~1TXT");
       // Free the second file's chain so only the shared head is wrong.
       InBothFats(b, g, le::get16(e + 26), 0);
       // With first cluster and size both copied, the two entries describe the same chain, and its
       // length agrees with either of them.
       std::memcpy(e + 26, a + 26, 2);
       std::memcpy(e + 28, a + 28, 4);
     }},
    {"SizeOneClusterTooLong", &ErrInvalidFileSize,
     [](auto& b, const Geometry& g) {
       uint8_t* e = RootEntry(b, g, "README  TXT");
       // The volume has one sector per cluster, so this is 513 bytes: two clusters would be
       // needed, and the chain has one.
       le::put32(e + 28, g.spc * 512 + 1);
     }},
    {"EmptyFileWithCluster", &ErrInvalidFileSize,
     [](auto& b, const Geometry& g) {
       uint8_t* e = RootEntry(b, g, "README  TXT");
       // The first cluster stays in the entry, although a file of size 0 must not own one.
       le::put32(e + 28, 0);
     }},
    {"ChainNobodyNames", &ErrLostClusters,
     [](auto& b, const Geometry& g) { InBothFats(b, g, g.clusters, 0xFFFF); }},
    {"DotEntryWrong", &ErrDirectoryCorrupted,
     [](auto& b, const Geometry& g) {
       uint32_t c = le::get16(RootEntry(b, g, "EMPTYDIR   ") + 26);
       // Cluster 2 is the first of the data area, hence c - 2. A subfolder begins with its "."
       // entry, so byte 0 is that dot.
       uint8_t* dir = b.data() + (size_t{g.firstData} + (c - 2) * g.spc) * 512;
       dir[0] = 'X';
     }},
};

class FatCheckDamage : public testing::TestWithParam<Damage> {};

TEST_P(FatCheckDamage, GivesItsError) {
  stvtest::TempDir dir;
  std::string image = MakePopulated(dir.path(), {"damage", FsKind::Fat16, 20000, 1, 2}, nullptr);
  auto dev = Load(image);
  Geometry g = ReadGeometry(dev->bytes());
  GetParam().apply(dev->bytes(), g);
  // Opened outside the try block: the damage must leave the boot sector good enough for Open and
  // be found by Check alone.
  auto p = OpenOn(*dev, kFsFat16);
  try {
    p->Check(false, false, nullptr);
    FAIL() << "check passed";
  } catch (const Error& e) {
    // Entries are compared by address, so another error that happens to be found first fails the
    // case.
    EXPECT_EQ(e.entry(), GetParam().expected) << e.text();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FatCheckDamage, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatCheck, LostChainPassesFastCheck) {
  stvtest::TempDir dir;
  std::string image = MakePopulated(dir.path(), {"lost", FsKind::Fat16, 20000, 1, 2}, nullptr);
  auto dev = Load(image);
  Geometry g = ReadGeometry(dev->bytes());
  // Data clusters run from 2 to g.clusters + 1, so this one is next to last and beyond the files.
  // 0xFFFF ends a chain, which makes it a chain of one cluster that no entry names; the full check
  // answers the same damage with ErrLostClusters.
  InBothFats(dev->bytes(), g, g.clusters, 0xFFFF);
  auto p = OpenOn(*dev, kFsFat16);
  EXPECT_NO_THROW(p->Check(true, false, nullptr));
}

// `apply` gets the boot sector only. `expected` is compared just for rows with invalidFormat
// false; the others leave it null.
struct BootDamage {
  const char* name;
  uint8_t kind;
  void (*apply)(uint8_t* bs);
  bool invalidFormat;  // else ErrorInSuperblock with this entry
  const ErrorEntry* expected;
};

// Two rows depend on the volume made in the test. 20050 sectors exceed its 20000, and the 16-bit
// total is zeroed so that the 32-bit one counts. 0x82 turns mirroring off and names FAT 2, while
// two FATs are numbered 0 and 1.
const BootDamage kBootDamages[] = {
    {"ClusterSizeThree", kFsFat16, [](uint8_t* bs) { bs[13] = 3; }, true, nullptr},
    {"NoSignature", kFsFat16, [](uint8_t* bs) { bs[510] = 0; }, true, nullptr},
    {"NoFats", kFsFat16, [](uint8_t* bs) { bs[16] = 0; }, true, nullptr},
    {"RootEntriesNotMultipleOf16", kFsFat16, [](uint8_t* bs) { le::put16(bs + 17, 100); }, true, nullptr},
    {"LargerThanPartition", kFsFat16, [](uint8_t* bs) { le::put16(bs + 19, 0); le::put32(bs + 32, 20050); }, false,
     &ErrInvalidPartitionSize},
    {"Fat32Version1", kFsFat32, [](uint8_t* bs) { le::put16(bs + 42, 1); }, false, &ErrUnsupportedFsVersion},
    {"Fat32ActiveFatMissing", kFsFat32, [](uint8_t* bs) { le::put16(bs + 40, 0x82); }, true, nullptr},
};

class FatOpenDamage : public testing::TestWithParam<BootDamage> {};

TEST_P(FatOpenDamage, Refuses) {
  stvtest::TempDir dir;
  FsKind fk = GetParam().kind == kFsFat32 ? FsKind::Fat32 : FsKind::Fat16;
  std::string image = MakePopulated(dir.path(), {"boot", fk, fk == FsKind::Fat32 ? 70000u : 20000u, 1, 2}, nullptr);
  auto dev = Load(image);
  GetParam().apply(dev->sector(0));
  try {
    // The exception type matters as well as the refusal: InvalidFileSystem means the format was
    // not accepted, ErrorInSuperblock carries an entry with the reason.
    OpenOn(*dev, GetParam().kind);
    FAIL() << "opened";
  } catch (const InvalidFileSystem& e) {
    EXPECT_TRUE(GetParam().invalidFormat) << e.text();
  } catch (const ErrorInSuperblock& e) {
    EXPECT_FALSE(GetParam().invalidFormat);
    EXPECT_EQ(e.entry(), GetParam().expected) << e.text();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FatOpenDamage, testing::ValuesIn(kBootDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatOpen, VariantsRefuseEachOther) {
  stvtest::TempDir dir;
  auto d16 = Load(MakePopulated(dir.path(), {"v16", FsKind::Fat16, 20000, 1, 2}, nullptr));
  auto d32 = Load(MakePopulated(dir.path(), {"v32", FsKind::Fat32, 70000, 1, 2}, nullptr));
  // Both volumes are sound, so each processor must answer that the format is not its own and not
  // report a damaged superblock.
  EXPECT_THROW(OpenOn(*d16, kFsFat32), InvalidFileSystem);
  EXPECT_THROW(OpenOn(*d32, kFsFat16), InvalidFileSystem);
}

// The largest file FAT can hold, 4 GiB - 1 bytes: its sector count does not
// fit 32 bits before the division. The chain and entry are written by hand
// into a sparse FAT32 volume (the data clusters stay holes).
TEST(FatCheck, LargestFileSizeIsValid) {
  stvtest::TempDir dir;
  // The 64 MiB above 4 GiB make room for the reserved sectors, the FATs and the root directory
  // beside the file.
  const std::string image = stvtest::make_image(dir.file("big.img"), (4096ull + 64) << 20);
  stvtest::make_fs(stvtest::Volume{image}, {.kind = FsKind::Fat32, .cluster_size = 32768});
  auto at = [&](uint64_t offset, size_t n) { return stvtest::read_bytes(image, offset, n); };
  const std::string boot = at(0, 512);
  auto u16 = [&](size_t o) { return le::get16(reinterpret_cast<const uint8_t*>(boot.data()) + o); };
  auto u32 = [&](size_t o) { return le::get32(reinterpret_cast<const uint8_t*>(boot.data()) + o); };
  // The cast to uint8_t keeps a byte above 127 from turning negative where char is signed.
  const uint64_t reserved = u16(0x0E), fats = static_cast<uint8_t>(boot[0x10]), fatSectors = u32(0x24);
  const uint32_t root = u32(0x2C), clusterBytes = 512u * static_cast<uint8_t>(boot[0x0D]);
  ASSERT_EQ(clusterBytes, 32768u);
  // Added in 64 bits, because size + 32767 would wrap in 32. The result is 131072 clusters, whose
  // 2^32 bytes are one more than the file holds.
  const uint32_t size = 0xFFFFFFFFu, count = static_cast<uint32_t>((uint64_t{size} + clusterBytes - 1) / clusterBytes);
  // The chain starts right behind the first root cluster and runs without gaps; with the root at 2
  // it covers clusters 3 to 131074.
  const uint32_t first = root + 1;
  std::string chain(size_t{count} * 4, '\0');
  for (uint32_t n = 0; n < count; ++n)
    le::put32(reinterpret_cast<uint8_t*>(chain.data()) + n * 4, n + 1 < count ? first + n + 1 : 0x0FFFFFFF);
  // The same chain goes into each FAT at the place of entry `first`, four bytes per entry, so that
  // the copies agree.
  for (uint64_t f = 0; f < fats; ++f) stvtest::write_bytes(image, (reserved + f * fatSectors) * 512 + first * 4, chain);
  std::string entry(32, '\0');
  std::memcpy(entry.data(), "BIG     BIN", 11);
  entry[11] = 0x20;
  auto* e = reinterpret_cast<uint8_t*>(entry.data());
  // FAT32 splits the first cluster number: the high half is at offset 20, the low half at 26.
  le::put16(e + 20, static_cast<uint16_t>(first >> 16));
  le::put16(e + 26, static_cast<uint16_t>(first));
  le::put32(e + 28, size);
  // There is no separate root area to add on FAT32; the root is a cluster chain inside the data
  // area.
  const uint64_t firstData = reserved + fats * fatSectors;
  stvtest::write_bytes(image, (firstData + uint64_t{root - 2} * (clusterBytes / 512)) * 512, entry);
  // The free-cluster hint no longer holds: mark it unknown.
  stvtest::write_bytes(image, uint64_t{u16(0x30)} * 512 + 488, std::string(8, '\xFF'));
  // mtools reads the file whole (fsck.fat 4.2 measures a chain of 2^32
  // bytes in 32 bits and so cannot judge it).
  const stvtest::RunResult listing = stvtest::run_checked({"mdir", "-i", image, "::/"}, {.env = {{"MTOOLS_SKIP_CHECK", "1"}}});
  // An independent reader has to see the full size first, so that a failure below points to the
  // processor and not to the bytes written by hand.
  ASSERT_NE(listing.out.find("BIG      BIN  4294967295"), std::string::npos) << listing.out;

  // Reads from the image file, which avoids holding more than 4 GiB in memory. Declared before the
  // processor, the device is also destroyed after it.
  stvtest::ImageFileDevice dev(image);
  FAT32Processor p;
  p.Attach(&dev, 512, 0, dev.lastSector + 1, nullptr, nullptr, 0);
  p.Open();
  ASSERT_NO_THROW(p.Check(false, false, nullptr));
  EXPECT_EQ(p.fileCount, 1u);
  EXPECT_EQ(p.dataBytes, size);
}

}  // namespace
