// Damaged FAT, NTFS and ReiserFS volumes imaged with command 77: the damage is
// reported, the partition is stored sector by sector, and the archive restores
// it byte for byte. The damage is written into real mkfs.fat, mkntfs and
// mkreiserfs volumes; a ReiserFS volume the kernel's driver left by a crash
// comes from a stored fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "backup/archive/reader.h"
#include "engine/session/command_extensions.h"
#include "engine/device/device_memory.h"
#include "engine/base/error.h"
#include "engine/base/hooks.h"
#include "engine/exec/image_exec.h"
#include "engine/command/session.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/fat/fat_fixture.h"
#include "tests/session/archive_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/item_restore.h"
#include "tests/support/stored_fixture.h"
#include "tests/support/temp_dir.h"

using namespace volcore;

namespace {

using Bytes = std::vector<uint8_t>;
// 8 MiB. The count also has to stay small enough for FAT's 16-bit total sector field, which one
// case sets to this value plus 64, 16448.
constexpr uint64_t kPartitionSectors = 16384;
// Room for the partition table before the partition and a little after it.
uint64_t DiskBytes(uint64_t partitionSectors) { return partitionSectors * 512 + (4 << 20); }

// ---- FAT: a FAT16 volume of 1 KiB clusters with three small files in the root.

// Root directory entry of an 8.3 name ("A       TXT").
uint8_t* RootEntry(Bytes& b, const fattest::Geometry& g, const char* name) {
  // The root directory of a FAT16 volume lies directly before the first data sector. A 512-byte
  // sector holds 16 entries of 32 bytes, so 32 root sectors would give 512 entries to search.
  uint8_t* root = b.data() + size_t{g.firstData - g.rootSectors} * 512;
  for (uint32_t i = 0; i < g.rootSectors * 16; ++i)
    if (std::memcmp(root + i * 32, name, 11) == 0) return root + i * 32;
  throw std::runtime_error(std::string("no root entry ") + name);
}
uint32_t FirstCluster(Bytes& b, const fattest::Geometry& g, const char* name) {
  // Offset 26 of a directory entry is the 16-bit start cluster, which is the whole number on
  // FAT16.
  return le::get16(RootEntry(b, g, name) + 26);
}
// Writes the link into each FAT copy, so the copies still agree and the chain itself is the only
// damage. The case for differing copies calls SetFatEntry directly instead.
void Link(Bytes& b, const fattest::Geometry& g, uint32_t cluster, uint32_t value) {
  for (uint32_t f = 0; f < g.fats; ++f) fattest::SetFatEntry(b, g, f, cluster, value);
}
// Names as the directory stores them: eight and three characters, padded with spaces, without the
// dot. 5000 bytes need five 1 KiB clusters, since four hold only 4096.
constexpr const char* kA = "A       TXT";  // five clusters
constexpr const char* kB = "B       TXT";  // five clusters
constexpr const char* kC = "C       TXT";  // one cluster

// ---- NTFS: 4 KiB clusters, 1 KiB records, an unfragmented MFT.

uint8_t* MftRecord(Bytes& b, uint32_t n) {
  // Offset 0x30 of the boot sector is the MFT's first cluster. A cluster is 8 sectors and a record
  // 2, so with the MFT at cluster 4, record 16 starts at sector 32 + 32 = 64, byte 32768. Other
  // cluster or record sizes would need other factors.
  return b.data() + (le::get64(b.data() + 0x30) * 8 + 2 * n) * 512;
}
// The record whose file name is `name` (ASCII), searched among the first user records.
uint8_t* RecordNamed(Bytes& b, const std::string& name) {
  std::string wide;
  // NTFS keeps names in UTF-16LE, so an ASCII character is followed by a zero byte.
  for (char c : name) wide += {c, '\0'};
  for (uint32_t n = 16; n < 128; ++n) {
    uint8_t* r = MftRecord(b, n);
    if (std::memcmp(r, "FILE", 4) != 0) continue;
    // This finds the name anywhere in the record, so it also matches the tail of a longer name;
    // the names given to the test volume must not end in one another.
    if (std::search(r, r + 1024, wide.begin(), wide.end()) != r + 1024) return r;
  }
  throw std::runtime_error("no record named " + name);
}
// The first attribute of `type` in a record.
uint8_t* Attribute(uint8_t* record, uint32_t type) {
  // Offset 0x14 holds the place of the first attribute. Each attribute begins with its type and
  // its length, and the length leads to the next one. The walk ends at the 0xFFFFFFFF marker or
  // when no 8-byte head fits in the 1024-byte record.
  for (uint32_t at = le::get16(record + 0x14); at + 8 <= 1024;) {
    uint8_t* a = record + at;
    const uint32_t t = le::get32(a);
    if (t == 0xFFFFFFFF) break;
    if (t == type) return a;
    at += le::get32(a + 4);
  }
  throw std::runtime_error("no attribute");
}

// ---- ReiserFS: 4 KiB blocks and the standard journal, as the kernel's driver
// wrote them: 64 MiB partitions.

constexpr uint64_t kReiserSectors = 131072;
uint8_t* ReiserBlock(Bytes& b, uint32_t block) { return b.data() + size_t{block} * 4096; }
// The superblock lies 64 KiB into the partition, and its field at offset 8 is the block number of
// the tree's root.
uint8_t* ReiserRoot(Bytes& b) { return ReiserBlock(b, le::get32(b.data() + 65536 + 8)); }

// One kind of damage and the report expected for it. partitionSectors comes last so that entries
// can leave it out and get the default; the ReiserFS ones set it to match the size of the stored
// crashed volume.
struct Damage {
  const char* name;
  stvtest::FsKind kind;
  const ErrorEntry* reported;  // the report command 77 gives
  std::function<void(Bytes&)> apply;  // on the partition's bytes
  uint64_t partitionSectors = kPartitionSectors;
};

// gtest finds this by its name and prints the case by it; otherwise a failure would dump the
// struct's raw bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

fattest::Geometry FatOf(const Bytes& b) { return fattest::ReadGeometry(b); }

// The list is built on the first call and shared afterwards. An entry's name becomes part of a
// test name, so it must be unique and hold only letters, digits and underscores.
const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      // Found by the scan when the session starts.
      {"FatCrossLinkedChain", stvtest::FsKind::Fat16, &ErrClusterChain,
       [](Bytes& b) {
         auto g = FatOf(b);
         // With A in clusters 2 to 6 and B in 7 to 11, entry 2 now points to 8, and A's chain
         // reads 2, 8, 9, 10, 11. That is still five clusters, right for A's size, so the sharing
         // with B is what gives it away.
         Link(b, g, FirstCluster(b, g, kA), FirstCluster(b, g, kB) + 1);
       }},
      {"FatChainLoop", stvtest::FsKind::Fat16, &ErrDirectoryCorrupted,
       [](Bytes& b) {
         auto g = FatOf(b);
         const uint32_t a = FirstCluster(b, g, kA);
         // A's second cluster points back to its first, so a chain starting at 2 reads 2, 3, 2, 3
         // without an end.
         Link(b, g, a + 1, a);
       }},
      {"FatLinkPastLastCluster", stvtest::FsKind::Fat16, &ErrFatCorrupted,
       [](Bytes& b) {
         auto g = FatOf(b);
         // Data clusters are numbered from 2 to clusters + 1, which makes clusters + 2 the first
         // number that does not exist.
         Link(b, g, FirstCluster(b, g, kA), g.clusters + 2);
       }},
      {"FatEntryAtFreeCluster", stvtest::FsKind::Fat16, &ErrDirectoryCorrupted,
       [](Bytes& b) {
         auto g = FatOf(b);
         // Cluster number g.clusters is valid but lies almost at the end of the volume, where the
         // three small files do not reach, so its FAT entry is free.
         le::put16(RootEntry(b, g, kC) + 26, static_cast<uint16_t>(g.clusters));
       }},
      {"FatBadClusterInFile", stvtest::FsKind::Fat16, &ErrClusterChain,
       [](Bytes& b) {
         auto g = FatOf(b);
         // 0xFFF7 is FAT16's mark for a bad cluster. Here it stands in the entry of A's second
         // cluster, in the middle of a chain that a file uses.
         Link(b, g, FirstCluster(b, g, kA) + 1, 0xFFF7);
       }},
      {"FatClustersBeyondPartition", stvtest::FsKind::Fat16, &ErrInvalidPartitionSize,
       [](Bytes& b) { le::put16(b.data() + 0x13, kPartitionSectors + 64); }},
      {"NtfsBadFixupInMftRecord0", stvtest::FsKind::Ntfs, &ErrFileRecord,
       [](Bytes& b) { MftRecord(b, 0)[1022] ^= 0xFF; }},
      {"NtfsTotalSectorsBeyondPartition", stvtest::FsKind::Ntfs, &ErrInvalidPartitionSize,
       [](Bytes& b) { le::put64(b.data() + 0x28, kPartitionSectors + 8); }},
      // Found only by the full check before imaging.
      {"FatSecondCopyDiffers", stvtest::FsKind::Fat16, &ErrDifferentFats,
       [](Bytes& b) {
         auto g = FatOf(b);
         // Only copy 1, the second, is changed: it calls A's first cluster free while copy 0 still
         // holds the intact chain.
         fattest::SetFatEntry(b, g, 1, FirstCluster(b, g, kA), 0);
       }},
      {"FatChainNobodyNames", stvtest::FsKind::Fat16, &ErrLostClusters,
       [](Bytes& b) {
         auto g = FatOf(b);
         // 0xFFFF ends a chain, so this makes a chain of one cluster that no directory entry
         // names. Both copies get it; otherwise the difference between them would be damage of its
         // own.
         Link(b, g, g.clusters, 0xFFFF);
       }},
      {"ReiserItemHeadVersion", stvtest::FsKind::Reiserfs, &ErrNode,
       [](Bytes& b) {
         uint8_t* root = ReiserRoot(b);
         // A failed ASSERT leaves only this lambda. SetUp carries on and writes the bytes back,
         // but gtest does not run the test body after a fatal failure in SetUp.
         ASSERT_EQ(le::get16(root), 1) << "the root of a fresh volume is a leaf";
         // A leaf starts with a 24-byte block head, followed by item heads of 24 bytes whose last
         // two bytes are the version. 24 + 24 + 22 is therefore the version of the second item;
         // 5000 is no version ReiserFS knows.
         le::put16(root + 24 + 24 + 22, 5000);
       },
       kReiserSectors},
      {"ReiserJournalNotReplayed", stvtest::FsKind::Reiserfs, &ErrJournal,
       [](Bytes& b) {
         stvtest::TempDir dir;
         const std::string crashed = stvtest::read_bytes(
             stvtest::stored_fixture("tests/reiserfs/fixtures/crashed-first-mount.img.xz", dir.path()), 0,
             b.size());
         // The copy below writes as many bytes as were read, so the sizes must agree before it
         // runs.
         ASSERT_EQ(crashed.size(), b.size());
         std::copy(crashed.begin(), crashed.end(), b.begin());
       },
       kReiserSectors},
      {"NtfsRunlistPastTheVolume", stvtest::FsKind::Ntfs, &ErrRunlist,
       [](Bytes& b) {
         uint8_t* data = Attribute(RecordNamed(b, "a.bin"), 0x80);
         // The 40000 bytes of a.bin cannot fit in a 1 KiB record, so the data has to lie in
         // clusters outside it. Only such an attribute has a run list to damage.
         ASSERT_EQ(data[8], 1) << "a.bin's data is not resident";
         uint8_t* runs = data + le::get16(data + 0x20);
         // The first run's start cluster, whatever its width, far past the end.
         const int lengthBytes = runs[0] & 0xF, offsetBytes = runs[0] >> 4;
         // The low half of a run's first byte is the width of its length, the high half the width
         // of its start. With 0x21, runs[2] becomes 0xFF and runs[3] 0x3F: cluster 0x3FFF, or
         // 16383, on a volume of 2048 clusters. The top byte is 0x3F because the start is signed,
         // and 0xFF there would make it negative.
         for (int i = 0; i < offsetBytes - 1; ++i) runs[1 + lengthBytes + i] = 0xFF;
         runs[lengthBytes + offsetBytes] = 0x3F;
       }},
  };
  return damages;
}

