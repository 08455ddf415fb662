// A mounted archive item as a whole disk: geometry and master boot record,
// the disk read back and checked by sfdisk, fsck.fat and mtools, FAT copies
// served from the stored one, edge reads, and archives that cannot be served.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive_maker.h"
#include "driver/disk/image_holder.h"
#include "driver/framework/memory.h"
#include "driver/framework/status.h"
#include "driver_fixture.h"
#include "generic/partition_info.h"
#include "library/endian.h"
#include "tests/support/disk_image.h"

using namespace svx;
using drvtest::Bytes;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kChunk = 128;  // sectors per read

// The presented disk is a gap of 63 sectors plus the stored ones, rounded up to whole cylinders of
// 16 * 63 = 1008. For 1000000 stored sectors, 1000063 / 1008 rounds up to 993 cylinders, so 993 *
// 1008 = 1000944 in total and 1000944 - 63 = 1000881 for the partition.
TEST(PresentedDisk, GeometryAndMasterBootRecordTable) {
  struct Case {
    uint32_t stored;
    uint32_t cylinders;
    uint64_t total, data;
    // A cylinder number has ten bits: the low eight in a byte of their own, the top two in bits 6
    // and 7 of the sector byte. The last cylinder 992 is 0x3E0, so the bytes are 63 | 0xC0 and
    // 0xE0. The field ends at 1023, which stands in for 1984 in the second case.
    uint8_t endSectorByte, endCylinderLow;
  } cases[] = {
      {1000000, 993, 1000944, 1000881, 63 | 0xC0, 992 & 0xFF},
      {2000000, 1985, 2000880, 2000817, 63 | 0xC0, 0xFF},  // past 1023: 1023
      {20000, 20, 20160, 20097, 63, 19},
      {945, 1, 1008, 945, 63, 0},  // S + 63 fills exactly one cylinder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const PresentedGeometry g = PresentGeometry(c.stored, 63, 16);
    EXPECT_EQ(g.cylinders, c.cylinders);
    EXPECT_EQ(g.totalSectors, c.total);
    EXPECT_EQ(g.dataSectors, c.data);
    EXPECT_GE(g.dataSectors, c.stored);

    Bytes mbr(512, 0xEE);
    WriteMasterBootRecord(mbr.data(), 512, 0, 0x06, g.cylinders, 16, 63, static_cast<uint32_t>(g.dataSectors));
    EXPECT_EQ(le::get32(mbr.data() + 0x1B8), 0u);
    const uint8_t* e = mbr.data() + 0x1BE;
    // Marked active, starting at head 1, sector 1, cylinder 0, type 0x06. With 63 sectors to a
    // track that start is sector 63, the same as the linear field at offset 8.
    EXPECT_EQ(Bytes(e, e + 5), (Bytes{0x80, 1, 1, 0, 0x06}));
    EXPECT_EQ(e[5], 15);
    EXPECT_EQ(e[6], c.endSectorByte);
    EXPECT_EQ(e[7], c.endCylinderLow);
    EXPECT_EQ(le::get32(e + 8), 63u);
    EXPECT_EQ(le::get32(e + 12), c.data);
    EXPECT_EQ(Bytes(e + 16, e + 64), Bytes(48, 0));
    EXPECT_EQ(Bytes(mbr.begin(), mbr.begin() + 0x1B8), Bytes(0x1B8, 0));
    EXPECT_EQ(mbr[0x1FE], 0x55);
    EXPECT_EQ(mbr[0x1FF], 0xAA);
  }
}

class ImageHolderTest : public drvtest::WithDriver {
 protected:
  void SetUp() override {
    drvtest::WithDriver::SetUp();
    setenv("STAVEMARK_DRIVES", ("D=" + dir_.path() + ",fixed").c_str(), 1);
  }
  void TearDown() override {
    delete holder_;
    unsetenv("STAVEMARK_DRIVES");
    drvtest::WithDriver::TearDown();
  }

  drvtest::MadeArchive Make(const std::string& prefix, drvtest::ArchiveSpec spec) {
    return drvtest::MakeArchive(dir_.path(), prefix, spec);
  }

  uint32_t Open(const std::string& prefix, uint32_t item = 0) {
    // Each call replaces the previous holder, so one test can open several archives. The new
    // holder stays in place when its Open fails; the next call or TearDown deletes it.
    delete holder_;
    holder_ = Create<ImageHolder>(true);
    const std::u16string before = u"D:\\" + std::u16string(prefix.begin(), prefix.end());
    return holder_->Open(before.c_str(), u".vkz", item, 0x10);
  }

