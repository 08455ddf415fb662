// fat_processor.cpp --- FATProcessor construction, cluster numbering and small helpers
#include "fat/fat_processor.h"

#include <cstring>
#include <ctime>

#include "engine/base/error.h"
#include "library/bitmap_rank.h"
#include "fat/fat_errors.h"
#include "fat/fat_ondisk.h"
#include "library/endian.h"

namespace volcore {

// Holds the helpers both FAT variants build on: boot sector checks, cluster numbering, chain
// walking, the pending directory list and label and date encoding. BuildUsedRank must run once
// usedClusters is filled, because InternalOf, ClusterOf and the chain limit depend on its results.
FATProcessor::FATProcessor() {
  std::memset(label, ' ', 11);
  std::memset(volumeId + 4, 0, sizeof volumeId - 4);  // FAT keeps a 4-byte serial
}

FATProcessor::~FATProcessor() {
  usedRank.reset();
  groupRank.reset();
  // The list is linked by raw pointers, so nodes left over from an unfinished walk are freed here.
  FreeDirectoryQueue();
}

uint32_t FATProcessor::FATClusterShift() const {
  for (uint32_t shift = 0; shift <= 7; ++shift)
    if (sectorsPerBlock == (1u << shift)) return shift;
  throw Error(fat_errors::kInvalidClusterSize);
}

void FATProcessor::FATBootSystemKind(const uint8_t* code, uint32_t length) {
  static constexpr struct {
    const char* name;
    uint32_t bytes;
    uint8_t kind;
  } kLoaders[] = {{"IO      SYSMSDOS   SYS", 22, 1}, {"NTLDR      ", 11, 2}, {"PTSDOS  SYS", 11, 3}};
  bootSystemKind = 0;
  // Table order decides, not position in the code: an earlier table entry wins even if a later
  // one's name appears first.
  for (const auto& loader : kLoaders) {
    for (uint32_t at = 0; at + loader.bytes <= length; ++at) {
      if (std::memcmp(code + at, loader.name, loader.bytes) == 0) {
        bootSystemKind = loader.kind;
        return;
      }
    }
  }
}

// With clusters 0, 3 and 5 in use, cluster 5 has internal index 2, and ClusterOf(2) leads back to
// 5.
uint32_t FATProcessor::InternalOf(uint32_t cluster) const { return RankBelow(*usedRank, cluster); }

void FATProcessor::ReadCommonBootFields(uint8_t (&bs)[512]) {
  using namespace fatdisk;
  if (sectorSize != 512) throw InvalidFileSystem();
  ReadSectors(0, 1, bs);
  if (le::get16(bs + kBsSignature) != kBootSignature || (bs[0] != 0xE9 && bs[0] != 0xEB))
    throw InvalidFileSystem();
  sectorsPerBlock = bs[kBsSectorsPerCluster];
  try {
    // Called only for its check; the error is turned into InvalidFileSystem so that a foreign
    // sector counts as no FAT volume.
    FATClusterShift();
  } catch (const Error&) {
    throw InvalidFileSystem();
  }
  reservedSectors = le::get16(bs + kBsReservedSectors);
  fatCount = bs[kBsFatCount];
  if (reservedSectors == 0 || fatCount < 1 || fatCount > 127) throw InvalidFileSystem();
}

uint32_t FATProcessor::ClusterOf(uint32_t internal) const { return SelectNth(*usedRank, internal); }

uint32_t FATProcessor::RebuiltEntry(uint32_t c, uint32_t internal, uint32_t endMark,
                                    uint32_t badMark, const ErrorEntry& outOfRange) const {
  int32_t link = LinkOf(internal);
  if (link == kLinkEnd) return endMark;
  if (link < 0) return badMark;
  // A link to the next internal index is usually the next cluster on disk.
  uint32_t target = (static_cast<uint32_t>(link) == internal + 1 && c + 1 < blockCount &&
                     usedClusters.Test(c + 1))
                        ? c + 1
                        : ClusterOf(link);
  if (target >= blockCount) throw Error(outOfRange);
  return target + 2;
}

void FATProcessor::BuildUsedRank() {
  usedRank = std::make_unique<BitmapRankIndex>(usedClusters);
  usedCount = usedClusters.CountSet();
}

uint32_t FATProcessor::ChainLength(uint32_t internal, const ErrorEntry& cycle) const {
  uint32_t clusters = 1;
  // A chain without repeats cannot be longer than usedCount. With 3 used clusters and links 0 to 1
  // to 0, the count reaches 4 and throws.
  for (int32_t link = LinkOf(internal); link >= 0; link = LinkOf(link))
    if (++clusters > usedCount) throw Error(cycle);
  return clusters;
}

void FATProcessor::PushDirectory(uint32_t cluster, int32_t parent) {
  // New entries go to the front, so the directory pushed last is the first in the list.
  directoryQueue = new QueuedDirectory{cluster, parent, directoryQueue};
}

void FATProcessor::FreeDirectoryQueue() {
  while (directoryQueue) {
    QueuedDirectory* next = directoryQueue->next;
    delete directoryQueue;
    directoryQueue = next;
  }
}

void FATProcessor::SetLabelChars(const uint8_t* text) {
  for (int i = 0; i < 11; ++i) {
    uint8_t c = text[i];
    if (c == 0) c = ' ';
    else if (i == 0 && c == fatdisk::kEntryDeleted) c = 'x';
    label[i] = c;
  }
}

void FATProcessor::BootSectorLabel(uint8_t* out) const {
  bool blank = std::memcmp(label, "           ", 11) == 0;
  std::memcpy(out, blank ? "NO NAME    " : reinterpret_cast<const char*>(label), 11);
}

void FATProcessor::FATDateTime(uint16_t& date, uint16_t& time) {
  std::time_t t = GetCreationTime();
  std::tm local = *std::localtime(&t);
  int year = local.tm_year + 1900;
  if (year < 1980) year = 1980;
  // Packs the year since 1980 above 9 bits, the month above 5 and the day below: 15 March 2024
  // gives 44 x 512 + 3 x 32 + 15 = 22639.
  date = static_cast<uint16_t>((year - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
  // Seconds are stored in steps of two, so 13:45:31 is recorded as 13:45:30.
  time = static_cast<uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
}

uint32_t FATProcessor::MaxClustersOfKind(uint8_t kind) {
  return kind == kFsFat32 ? fatdisk::kFat32MaxClusters : fatdisk::kFat16MaxClusters;
}

}  // namespace volcore