class DamagedImage : public testing::TestWithParam<Damage> {
 protected:
  // Makes a sound volume with the real tools, lifts the partition into memory, damages it there
  // and writes it back, so each case starts from a fresh volume and the helpers above can work on
  // plain bytes.
  void SetUp() override {
    const Damage& d = GetParam();
    stvtest::FsSpec fs{.kind = d.kind};
    if (d.kind == stvtest::FsKind::Ntfs) {
      // MftRecord counts on 8 sectors per cluster, so this size must not change alone.
      fs.cluster_size = 4096;
      fs.files = {stvtest::File("a.bin", std::string(40000, 'a')), stvtest::File("b.txt", "bee")};
    } else if (d.kind == stvtest::FsKind::Reiserfs) {
      fs.cluster_size = 4096;
    } else {
      // Clusters of 1 KiB give A and B the five clusters that the chain cases rely on.
      fs.cluster_size = 1024;
      fs.files = {stvtest::File("A.TXT", std::string(5000, 'a')), stvtest::File("B.TXT", std::string(5000, 'b')),
                  stvtest::File("C.TXT", "c")};
    }
    disk_ = stvtest::make_disk(dir_.file("src.img"), DiskBytes(d.partitionSectors),
                               {{.size = d.partitionSectors, .fs = fs}});
    const stvtest::Partition& p = disk_.partition(1);
    const std::string raw = stvtest::read_bytes(disk_.path, p.start * 512, p.size * 512);
    Bytes b(raw.begin(), raw.end());
    d.apply(b);
    stvtest::write_bytes(disk_.path, p.start * 512, std::string(b.begin(), b.end()));
  }