  // Sectors [first, first + count) through an arena buffer.
  Bytes Read(uint32_t first, uint32_t count, uint32_t* answer = nullptr) {
    const uint32_t bytes = count * 512;
    auto* buffer = static_cast<uint8_t*>(AllocateMemory(bytes ? bytes : 1));
    uint32_t size = bytes;
    const uint32_t r = holder_->Read(first, count, buffer, &size);
    Bytes out = r == kOk ? Bytes(buffer, buffer + bytes) : Bytes{};
    FreeMemory(buffer);
    // With answer the caller judges the result; without it a failure fails the test here. A failed
    // read returns no bytes.
    if (answer) *answer = r;
    else EXPECT_EQ(r, kOk) << first << "+" << count;
    return out;
  }

  // The whole presented disk as an image file.
  std::string ReadDisk(const std::string& name) {
    const auto total = static_cast<uint32_t>(holder_->TotalSectors());
    Bytes disk;
    for (uint32_t s = 0; s < total; s += kChunk) {
      // The last read is cut to what is left, since a range past the end is refused rather than
      // shortened.
      Bytes part = Read(s, std::min(kChunk, total - s));
      disk.insert(disk.end(), part.begin(), part.end());
    }
    const std::string path = dir_.file(name);
    drvtest::WriteHost(path, disk);
    return path;
  }

  stvtest::TempDir dir_;
  ImageHolder* holder_ = nullptr;
};

const std::string kText(9000, 't');
const Bytes kNoise = drvtest::Noise(150000, 5);

drvtest::ArchiveSpec Fat16Spec() {
  drvtest::ArchiveSpec spec;
  spec.fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "SERVED",
                            .files = {stvtest::File("DOCS/T.TXT", kText),
                                      stvtest::File("NOISE.BIN", std::string(kNoise.begin(), kNoise.end()))}};
  return spec;
}

TEST_F(ImageHolderTest, PresentedDiskPassesTheRealToolsAndHoldsTheFiles) {
  drvtest::ArchiveSpec spec = Fat16Spec();
  spec.split = 400000;
  const drvtest::MadeArchive made = Make("fat", spec);
  ASSERT_EQ(Open("fat"), kOk);
  const stvtest::Partition& original = made.disk.partition(1);
  // storedSectors() is the size of the archived partition; dataSectors() is that size padded to
  // the last cylinder, and the partition table shows the padded one.
  EXPECT_EQ(holder_->storedSectors(), original.size);
  EXPECT_EQ(holder_->fileSystem(), volcore::kFsFat16);
  EXPECT_EQ(holder_->partitionType(), original.type);
  EXPECT_EQ(holder_->geometry().tracksPerCylinder, 16u);
  EXPECT_EQ(holder_->geometry().sectorsPerTrack, 63u);
  EXPECT_EQ(holder_->BytesPerSector(), 512u);
  EXPECT_TRUE(holder_->IsFixed());
  uint32_t last = 0, bps = 0;
  holder_->GetCapacity(&last, &bps);
  EXPECT_EQ(last + 1ull, holder_->TotalSectors());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(holder_->label()), 6), "SERVED");

  const std::string disk = ReadDisk("served.img");
  const stvtest::DiskImage table = stvtest::read_table(disk);
  ASSERT_EQ(table.partitions.size(), 1u);
  EXPECT_EQ(table.partitions[0].start, 63u);
  EXPECT_EQ(table.partitions[0].size, holder_->dataSectors());
  EXPECT_EQ(table.partitions[0].type, original.type);
  // The volume is given its stored length, not the table's longer one, because the sectors after
  // it are only padding.
  const stvtest::Volume served{disk, 63 * 512, uint64_t{holder_->storedSectors()} * 512};
  stvtest::expect_files(served, stvtest::FsKind::Fat16,
                        {stvtest::File("DOCS/T.TXT", kText),
                         stvtest::File("NOISE.BIN", std::string(kNoise.begin(), kNoise.end()))});

  // Boot area, both FATs and the root folder as they were.
  const Bytes image = drvtest::ReadHost(disk);
  // These are FAT boot sector fields: reserved sectors at 14, sectors per FAT at 22, root entries
  // at 17. An entry takes 32 bytes, so 512 entries would fill 512 * 32 / 512 = 32 sectors.
  const uint32_t reserved = le::get16(made.partition.data() + 14);
  const uint32_t fatSectors = le::get16(made.partition.data() + 22);
  const uint32_t rootSectors = le::get16(made.partition.data() + 17) * 32 / 512;
  const size_t meta = (reserved + 2 * fatSectors + rootSectors) * 512ull;
  EXPECT_TRUE(std::equal(made.partition.begin(), made.partition.begin() + static_cast<long>(meta),
                         image.begin() + 63 * 512));
}

