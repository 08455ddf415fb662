// fat_inplace_test.cpp --- FAT copies onto the source's own sectors: moves, resizes and conversions on one disk
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "engine/device/device_forwarding.h"
#include "engine/device/device_memory.h"
#include "engine/base/error.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/fat/fat_fixture.h"

using namespace volcore;
using namespace fattest;
using stvtest::FsKind;

namespace {

// Counts the sectors written through it.
class CountingDevice : public ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count, uint32_t& done) override {
    if (op == kTransferWrite) written += count;
    return ForwardingDevice::Transfer(op, startSector, buffer, count, done);
  }
  uint64_t written = 0;
};

// One disk holding the populated volume at `start`.
struct Disk {
  std::unique_ptr<MemoryDevice> memory;
  std::map<std::string, std::string> files;
  uint32_t sectors = 0;  // the source volume's size
};

// A populated volume placed at `start` of a disk; `bigFileBytes` adds one
// file that large, so that the data crowds the volume.
Disk MakeDisk(const stvtest::TempDir& dir, const VolumeSpec& spec, uint32_t start, uint32_t diskSectors,
              uint32_t bigFileBytes = 0) {
  Disk disk;
  std::string path = MakePopulated(dir.path(), spec, &disk.files);
  if (bigFileBytes) {
    std::string big(bigFileBytes, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    std::ofstream(dir.file("big.bin"), std::ios::binary) << big;
    Mtools({"mcopy", "-i", path, dir.file("big.bin"), "::/BIG.BIN"});
    disk.files["BIG.BIN"] = big;
  }
  auto image = Load(path);
  disk.sectors = image->lastSector + 1;
  disk.memory = std::make_unique<MemoryDevice>(diskSectors);
  std::memcpy(disk.memory->sector(start), image->bytes().data(), image->bytes().size());
  return disk;
}

// Names the files that differ instead of printing megabytes of contents.
void ExpectSameFiles(const std::map<std::string, std::string>& actual,
                     const std::map<std::string, std::string>& expected) {
  std::string differ;
  for (const auto& [path, data] : expected) {
    auto it = actual.find(path);
    if (it == actual.end()) differ += " missing:" + path;
    else if (it->second != data) differ += " changed:" + path;
  }
  for (const auto& [path, data] : actual)
    if (!expected.count(path)) differ += " extra:" + path;
  EXPECT_EQ(differ, "");
}

uint8_t KindOf(FsKind kind) { return kind == FsKind::Fat32 ? kFsFat32 : kFsFat16; }

struct InPlaceCase {
  const char* name;
  VolumeSpec source;
  uint32_t sourceStart;
  uint32_t destStart;
  uint32_t destSectors;
  uint8_t destKind;
  uint8_t clusterSize;     // 0: automatic
  const char* expectType;  // fsck.fat -v
  uint32_t expectSpc;
  uint32_t bigFileBytes = 0;
  bool exactLayout = false;  // no alignment pad: with an odd move every cluster moves
};

constexpr uint32_t kCrowded = 6 << 20;  // in a 10 MB volume: too little room beside the data

const InPlaceCase kInPlace[] = {
    // Moves by less than the volume's size, by amounts that are no multiple of the cluster size.
    {"Fat16MoveUp", {"up16", FsKind::Fat16, 20000, 2, 2}, 100, 7101, 20000, kFsFat16, 2, "16 bit", 2},
    {"Fat16MoveUpAndGrowAutomatic", {"upgrow16", FsKind::Fat16, 20000, 1, 2}, 0, 10000, 30000, kFsFat16, 0, "16 bit", 1},
    {"Fat16MoveDown", {"down16", FsKind::Fat16, 20000, 2, 2}, 9000, 2003, 20000, kFsFat16, 2, "16 bit", 2},
    {"Fat12MoveUpOneSector", {"up12", FsKind::Fat12, 4000, 1, 2}, 63, 64, 4000, kFsFat16, 1, "12 bit", 1},
    {"Fat32MoveUpAndGrow", {"up32", FsKind::Fat32, 70000, 1, 2}, 63, 3063, 72000, kFsFat32, 1, "32 bit", 1},
    {"Fat32MoveDown", {"down32", FsKind::Fat32, 70000, 1, 2}, 5000, 1000, 70000, kFsFat32, 1, "32 bit", 1},
    // Resizes that keep the start.
    {"Fat16ShrinkTo06", {"s16", FsKind::Fat16, 20000, 2, 2}, 63, 63, 12000, kFsFat16, 2, "16 bit", 2},
    {"Fat16GrowTo2x", {"g16", FsKind::Fat16, 20000, 2, 2}, 63, 63, 40000, kFsFat16, 2, "16 bit", 2},
    {"Fat16ShrinkMovingUp", {"sm16", FsKind::Fat16, 20000, 1, 2}, 63, 4063, 14000, kFsFat16, 1, "16 bit", 1},
    // Conversions.
    {"Fat16ToFat32", {"c1632", FsKind::Fat16, 20000, 1, 2}, 63, 63, 70000, kFsFat32, 1, "32 bit", 1},
    {"Fat32ToFat16", {"c3216", FsKind::Fat32, 70000, 1, 2}, 63, 63, 40000, kFsFat16, 1, "16 bit", 1},
    {"Fat32ToFat16MovingUp", {"c3216u", FsKind::Fat32, 70000, 1, 1}, 63, 20063, 40000, kFsFat16, 1, "16 bit", 1},
    // Cluster size changes.
    {"SplitClusters", {"split", FsKind::Fat16, 40000, 8, 2}, 63, 63, 40000, kFsFat16, 2, "16 bit", 2},
    {"MergeClusters", {"merge", FsKind::Fat16, 40000, 1, 2}, 63, 63, 40000, kFsFat16, 4, "16 bit", 4},
    {"MergeMovingDown", {"mergedn", FsKind::Fat16, 40000, 1, 2}, 3000, 1500, 40000, kFsFat16, 4, "16 bit", 4},
    // Crowded volumes: clusters are written over source data already read,
    // wrapping round to the start of the new volume.
    {"CrowdedMoveUp", {"cup", FsKind::Fat16, 20000, 2, 2}, 63, 2064, 20000, kFsFat16, 2, "16 bit", 2, kCrowded, true},
    {"CrowdedMoveDown", {"cdn", FsKind::Fat16, 20000, 2, 2}, 3000, 999, 20000, kFsFat16, 2, "16 bit", 2, kCrowded, true},
    {"CrowdedShrinkMovingUp", {"csu", FsKind::Fat16, 20000, 2, 2}, 63, 1064, 17000, kFsFat16, 2, "16 bit", 2, kCrowded,
     true},
    {"CrowdedMoveUpKeepingClusters", {"ckeep", FsKind::Fat16, 20000, 2, 2}, 63, 2064, 20000, kFsFat16, 2, "16 bit", 2,
     kCrowded},
    {"CrowdedMerge", {"cmerge", FsKind::Fat16, 20000, 1, 2}, 63, 63, 20000, kFsFat16, 4, "16 bit", 4, kCrowded},
    {"CrowdedSplitMovingDown", {"csplit", FsKind::Fat16, 20000, 4, 2}, 2000, 1001, 20000, kFsFat16, 1, "16 bit", 1,
     kCrowded, true},
};

class FatInPlace : public testing::TestWithParam<InPlaceCase> {};

TEST_P(FatInPlace, CopyIsCleanAndHoldsEveryFile) {
  const InPlaceCase& c = GetParam();
  stvtest::TempDir dir;
  uint32_t diskSectors = std::max(c.sourceStart + c.source.sectors, c.destStart + c.destSectors) + 64;
  Disk disk = MakeDisk(dir, c.source, c.sourceStart, diskSectors, c.bigFileBytes);
  PartitionInformation source = Record(disk.memory.get(), c.sourceStart, disk.sectors, KindOf(c.source.kind));
  PartitionInformation dest = Record(disk.memory.get(), c.destStart, c.destSectors, 0);
  FormatParameters params;
  InitFormatParams(params);
  params.kind = c.destKind;
  params.clusterSize = c.clusterSize;
  params.exactLayout = c.exactLayout;
  uint8_t modified = 0;
  ASSERT_EQ(CopyVolume(dest, source, params, &modified), nullptr);
  EXPECT_EQ(dest.kind, c.destKind);

  std::string image = dir.file("copy.img");
  Save(*disk.memory, image, uint64_t{c.destStart} * 512, uint64_t{c.destSectors} * 512);
  std::string out;
  EXPECT_TRUE(FsckClean(image, &out)) << out;
  std::string verbose = stvtest::run({"fsck.fat", "-n", "-v", image}).output();
  EXPECT_NE(verbose.find(c.expectType), std::string::npos) << verbose;
  EXPECT_NE(verbose.find(std::to_string(c.expectSpc * 512) + " bytes per cluster"), std::string::npos) << verbose;
  EXPECT_EQ(le::get32(disk.memory->sector(c.destStart) + 28), c.destStart);
  ExpectSameFiles(ReadTree(image, dir.file("tree")), disk.files);
  EXPECT_EQ(stvtest::run_checked({"fatlabel", image}).out.substr(0, 8), "ORIGINAL");

  auto again = Load(image);
  PartitionInformation rec = Record(again.get(), 0, c.destSectors, c.destKind);
  EXPECT_EQ(CheckVolumeStrict(rec), nullptr) << ErrorText(rec.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatInPlace, testing::ValuesIn(kInPlace),
                         [](const auto& info) { return std::string(info.param.name); });

// Shrinking in place keeps the clusters that still fit where they are: the
// copy writes the new system area and the few clusters it must move, not the
// whole volume's data.
TEST(FatInPlaceCopy, ShrinkLeavesClustersThatFitInPlace) {
  stvtest::TempDir dir;
  Disk disk = MakeDisk(dir, {"keep", FsKind::Fat16, 20000, 4, 2}, 0, 20000);
  CountingDevice counting(*disk.memory);
  PartitionInformation source = Record(&counting, 0, disk.sectors, kFsFat16);
  PartitionInformation dest = Record(&counting, 0, 16000, 0);
  FormatParameters params;
  InitFormatParams(params);
  params.kind = kFsFat16;
  params.clusterSize = 4;
  uint8_t modified = 0;
  ASSERT_EQ(CopyVolume(dest, source, params, &modified), nullptr);
  uint64_t dataSectors = 0;
  for (const auto& [path, data] : disk.files) dataSectors += (data.size() + 511) / 512;
  uint64_t systemArea = ReadGeometry(disk.memory->bytes()).firstData;
  EXPECT_LT(counting.written, systemArea + dataSectors / 2) << "data sectors " << dataSectors;

  std::string image = dir.file("keep.img");
  Save(*disk.memory, image, 0, 16000 * 512);
  std::string out;
  EXPECT_TRUE(FsckClean(image, &out)) << out;
  ExpectSameFiles(ReadTree(image, dir.file("tree")), disk.files);
}

struct BadClusterCase {
  const char* name;
  bool firstFree;  // the source's first free cluster is marked bad, else its last
  const ErrorEntry* expect;
};

const BadClusterCase kBadClusters[] = {
    // Under the new cluster area: the new volume keeps it out of use.
    {"UnderNewClustersStaysBad", false, nullptr},
    // Under the larger tables of the grown volume: nothing can keep it out of the way.
    {"UnderNewTablesIsFormatImpossible", true, &ErrFormatImpossible},
};

class FatInPlaceBadCluster : public testing::TestWithParam<BadClusterCase> {};

TEST_P(FatInPlaceBadCluster, GrowInPlace) {
  const BadClusterCase& c = GetParam();
  stvtest::TempDir dir;
  std::string path = dir.file("bad.img");
  stvtest::make_image(path, 20000 * 512);
  stvtest::run_checked({"mkfs.fat", "-F", "16", "-s", "2", "-r", "112", path});
  std::ofstream(dir.file("f"), std::ios::binary) << std::string(3000, 'q');
  Mtools({"mcopy", "-i", path, dir.file("f"), "::/FILE.BIN"});
  auto image = Load(path);
  Geometry g = ReadGeometry(image->bytes());
  uint32_t bad = 0;
  for (uint32_t n = 2; n < g.clusters + 2; ++n)
    if (FatEntry(image->bytes(), g, 0, n) == 0 && (!bad || !c.firstFree)) bad = n;
  for (uint32_t fat = 0; fat < g.fats; ++fat) SetFatEntry(image->bytes(), g, fat, bad, 0xFFF7);
  MemoryDevice disk(40000);
  std::memcpy(disk.bytes().data(), image->bytes().data(), image->bytes().size());
  std::vector<uint8_t> before = disk.bytes();
  const uint64_t badSector = g.firstData + uint64_t{bad - 2} * g.spc;

  PartitionInformation source = Record(&disk, 0, 20000, kFsFat16);
  PartitionInformation dest = Record(&disk, 0, 40000, 0);
  FormatParameters params;
  InitFormatParams(params);
  params.kind = kFsFat16;
  params.clusterSize = 2;
  uint8_t modified = 0;
  ASSERT_EQ(CopyVolume(dest, source, params, &modified), c.expect);
  if (c.expect) {
    EXPECT_EQ(modified, 0);
    EXPECT_TRUE(disk.bytes() == before);
    return;
  }
  std::string copy = dir.file("copy.img");
  Save(disk, copy);
  std::string out;
  EXPECT_TRUE(FsckClean(copy, &out)) << out;
  ExpectSameFiles(ReadTree(copy, dir.file("tree")), {{"FILE.BIN", std::string(3000, 'q')}});
  // Every new cluster over the bad sectors is marked bad.
  Geometry ng = ReadGeometry(disk.bytes());
  ASSERT_GE(badSector, ng.firstData);
  for (uint64_t sector = badSector; sector < badSector + g.spc; ++sector)
    EXPECT_EQ(FatEntry(disk.bytes(), ng, 0, static_cast<uint32_t>((sector - ng.firstData) / ng.spc) + 2), 0xFFF7u);
  EXPECT_EQ(dest.badBlocks, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatInPlaceBadCluster, testing::ValuesIn(kBadClusters),
                         [](const auto& info) { return std::string(info.param.name); });

// A relabel whose root directory has no room for the label entry runs as a
// copy onto the volume's own place with a larger root.
struct FullRootCase {
  const char* name;
  std::vector<std::string> mkfs;
  uint32_t sectors;
  uint8_t kind;
};

const FullRootCase kFullRoots[] = {
    // A fixed root of 16 entries, all in use.
    {"Fat12FixedRoot", {"mkfs.fat", "-F", "12", "-r", "16"}, 4000, kFsFat16},
    // A root chain of one 1-sector cluster, all 16 entries in use.
    {"Fat32RootChain", {"mkfs.fat", "-F", "32", "-s", "1"}, 70000, kFsFat32},
};

class FatInPlaceFullRoot : public testing::TestWithParam<FullRootCase> {};

TEST_P(FatInPlaceFullRoot, GrowsToTakeTheLabel) {
  const FullRootCase& c = GetParam();
  stvtest::TempDir dir;
  std::string image = dir.file("full.img");
  stvtest::make_image(image, uint64_t{c.sectors} * 512);
  std::vector<std::string> mkfs = c.mkfs;
  mkfs.push_back(image);
  stvtest::run_checked(mkfs);
  std::ofstream(dir.file("f")) << "x";
  std::map<std::string, std::string> files;
  for (int i = 0; i < 16; ++i) {
    Mtools({"mcopy", "-i", image, dir.file("f"), "::/F" + std::to_string(i) + ".TXT"});
    files["F" + std::to_string(i) + ".TXT"] = "x";
  }
  auto dev = Load(image);
  PartitionInformation rec = Record(dev.get(), 0, dev->lastSector + 1, c.kind);
  FormatParameters params;
  InitFormatParams(params);
  params.setLabel = 1;
  std::memcpy(params.label, "NEWLABEL", 8);
  uint8_t modified = 0;
  ASSERT_EQ(SetVolumeLabelOp(rec, params, &modified), nullptr);

  Save(*dev, image);
  std::string out;
  EXPECT_TRUE(FsckClean(image, &out)) << out;
  EXPECT_EQ(stvtest::run_checked({"fatlabel", image}).out.substr(0, 8), "NEWLABEL");
  ExpectSameFiles(ReadTree(image, dir.file("tree")), files);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatInPlaceFullRoot, testing::ValuesIn(kFullRoots),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets the cancel byte at the copy's first write, as a user would mid-way.
class CancelOnWriteDevice : public ForwardingDevice {
 public:
  CancelOnWriteDevice(simpledisk& target, CancelByte& cancel) : ForwardingDevice(target), cancel_(cancel) {}
  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count, uint32_t& done) override {
    if (op == kTransferWrite) cancel_.store(1);
    return ForwardingDevice::Transfer(op, startSector, buffer, count, done);
  }

 private:
  CancelByte& cancel_;
};

struct CancelCase {
  const char* name;
  uint32_t destStart;
  const ErrorEntry* expect;
};

const CancelCase kCancels[] = {
    // Over its own sectors a move cannot stop half-way: it runs to the end.
    {"OverlappingMoveRunsToTheEnd", 5001, nullptr},
    // Beside the source it stops, and the source is as it was.
    {"SeparatePlaceStops", 20000, &ErrCanceled},
};

class FatInPlaceCancel : public testing::TestWithParam<CancelCase> {};

TEST_P(FatInPlaceCancel, FollowsTheOverlap) {
  const CancelCase& c = GetParam();
  stvtest::TempDir dir;
  Disk disk = MakeDisk(dir, {"cancel", FsKind::Fat16, 20000, 2, 2}, 0, c.destStart + 20000);
  std::vector<uint8_t> before(disk.memory->bytes().begin(), disk.memory->bytes().begin() + 20000 * 512);
  CancelByte cancel{0};
  CancelOnWriteDevice device(*disk.memory, cancel);
  PartitionInformation source = Record(&device, 0, 20000, kFsFat16);
  source.cancelFlag = &cancel;
  PartitionInformation dest = Record(&device, c.destStart, 20000, 0);
  dest.cancelFlag = &cancel;
  FormatParameters params;
  InitFormatParams(params);
  params.kind = kFsFat16;
  params.clusterSize = 2;
  uint8_t modified = 0;
  ASSERT_EQ(CopyVolume(dest, source, params, &modified), c.expect);
  EXPECT_EQ(cancel.load(), 1);
  if (c.expect) {
    EXPECT_TRUE(std::equal(before.begin(), before.end(), disk.memory->bytes().begin()));
    return;
  }
  std::string image = dir.file("moved.img");
  Save(*disk.memory, image, uint64_t{c.destStart} * 512, 20000 * 512);
  std::string out;
  EXPECT_TRUE(FsckClean(image, &out)) << out;
  ExpectSameFiles(ReadTree(image, dir.file("tree")), disk.files);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatInPlaceCancel, testing::ValuesIn(kCancels),
                         [](const auto& info) { return std::string(info.param.name); });

// Fails reads of one sector, from the first write on when `afterWrite` is set
// (so that the check before the copy passes).
class BadSectorDevice : public ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count, uint32_t& done) override {
    if (op == kTransferWrite) wrote = true;
    if (op == kTransferRead && (wrote || !afterWrite) && startSector <= bad && bad - startSector < count) {
      done = 0;
      return false;
    }
    return ForwardingDevice::Transfer(op, startSector, buffer, count, done);
  }
  uint32_t bad = 0;
  bool afterWrite = false;
  bool wrote = false;
};

struct ReadErrorCase {
  const char* name;
  uint32_t bigFileBytes;  // more than one batch of data makes the move write before it reads everything
  uint32_t destStart;
  bool afterWrite;
  uint8_t expectModified;
};

const ReadErrorCase kReadErrors[] = {
    // Room enough beside the source's data: everything is read before the
    // first write, and the source is left as it was.
    {"RoomBesideSourceLeavesItIntact", 0, 5001, false, 0},
    // Too little room: the move overwrites data it has read, then fails.
    {"TightMoveReportsPartitionChanged", kCrowded, 2001, true, 1},
};

class FatInPlaceReadError : public testing::TestWithParam<ReadErrorCase> {};

TEST_P(FatInPlaceReadError, IsReportedAsFailure) {
  const ReadErrorCase& c = GetParam();
  stvtest::TempDir dir;
  Disk disk = MakeDisk(dir, {"fail", FsKind::Fat16, 20000, 2, 2}, 0, c.destStart + 20000, c.bigFileBytes);
  MemoryDevice& memory = *disk.memory;
  const std::map<std::string, std::string>& files = disk.files;
  Geometry g = ReadGeometry(memory.bytes());
  uint32_t last = 0;  // the source's last used cluster: read late in the copy
  for (uint32_t n = 2; n < g.clusters + 2; ++n)
    if (FatEntry(memory.bytes(), g, 0, n) != 0) last = n;
  BadSectorDevice device(memory);
  device.bad = g.firstData + (last - 2) * g.spc;
  device.afterWrite = c.afterWrite;

  PartitionInformation source = Record(&device, 0, 20000, kFsFat16);
  PartitionInformation dest = Record(&device, c.destStart, 20000, 0);
  FormatParameters params;
  InitFormatParams(params);
  params.kind = kFsFat16;
  params.clusterSize = 2;
  // No alignment pad and an odd move: no cluster can stay in place, all data moves.
  params.exactLayout = 1;
  uint8_t modified = 0;
  EXPECT_EQ(CopyVolume(dest, source, params, &modified), &ErrRead);
  EXPECT_EQ(modified, c.expectModified);
  if (c.expectModified) return;
  std::string left = dir.file("left.img");
  Save(memory, left, 0, 20000 * 512);
  std::string out;
  EXPECT_TRUE(FsckClean(left, &out)) << out;
  ExpectSameFiles(ReadTree(left, dir.file("tree")), files);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatInPlaceReadError, testing::ValuesIn(kReadErrors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