  stvtest::TempDir dir_;
  stvtest::DiskImage disk_;
};

TEST_P(DamagedImage, IsReportedAndRestoresByteForByte) {
  const stvtest::Partition& p = disk_.partition(1);
  const std::string prefix = dir_.file("damaged");
  const std::string before = stvtest::read_bytes(disk_.path, 0, DiskBytes(GetParam().partitionSectors));
  {
    sessiontest::Session session({disk_.path});
    registerImageExecution();
    ASSERT_EQ(sessiontest::selectPartition(1), 0u);
    engineCommand(81, 1);
    // Some damage is already found when the session starts. Clearing the reports here makes the
    // count below cover command 77 alone.
    sessiontest::resetReports();
    engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(prefix, 0)));
    // The damage shows up as a report, not as a failed command: imaging goes on and ends with
    // status 0.
    EXPECT_EQ(sessiontest::status(), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    ASSERT_EQ(sessiontest::reports().size(), 1u) << "the damage is not reported";
    EXPECT_NE(sessiontest::reports()[0].object, 0u) << "the report names the partition";
    EXPECT_EQ(sessiontest::reports()[0].code, GetParam().reported->code)
        << "expected " << GetParam().reported->text;
    // The command extensions are shared between tests, so they are put back to their defaults for
    // the next one.
    commandExtensions() = CommandExtensions{};
  }
  EXPECT_TRUE(stvtest::read_bytes(disk_.path, 0, before.size()) == before) << "imaging wrote to the disk";

  std::unique_ptr<BackupImageReaderImp> reader(sessiontest::openArchive(prefix));
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->GetItemCount(), 2u);
  PartitionInformation stored;
  RestoreOptions options;
  ASSERT_EQ(reader->GetItemInfo(1, stored, options), nullptr);
  EXPECT_EQ(options.sectorMode, 1);
  // The size must come from the partition, not from the damaged boot sector:
  // FatClustersBeyondPartition claims 16448 sectors there, but 16384 are stored.
  EXPECT_EQ(stored.fsSectors, p.size) << "the record says what was stored";

  // An empty disk in memory of the same size as the source: 16384 + 8192 = 24576 sectors, or
  // 139264 for the ReiserFS cases.
  MemoryDevice target(static_cast<uint32_t>(DiskBytes(GetParam().partitionSectors) / 512));
  ASSERT_EQ(ErrorText(stvtest::restore_item_as_stored(*reader, 1, target, p)), std::string("No error"));
  // The source is read with its damage in place; the restore must bring the damage back too, not a
  // repaired volume.
  const std::string read = stvtest::read_bytes(disk_.path, p.start * 512, p.size * 512);
  Bytes source(read.begin(), read.end());
  Bytes restored(target.bytes().begin() + p.start * 512, target.bytes().begin() + (p.start + p.size) * 512);
  // The restore fits the boot sector (and NTFS's copy at the end) to the
  // destination's geometry: sectors per track and heads.
  for (uint64_t boot : {uint64_t{0}, p.size - 1})
    for (Bytes* b : {&source, &restored}) std::fill_n(b->begin() + boot * 512 + 0x18, 4, 0);
  // Both buffers hold p.size sectors, as this form of std::mismatch needs: it does not check the
  // end of the second range.
  const auto differ = std::mismatch(source.begin(), source.end(), restored.begin());
  EXPECT_EQ(differ.first, source.end()) << "the restore differs from sector "
                                        << (differ.first - source.begin()) / 512 << " on";
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedImage, testing::ValuesIn(Damages()),
                         [](const auto& info) { return std::string(info.param.name); });