TEST_F(ImageHolderTest, EdgeReadsOfTheGapTheEndAndTheFatCopies) {
  const drvtest::MadeArchive made = Make("edge", Fat16Spec());
  ASSERT_EQ(Open("edge"), kOk);
  const uint32_t S = holder_->storedSectors();
  const auto total = static_cast<uint32_t>(holder_->TotalSectors());
  const uint32_t reserved = le::get16(made.partition.data() + 14);
  const uint32_t fatSectors = le::get16(made.partition.data() + 22);
  auto original = [&](uint32_t s, uint32_t n) {
    return Bytes(made.partition.begin() + s * 512ll, made.partition.begin() + (s + n) * 512ll);
  };

  const Bytes mbr = Read(0, 1);
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);
  EXPECT_EQ(le::get32(mbr.data() + 0x1B8), 0u);
  EXPECT_EQ(Read(1, 62), Bytes(62 * 512, 0));
  // Sectors 60 to 62 are gap and 63 is the boot sector, so one read has to join zeros with archive
  // data.
  Bytes across = Read(60, 4);
  EXPECT_EQ(Bytes(across.begin(), across.begin() + 3 * 512), Bytes(3 * 512, 0));
  EXPECT_EQ(Bytes(across.begin() + 3 * 512, across.end()), original(0, 1));
  ASSERT_GT(holder_->dataSectors(), S);
  EXPECT_EQ(Read(63 + S, total - 63 - S), Bytes((total - 63 - S) * 512ull, 0));
  EXPECT_EQ(Read(total - 1, 1), Bytes(512, 0));

  // FAT 2 reads as FAT 1, also in a read that begins in the gap.
  const uint32_t fat2 = 63 + reserved + fatSectors;
  // Runs from the gap through the boot area and all of FAT 1 to the fourth sector of FAT 2, so the
  // redirected part starts in the middle of one request.
  const Bytes fromGap = Read(60, fat2 + 4 - 60);
  EXPECT_EQ(Bytes(fromGap.end() - 4 * 512, fromGap.end()), original(reserved, 4));
  EXPECT_EQ(Read(fat2 + fatSectors - 2, 2), original(reserved + fatSectors - 2, 2));

  // Two cases would pass a check done in 32 bits: 0xFFFFFFFF + 2 wraps to sector 1, and 0x800001 *
  // 512 wraps to 512, which fits the 1024 bytes offered. In the 1023 case the buffer is one byte
  // short of two sectors.
  struct Bad {
    uint32_t first, count, size;
    bool nullBuffer;
    uint32_t answer;
  } bad[] = {
      {total, 1, 512, false, kErrInvalidParameter},
      {total - 1, 2, 1024, false, kErrInvalidParameter},
      {0xFFFFFFFFu, 2, 1024, false, kErrInvalidParameter},  // wraps in 32 bits
      {0, 2, 1023, false, kErrInsufficientBuffer},
      {0, 0x800001, 1024, false, kErrInsufficientBuffer},   // count x 512 past 32 bits
      {0, 1, 512, true, kErrInvalidParameter},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.first);
    auto* buffer = static_cast<uint8_t*>(AllocateMemory(1024));
    std::memset(buffer, 0xC3, 1024);
    uint32_t size = b.size;
    EXPECT_EQ(holder_->Read(b.first, b.count, b.nullBuffer ? nullptr : buffer, &size), b.answer);
    EXPECT_EQ(Bytes(buffer, buffer + 1024), Bytes(1024, 0xC3));
    FreeMemory(buffer);
  }
  auto* one = static_cast<uint8_t*>(AllocateMemory(512));
  std::memset(one, 0xC3, 512);
  uint32_t size = 512;
  EXPECT_EQ(holder_->Read(5, 0, one, &size), kOk);
  EXPECT_EQ(Bytes(one, one + 512), Bytes(512, 0xC3));
  EXPECT_EQ(holder_->Write(70, 1, one, &size), kMediumError);
  FreeMemory(one);
}

