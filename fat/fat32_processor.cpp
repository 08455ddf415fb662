// fat32_processor.cpp --- FAT32 variant: open, table I/O, root chain, FSInfo and backup boot sector
#include "fat/fat32_processor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/error.h"
#include "fat/boot_templates.h"
#include "library/bitmap_rank.h"
#include "fat/fat_errors.h"
#include "fat/fat_ondisk.h"
#include "library/endian.h"

namespace volcore {

using namespace fatdisk;

namespace {

// Reads, writes and formats the FAT32 on-disk structures for the shared FAT code. Cluster numbers
// are zero-based in memory and offset by 2 on disk, so code that crosses the boundary subtracts or
// adds 2. Open fixes the geometry that the table methods depend on; ReadFAT then loads or compares
// a copy in pieces, and WriteFAT rebuilds one from usedClusters and the compact links.
// InitNewLayout fills reservedArea, which WriteSystemArea completes and writes ahead of the FAT
// copies.
constexpr uint32_t kFat32PieceSectors = 127;
constexpr uint32_t kPieceEntries = kFat32PieceSectors * 128;

}  // namespace

FSProcessor* CreateFAT32Processor() { return new FAT32Processor(); }

// Adds the two reserved entries and rounds up to whole sectors of 128 entries: 126 clusters give
// 255 / 128 = 1 sector, 127 give 256 / 128 = 2. The 64-bit sum keeps a huge count from wrapping.
uint32_t FAT32Processor::FATSectorsNeeded(uint32_t n) const {
  return static_cast<uint32_t>((uint64_t{n} + 129) / 128);
}

void FAT32Processor::Open() {
  uint8_t bs[512];
  ReadCommonBootFields(bs);
  // A nonzero 16-bit FAT size belongs to FAT12 or FAT16; FAT32 keeps this field at zero and uses
  // the 32-bit one.
  if (le::get16(bs + kBsFatSectors16) != 0) throw InvalidFileSystem();
  uint32_t total = le::get32(bs + kBsTotalSectors32);
  if (total == 0) total = le::get16(bs + kBsTotalSectors16);
  fatSectors = le::get32(bs + kBs32FatSectors);
  // Summed in 64 bits, since a damaged FAT size times the copy count could wrap to a small value
  // and pass the next test.
  uint64_t firstData = uint64_t{reservedSectors} + uint64_t{fatCount} * fatSectors;
  if (firstData >= total) throw InvalidFileSystem();
  firstDataSector = static_cast<uint32_t>(firstData);
  uint32_t clusters = (total - firstDataSector) / sectorsPerBlock;
  if (clusters < 1 || clusters > kFat32MaxClusters) throw InvalidFileSystem();
  blockCount = clusters;
  if (FATSectorsNeeded(clusters) > fatSectors) throw InvalidFileSystem();
  uint32_t root = le::get32(bs + kBs32RootCluster);
  if (root < 2 || root - 2 >= clusters) throw InvalidFileSystem();
  rootCluster = static_cast<int32_t>(root - 2);
  uint16_t flags = le::get16(bs + kBs32ExtFlags);
  activeFat = flags & 0x0F;
  if (activeFat >= fatCount) throw InvalidFileSystem();
  if (flags & 0x80) fatsMirrored = 0;
  // Sectors left over after the last whole cluster are dropped: with 10005 total, data at 100 and
  // 8 per cluster, 9905 / 8 = 1238 clusters end at sector 10004.
  uint32_t fsSize = firstDataSector + clusters * sectorsPerBlock;
  if (fsSize > partitionSectors) throw ErrorInSuperblock(ErrInvalidPartitionSize);
  if (le::get16(bs + kBs32Version) != 0) throw ErrorInSuperblock(ErrUnsupportedFsVersion);
  sectorCount = fsSize;
  dataAlignment = (startSector + firstDataSector) % sectorsPerBlock;
  le::put32(volumeId, le::get32(bs + kBs32Serial));
  FATBootSystemKind(bs + kBs32Code, kBs32CodeBytes);
}

// The active copy fills the table; other copies are compared with it, so the active one must be
// read first and usedRank built before a comparison. Free entries are not stored, which relies on
// a table that starts out all free.
void FAT32Processor::ReadFAT(CompactBlockArray& table, uint32_t copy) {
  if (copy >= fatCount) throw Error(fat_errors::kReadFat32Copy);
  const bool load = copy == activeFat;
  const uint32_t sectors = FATSectorsNeeded(blockCount);
  const uint32_t entries = blockCount + 2;
  std::vector<uint8_t> buffer(kFat32PieceSectors * 512);
  for (uint32_t piece = 0; piece * kFat32PieceSectors < sectors; ++piece) {
    uint32_t count = std::min(kFat32PieceSectors, sectors - piece * kFat32PieceSectors);
    ReadSectors(reservedSectors + copy * fatSectors + piece * kFat32PieceSectors, count, buffer.data());
    uint32_t base = piece * kPieceEntries;
    uint32_t end = std::min<uint64_t>(entries, uint64_t{base} + kPieceEntries);
    uint32_t from = std::max(base, 2u);
    if (!load) {
      // A piece that covers no used cluster must be all zero in every copy.
      uint32_t usedHere = RankBelow(*usedRank, end - 2) - RankBelow(*usedRank, from - 2);
      if (usedHere == 0) {
        for (uint32_t e = from; e < end; ++e)
          if ((le::get32(buffer.data() + size_t{e - base} * 4) & kFat32Mask) != 0) throw Error(ErrDifferentFats);
        continue;
      }
    }
    for (uint32_t e = from; e < end; ++e) {
      // The top four bits of a FAT32 entry are reserved and take no part in the value.
      uint32_t v = le::get32(buffer.data() + size_t{e - base} * 4) & kFat32Mask;
      int32_t link;
      if (v == 0) link = kLinkFree;
      else if (v == kFat32Bad) link = kLinkBad;
      else if (v >= kFat32EndMin) link = kLinkEnd;
      else if (v >= 2 && v < entries) link = static_cast<int32_t>(v - 2);
      else throw Error(load ? ErrFatCorrupted : ErrDifferentFats);
      if (load) {
        if (link != kLinkFree) table.Set(e - 2, link);
      } else if (table.Get(e - 2) != link) {
        throw Error(ErrDifferentFats);
      }
    }
  }
}

// Rebuilds the copy without reading the old one. Free clusters keep the zero of the cleared
// buffer, and the loop runs over the full fatSectors, so sectors past the last entry are written
// as zeros too.
void FAT32Processor::WriteFAT(uint32_t copy) {
  if (copy >= fatCount) throw Error(fat_errors::kWriteFat32Copy);
  std::vector<uint8_t> buffer(kFat32PieceSectors * 512);
  uint32_t internal = 0;
  for (uint32_t piece = 0; piece * kFat32PieceSectors < fatSectors; ++piece) {
    uint32_t count = std::min(kFat32PieceSectors, fatSectors - piece * kFat32PieceSectors);
    std::fill(buffer.begin(), buffer.end(), 0);
    uint64_t base = uint64_t{piece} * kPieceEntries;
    uint64_t end = std::min<uint64_t>(uint64_t{blockCount} + 2, base + kPieceEntries);
    for (uint64_t e = base; e < end; ++e) {
      uint32_t value;
      if (e == 0) {
        value = 0xFFFFFFF8;
      } else if (e == 1) {
        value = 0xFFFFFFFF;
      } else {
        uint32_t c = static_cast<uint32_t>(e - 2);
        if (!usedClusters.Test(c)) continue;
        // The internal number advances for used clusters only, in ascending order, which keeps it
        // equal to InternalOf(c) without a rank lookup.
        value = RebuiltEntry(c, internal++, kFat32End, kFat32Bad, fat_errors::kInternalValue32);
      }
      le::put32(buffer.data() + (e - base) * 4, value);
    }
    WriteSectors(reservedSectors + copy * fatSectors + piece * kFat32PieceSectors, count, buffer.data());
  }
}

// Marks clusters from a run of FAT sectors, with first counted from the start of the table. Bits
// are only set here, and bad clusters are left out, unlike in Check, where they count as used.
void FAT32Processor::UpdateBlockBitmap(uint32_t first, uint32_t count, const uint8_t* sectors) {
  uint64_t from = uint64_t{first} * 128;
  uint64_t to = std::min<uint64_t>(uint64_t{first + count} * 128, uint64_t{blockCount} + 2);
  for (uint64_t e = std::max<uint64_t>(from, 2); e < to; ++e) {
    uint32_t v = le::get32(sectors + (e - from) * 4) & kFat32Mask;
    if (v != 0 && v != kFat32Bad) usedClusters.Set(static_cast<uint32_t>(e - 2));
  }
}

// Claims the root chain before any entry is parsed. A nonzero predecessor means another cluster
// links to the root or it is marked bad; the value 2 marks it as a named head, so a later entry
// pointing at it is rejected.
void FAT32Processor::LoadRootDirectory() {
  if (!usedClusters.Test(rootCluster)) throw Error(ErrClusterChain);
  uint32_t internal = InternalOf(rootCluster);
  if (predecessor.get(internal) != 0) throw Error(ErrClusterChain);  // the root heads its own chain
  predecessor.set(internal, 2);
  PushDirectory(rootCluster, -1);
}

int32_t FAT32Processor::GetEntryFirstBlock(const uint8_t* entry) const {
  uint32_t v = (uint32_t{le::get16(entry + kDirClusterHigh)} << 16) | le::get16(entry + kDirClusterLow);
  // A zero cluster means an empty file, but in a directory entry it stands for the root: the ".."
  // of a first-level directory holds 0. A result of -3 marks a number outside the volume.
  if (v == 0) return (entry[kDirAttributes] & kAttrDirectory) ? rootCluster : -1;
  if (v >= 2 && uint64_t{v} < uint64_t{blockCount} + 2) return static_cast<int32_t>(v - 2);
  return -3;
}

void FAT32Processor::ReadSpecialRoot(uint8_t*, uint32_t, const BlockArray*) {
  throw Error(fat_errors::kRootNotSpecialRead);
}

void FAT32Processor::WriteSpecialRoot(const uint8_t*, uint32_t) {
  throw Error(fat_errors::kRootNotSpecialWrite);
}

void FAT32Processor::WriteVolumeLabel() {
  if (rootInternal < 0) throw Error(ErrClusterChain);
  uint32_t clusters = ChainLength(rootInternal, fat_errors::kCycleSettingLabel);
  if (clusters > 0x7FFFFF / sectorsPerBlock) throw Error(ErrNotEnoughMemory);
  uint32_t entries = clusters * sectorsPerBlock * 16;
  // rootEntriesUsed includes a slot for the label, so a root that is full without one is caught
  // before anything is written.
  if (entries < rootEntriesUsed) throw ResizeRequired();
  std::vector<uint8_t> buffer(size_t{entries} * 32);
  std::vector<uint32_t> chain;
  for (int32_t at = rootInternal; at >= 0; at = LinkOf(at)) chain.push_back(ClusterOf(at));
  const size_t clusterBytes = size_t{sectorsPerBlock} * 512;
  for (size_t k = 0; k < chain.size(); ++k)
    ReadSectors(firstDataSector + chain[k] * sectorsPerBlock, sectorsPerBlock, buffer.data() + k * clusterBytes);
  CopyDirectory(buffer.data(), entries, buffer.data(), entries, nullptr, true);
  for (size_t k = 0; k < chain.size(); ++k)
    WriteSectors(firstDataSector + chain[k] * sectorsPerBlock, sectorsPerBlock, buffer.data() + k * clusterBytes);
  uint8_t bs[512];
  ReadSectors(0, 1, bs);
  BootSectorLabel(bs + kBs32Label);
  WriteSectors(0, 1, bs);
  // The backup boot sector must keep agreeing with sector 0.
  WriteBackupBootSector(bs);
}

void FAT32Processor::InitNewLayout() {
  FATProcessor::InitNewLayout();
  const uint8_t* code = nullptr;
  switch (bootSystemKind) {
    case 1: code = fatboot::kFat32IoSys; break;
    case 2: code = fatboot::kFat32Ntldr; break;
    case 3: code = fatboot::kFat32PtsDos; break;
    default: code = fatboot::kFat32Generic; break;
  }
  uint8_t* area = reservedArea.get();
  std::memcpy(area, code, 512);
  auto place = [&](uint32_t sector, const uint8_t* block) {
    if (sector < reservedSectors) std::memcpy(area + size_t{sector} * 512, block, 512);
  };
  place(2, fatboot::kFat32Continuation1);
  place(8, fatboot::kFat32Continuation1);
  place(12, fatboot::kFat32Continuation2);
  // When peerKind is 0 the root cluster is the only one marked here, and its single link is 2, the
  // end of chain.
  if (peerKind == 0) {
    usedClusters.Set(rootCluster);
    nextLink.Resize(1, 3);
    nextLink.set(0, 2);
  }
}

void FAT32Processor::WriteSystemArea() {
  progress(sectorsWritten, progressTotal);
  uint8_t* area = reservedArea.get();
  uint8_t* bs = area;
  uint16_t heads = 0, spt = 0;
  GetGeometry(heads, spt);
  le::put16(bs + kBsBytesPerSector, 512);
  bs[kBsSectorsPerCluster] = static_cast<uint8_t>(sectorsPerBlock);
  le::put16(bs + kBsReservedSectors, static_cast<uint16_t>(reservedSectors));
  bs[kBsFatCount] = fatCount;
  le::put16(bs + kBsRootEntries, 0);
  le::put16(bs + kBsTotalSectors16, 0);
  bs[kBsMedia] = kMediaFixed;
  le::put16(bs + kBsFatSectors16, 0);
  le::put16(bs + kBsSectorsPerTrack, spt);
  le::put16(bs + kBsHeads, heads);
  le::put32(bs + kBsHiddenSectors, hiddenSectors);
  le::put32(bs + kBsTotalSectors32, sectorCount);
  le::put32(bs + kBs32FatSectors, fatSectors);
  le::put16(bs + kBs32ExtFlags, 0);
  le::put16(bs + kBs32Version, 0);
  le::put32(bs + kBs32RootCluster, static_cast<uint32_t>(rootCluster) + 2);
  le::put16(bs + kBs32FsInfoSector, 1);
  // Sectors 6, 7 and 8 mirror 0, 1 and 2, so nine reserved sectors are the least that hold the
  // whole set.
  le::put16(bs + kBs32BackupBoot, reservedSectors >= 9 ? 6 : 0);
  bs[kBs32Drive] = kDriveFixed;
  bs[kBs32Reserved] = 0;
  bs[kBs32ExtSignature] = kExtSignature;
  std::memcpy(bs + kBs32Serial, volumeId, 4);
  BootSectorLabel(bs + kBs32Label);
  std::memcpy(bs + kBs32TypeName, "FAT32   ", 8);
  le::put16(bs + kBsSignature, kBootSignature);

  if (reservedSectors > 1) {
    uint8_t* fsi = area + 512;
    std::memset(fsi, 0, 512);
    le::put32(fsi + kFsiLeadSignature, kFsiLeadValue);
    le::put32(fsi + kFsiStructSignature, kFsiStructValue);
    le::put32(fsi + kFsiFreeCount, freeBlocks);
    le::put16(fsi + kFsiTrailSignature, kBootSignature);
  }
  // Copied after the patching above, so the backups carry the final fields.
  if (reservedSectors > 6) std::memcpy(area + 6 * 512, area, 512);
  if (reservedSectors > 7) std::memcpy(area + 7 * 512, area + 512, 512);

  WriteSectors(0, reservedSectors, area);
  for (uint32_t copy = 0; copy < fatCount; ++copy) {
    WriteFAT(copy);
    progress(sectorsWritten, progressTotal);
  }
  if (peerKind == 0) {
    std::vector<uint8_t> cluster(size_t{sectorsPerBlock} * 512, 0);
    // Room for 16 entries, one sector, is offered for the label; the rest of the cluster stays
    // zero, which ends the directory.
    CopyDirectory(nullptr, 0, cluster.data(), 16, nullptr, true);
    WriteSectors(firstDataSector + static_cast<uint32_t>(rootCluster) * sectorsPerBlock, sectorsPerBlock,
                 cluster.data());
  }
  progress(sectorsWritten, progressTotal);
  if (sectorsWritten != progressTotal) throw Error(fat_errors::kCountMismatch32);
  FixBootManagerCopy(peerKind == kFsFat32 ? nullptr : fatboot::kFat32BootManager, kBs32BpbEnd);
}

void FAT32Processor::WriteBackupBootSector(const uint8_t* sector) {
  if (reservedSectors > 6) WriteSectors(6, 1, sector);
}

void FAT32Processor::LoadPartitionInfo(const PartitionInformation& in) {
  FATProcessor::LoadPartitionInfo(in);
  uint64_t firstData = uint64_t{fatSectors} * fatCount + reservedSectors;
  // The relations that Open establishes must hold for stored values too; sectorCount has to equal
  // the data start plus whole clusters exactly, as Open trims it.
  if (fatSectors < FATSectorsNeeded(blockCount) || blockCount > kFat32MaxClusters ||
      uint64_t{sectorsPerBlock} * blockCount + firstData != sectorCount || activeFat >= fatCount)
    throw Error(fat_errors::kPartitionInfo32);
  firstDataSector = static_cast<uint32_t>(firstData);
}

}  // namespace volcore