// A whole disk (command 78) behind a ReiserFS volume left by a crash, beside
// a sound FAT volume: only the crashed one is reported and stored sector by
// sector; the disk restores byte for byte.
TEST(DamagedDisk, CrashedReiserFSBesideASoundVolume) {
  stvtest::TempDir dir;
  // Both partitions share a single 4 MiB allowance: 147456 sectors and 8192 more, 155648 in all.
  const uint64_t diskBytes = DiskBytes(kReiserSectors + kPartitionSectors);
  stvtest::DiskImage disk = stvtest::make_disk(
      dir.file("src.img"), diskBytes,
      {{.size = kReiserSectors, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Reiserfs, .cluster_size = 4096}},
       {.size = kPartitionSectors,
        .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .files = {stvtest::File("A.TXT", "sound")}}}});
  const stvtest::Partition& crashed = disk.partition(1);
  // The stored volume replaces the fresh one completely; formatting served to give the partition
  // its entry and size.
  stvtest::write_bytes(disk.path, crashed.start * 512,
                       stvtest::read_bytes(stvtest::stored_fixture(
                                               "tests/reiserfs/fixtures/crashed-first-mount.img.xz", dir.path()),
                                           0, crashed.size * 512));
  const std::string before = stvtest::read_bytes(disk.path, 0, diskBytes);
  const std::string prefix = dir.file("disk");
  {
    sessiontest::Session session({disk.path});
    registerImageExecution();
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(78, 1);
    sessiontest::resetReports();
    engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(prefix, 0)));
    EXPECT_EQ(sessiontest::status(), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    // A second report would mean that the sound FAT volume was taken for damaged as well.
    ASSERT_EQ(sessiontest::reports().size(), 1u) << "only the crashed volume is reported";
    EXPECT_EQ(sessiontest::reports()[0].code, ErrJournal.code);
    commandExtensions() = CommandExtensions{};
  }
  EXPECT_TRUE(stvtest::read_bytes(disk.path, 0, diskBytes) == before) << "imaging wrote to the disk";

  std::unique_ptr<BackupImageReaderImp> reader(sessiontest::openArchive(prefix));
  ASSERT_NE(reader, nullptr);
  // Item 0 is the disk, and items 1 and 2 are its partitions, so an item's number is also its
  // partition's number in the loop below.
  ASSERT_EQ(reader->GetItemCount(), 3u);
  MemoryDevice target(static_cast<uint32_t>(diskBytes / 512));
  // The disk's own item is restored first, and the partitions then go into the same target.
  ASSERT_EQ(reader->RestoreDisk(0, &target, nullptr, nullptr), nullptr);
  for (uint32_t item : {1u, 2u}) {
    SCOPED_TRACE(item);
    PartitionInformation stored;
    RestoreOptions options;
    ASSERT_EQ(reader->GetItemInfo(item, stored, options), nullptr);
    // The crashed volume's neighbour must not be drawn into sector mode: item 1 has it set, item 2
    // does not.
    EXPECT_EQ(options.sectorMode, item == 1 ? 1 : 0);
    ASSERT_EQ(ErrorText(stvtest::restore_item_as_stored(*reader, item, target, disk.partition(static_cast<int>(item)))),
              std::string("No error"));
  }
  const std::string volume(before, crashed.start * 512, crashed.size * 512);
  // The string's char may be signed while the device holds uint8_t: a byte 0xEE would compare as
  // -18 against 238. The cast makes equal bytes equal.
  const auto differ = std::mismatch(volume.begin(), volume.end(), target.bytes().begin() + crashed.start * 512,
                                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  EXPECT_EQ(differ.first, volume.end()) << "the crashed volume differs from byte " << (differ.first - volume.begin());
}

}  // namespace