// FAT32 keeps the FAT the flags name; FAT 1 is not in the archive.
TEST_F(ImageHolderTest, FatCopiesComeFromTheStoredOneOrFromASectorBySectorItem) {
  drvtest::ArchiveSpec spec;
  // FAT32 needs at least 65525 clusters, about 32 MB at 512 bytes each; 40 MB leaves room for the
  // FATs as well.
  spec.diskBytes = 40 << 20;
  spec.fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat32, .cluster_size = 512,
                            .files = {stvtest::File("A.TXT", kText)}};
  spec.patch = [](Bytes& image, const stvtest::Partition& part) {
    // The flags at offset 40 turn mirroring off (0x80) and name copy 1, counted from zero, so the
    // second FAT is the active one. The backup boot sector at 6 gets the same value so the two
    // agree.
    for (uint64_t sector : {part.start, part.start + 6}) le::put16(image.data() + sector * 512 + 40, 0x81);
  };
  const drvtest::MadeArchive made = Make("f32", spec);
  ASSERT_EQ(Open("f32"), kOk);
  EXPECT_EQ(holder_->fileSystem(), volcore::kFsFat32);
  const uint32_t reserved = le::get16(made.partition.data() + 14);
  const uint32_t fatSectors = le::get32(made.partition.data() + 36);
  const std::string disk = ReadDisk("f32.img");
  const Bytes image = drvtest::ReadHost(disk);
  const auto fat = [&](int k) {
    const size_t at = (63ull + reserved + static_cast<uint64_t>(fatSectors) * k) * 512;
    return Bytes(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + fatSectors * 512ull));
  };
  // The second FAT of the partition as made, the active one. Both presented copies must equal it,
  // so a tool that reads the first still sees the right chains.
  const Bytes stored(made.partition.begin() + (reserved + fatSectors) * 512ll,
                     made.partition.begin() + (reserved + 2ll * fatSectors) * 512);
  EXPECT_TRUE(fat(0) == stored);
  EXPECT_TRUE(fat(1) == stored);
  const stvtest::Volume served{disk, 63 * 512, uint64_t{holder_->storedSectors()} * 512};
  stvtest::expect_files(served, stvtest::FsKind::Fat32, {stvtest::File("A.TXT", kText)});

  // Stored sector by sector, FAT 2 is its own (here changed to tell it apart).
  drvtest::ArchiveSpec raw = Fat16Spec();
  raw.sectorMode = true;
  raw.patchAfterCheck = true;  // the copies differ now: no checker would pass it
  raw.patch = [](Bytes& image, const stvtest::Partition& part) {
    uint8_t* boot = image.data() + part.start * 512;
    const uint32_t fat2 = le::get16(boot + 14) + le::get16(boot + 22);
    // Flipping one byte in the first sector of FAT 2 makes it differ from a matching FAT 1
    // whatever the byte was before.
    image[(part.start + fat2) * 512 + 500] ^= 0xFF;
  };
  const drvtest::MadeArchive sectors = Make("raw", raw);
  ASSERT_EQ(Open("raw"), kOk);
  const uint32_t fat2 = le::get16(sectors.partition.data() + 14) + le::get16(sectors.partition.data() + 22);
  const Bytes own = Read(63 + fat2, 1);
  EXPECT_TRUE(std::equal(own.begin(), own.end(), sectors.partition.begin() + fat2 * 512ll));
  // Shows that the patch took effect; with equal copies, the check above would also pass if FAT 1
  // were served in place of FAT 2.
  EXPECT_NE(own, Bytes(sectors.partition.begin() + le::get16(sectors.partition.data() + 14) * 512ll,
                       sectors.partition.begin() + (le::get16(sectors.partition.data() + 14) + 1) * 512ll));
}

TEST_F(ImageHolderTest, ArchivesThatCannotBeServed) {
  drvtest::ArchiveSpec locked = Fat16Spec();
  locked.password = "s3cret";
  Make("locked", locked);
  drvtest::ArchiveSpec split = Fat16Spec();
  split.split = 100000;
  const drvtest::MadeArchive made = Make("split", split);
  // The test damages the last volume and moves the first, so these must be different files.
  ASSERT_GE(made.volumes.size(), 2u);

  EXPECT_EQ(Open("locked"), kErrInvalidParameter);
  EXPECT_EQ(Open("split", 1), kErrInvalidParameter);  // no such item
  EXPECT_EQ(Open("nothing"), kErrNotReady);
  // A damaged end block, then a missing first volume.
  const std::string last = dir_.file(made.volumes.back());
  Bytes b = drvtest::ReadHost(last);
  drvtest::WriteHost(last, Bytes(b.begin(), b.end() - 9));
  EXPECT_EQ(Open("split"), kErrNotReady);
  // With the last volume restored Open succeeds, which ties the failure before it to the 9 bytes
  // cut off, and the one after it to the absent first volume.
  drvtest::WriteHost(last, b);
  ASSERT_EQ(Open("split"), kOk);
  fs::rename(dir_.file(made.volumes[0]), dir_.file("moved.bin"));
  EXPECT_EQ(Open("split"), kErrNotReady);
  // Checked while the failed holder still exists: a failed Open leaves no file open by itself,
  // without waiting for the destructor.
  EXPECT_EQ(r0sim::OpenFiles(), 0u);
  delete holder_;
  // TearDown deletes holder_ again, so it must not keep the old pointer.
  holder_ = nullptr;
  EXPECT_EQ(r0sim::OpenFiles(), 0u);
}

}  // namespace
