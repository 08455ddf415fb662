// fat16_processor.cpp --- FAT12/16 variant: open, table I/O, fixed root, system area
#include "fat/fat16_processor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/error.h"
#include "fat/boot_templates.h"
#include "fat/fat_errors.h"
#include "fat/fat_ondisk.h"
#include "library/endian.h"

namespace volcore {

using namespace fatdisk;

namespace {

// Reads, checks and rebuilds a volume with 12- or 16-bit table entries and a root directory of
// fixed size just before the data area. Open or LoadPartitionInfo establishes the geometry, and
// the cluster count then decides the entry width everywhere. The tables pass through a buffer in
// pieces, with 12-bit entries widened so that both widths share one set of special values. The
// root directory lives in rootBuffer, which must be filled before it is read or changed. For a new
// volume, InitNewLayout prepares the boot code and root in memory and WriteSystemArea puts them on
// disk.
constexpr uint32_t kPieceSectors = 126;  // 0xFC00 bytes: a multiple of 3 bytes, so no 12-bit entry straddles

// Widened value of table entry n of a piece buffer whose first entry is `base`.
uint32_t EntryAt(const uint8_t* buffer, uint32_t n, bool fat12) {
  if (!fat12) return le::get16(buffer + size_t{n} * 2);
  // Two 12-bit entries share 3 bytes. Entry 3 starts in the middle of byte 4, so the word at
  // offset 4 holds it in the upper 12 bits; even entries sit in the lower 12.
  uint32_t word = le::get16(buffer + size_t{n} * 3 / 2);
  uint32_t v = (n & 1) ? word >> 4 : word & 0xFFF;
  // Lifts the special values into the 16-bit range, 0xFF7 becoming 0xFFF7, so callers compare
  // against the FAT16 constants only.
  return v >= 0xFF7 ? v + 0xF000 : v;
}

void PutEntry(uint8_t* buffer, uint32_t n, uint32_t value, bool fat12) {
  if (!fat12) {
    le::put16(buffer + size_t{n} * 2, static_cast<uint16_t>(value));
    return;
  }
  uint8_t* p = buffer + size_t{n} * 3 / 2;
  uint32_t word = le::get16(p);
  value &= 0xFFF;
  // The remaining 4 bits of the word belong to the neighbouring entry and must survive: the low
  // ones for an odd n, the high ones for an even n.
  word = (n & 1) ? (word & 0x000F) | (value << 4) : (word & 0xF000) | value;
  le::put16(p, static_cast<uint16_t>(word));
}

}  // namespace

FSProcessor* CreateFAT16Processor() { return new FAT16Processor(); }

FAT16Processor::FAT16Processor() { rootCluster = -2; }

FAT16Processor::~FAT16Processor() = default;

// The width depends on blockCount alone, so blockCount must be set before any table is read or
// written.
bool FAT16Processor::IsFat12() const { return blockCount <= kFat12MaxClusters; }

uint32_t FAT16Processor::FATSectorsNeeded(uint32_t n) const {
  // Counts in half bytes to keep 1.5-byte entries whole, and adds the two leading entries that
  // stand for no cluster. As FAT12, 1000 clusters need 1002 * 3 = 3006 half bytes, or 3 sectors of
  // 1024.
  uint64_t halfBytes = uint64_t{n + 2ull} * (n <= kFat12MaxClusters ? 3 : 4);
  return static_cast<uint32_t>((halfBytes + 1023) / 1024);
}

void FAT16Processor::Open() {
  uint8_t bs[512];
  ReadCommonBootFields(bs);
  uint32_t total = le::get16(bs + kBsTotalSectors16);
  if (total == 0) total = le::get32(bs + kBsTotalSectors32);
  uint32_t rootEntries = le::get16(bs + kBsRootEntries);
  // A directory entry takes 32 bytes, so only multiples of 16 fill whole sectors.
  if (rootEntries == 0 || rootEntries % 16 != 0) throw InvalidFileSystem();
  rootDirSectors = rootEntries / 16;
  fatSectors = le::get16(bs + kBsFatSectors16);
  // The sum is taken in 64 bits so that it cannot wrap before the comparison with total.
  uint64_t firstData = uint64_t{reservedSectors} + uint64_t{fatCount} * fatSectors + rootDirSectors;
  if (firstData >= total) throw InvalidFileSystem();
  firstDataSector = static_cast<uint32_t>(firstData);
  uint32_t clusters = (total - firstDataSector) / sectorsPerBlock;
  if (clusters < 1 || clusters > kFat16MaxClusters) throw InvalidFileSystem();
  blockCount = clusters;
  if (FATSectorsNeeded(clusters) > fatSectors) throw InvalidFileSystem();
  // Sectors that do not fill a last cluster are left out: 1003 data sectors at 4 per cluster give
  // 250 clusters and drop 3. LoadPartitionInfo relies on this exact sum.
  uint32_t fsSize = firstDataSector + clusters * sectorsPerBlock;
  if (fsSize > partitionSectors) throw ErrorInSuperblock(ErrInvalidPartitionSize);
  sectorCount = fsSize;
  activeFat = 0;
  dataAlignment = (startSector + firstDataSector) % sectorsPerBlock;
  le::put32(volumeId, le::get32(bs + kBs16Serial));
  FATBootSystemKind(bs + kBs16Code, kBs16CodeBytes);
}

void FAT16Processor::Check(bool quick, bool fromImage, const PartitionInformation* cached) {
  FATProcessor::Check(quick, fromImage, cached);
  // Rounds up to whole sectors, so 17 entries need 2; it follows the base check so as to use the
  // count as it stands afterwards.
  rootSectorsNeeded = (rootEntriesUsed + 15) / 16;
}

// Copy 0 fills the table and the other copies are only compared with it, so copy 0 has to be read
// first.
void FAT16Processor::ReadFAT(CompactBlockArray& table, uint32_t copy) {
  if (copy >= fatCount) throw Error(fat_errors::kReadFat16Copy);
  const bool fat12 = IsFat12();
  const uint32_t perPiece = fat12 ? kPieceSectors * 512 * 2 / 3 : kPieceSectors * 256;
  const uint32_t sectors = FATSectorsNeeded(blockCount);
  const uint32_t entries = blockCount + 2;
  // In a later copy, even an impossible value is reported as a difference between the copies.
  const ErrorEntry& outOfRange = copy == 0 ? ErrFatCorrupted : ErrDifferentFats;
  std::vector<uint8_t> buffer(kPieceSectors * 512);
  for (uint32_t piece = 0; piece * kPieceSectors < sectors; ++piece) {
    uint32_t count = std::min(kPieceSectors, sectors - piece * kPieceSectors);
    ReadSectors(reservedSectors + copy * fatSectors + piece * kPieceSectors, count, buffer.data());
    uint32_t base = piece * perPiece;
    uint32_t end = std::min(entries, base + perPiece);
    for (uint32_t e = std::max(base, 2u); e < end; ++e) {
      uint32_t v = EntryAt(buffer.data(), e - base, fat12);
      int32_t link;
      if (v == 0) link = kLinkFree;
      else if (v == kFat16Bad) link = kLinkBad;
      else if (v >= kFat16EndMin) link = kLinkEnd;
      else if (v >= 2 && v < entries) link = static_cast<int32_t>(v - 2);
      else throw Error(outOfRange);
      if (copy == 0) {
        // Set refuses kLinkFree, and an entry that was never stored reads free anyway.
        if (link != kLinkFree) table.Set(e - 2, link);
      } else if (table.Get(e - 2) != link) {
        throw Error(ErrDifferentFats);
      }
    }
  }
}

void FAT16Processor::WriteFAT(uint32_t copy) {
  if (copy >= fatCount) throw Error(fat_errors::kWriteFat16Copy);
  const bool fat12 = IsFat12();
  const uint32_t perPiece = fat12 ? kPieceSectors * 512 * 2 / 3 : kPieceSectors * 256;
  std::vector<uint8_t> buffer(kPieceSectors * 512);
  // Runs on across pieces and starts again at 0 for each copy; it must advance once per used
  // cluster, or the rebuilt links no longer match the ranks.
  uint32_t internal = 0;  // internal index of the next used cluster met
  // Covers all fatSectors, not just those the clusters need, so sectors past the last entry are
  // written as zeros.
  for (uint32_t piece = 0; piece * kPieceSectors < fatSectors; ++piece) {
    uint32_t count = std::min(kPieceSectors, fatSectors - piece * kPieceSectors);
    std::fill(buffer.begin(), buffer.end(), 0);
    uint32_t base = piece * perPiece;
    uint32_t end = std::min(blockCount + 2, base + perPiece);
    for (uint32_t e = base; e < end; ++e) {
      uint32_t value;
      if (e == 0) {
        value = kFat16EndMin;
      } else if (e == 1) {
        value = kFat16End;
      } else {
        uint32_t c = e - 2;
        if (!usedClusters.Test(c)) continue;
        value = RebuiltEntry(c, internal++, kFat16End, kFat16Bad, fat_errors::kInternalValue16);
      }
      PutEntry(buffer.data(), e - base, value, fat12);
    }
    WriteSectors(reservedSectors + copy * fatSectors + piece * kPieceSectors, count, buffer.data());
  }
  progress(sectorsWritten, progressTotal);
}

void FAT16Processor::UpdateBlockBitmap(uint32_t first, uint32_t count, const uint8_t* sectors) {
  const bool fat12 = IsFat12();
  uint64_t from, to;
  if (!fat12) {
    from = uint64_t{first} * 256;
    to = uint64_t{first + count} * 256;
  } else {
    // Three sectors hold exactly 1024 12-bit entries, so a run must start on such a group: first =
    // 6 begins at entry 2048. Only the run reaching the table's end may have another length.
    if (first % 3 != 0) throw Error(fat_errors::kSectorMod3);
    bool last = first + count >= FATSectorsNeeded(blockCount);
    if (!last && count % 3 != 0) throw Error(fat_errors::kSizeMod3);
    from = uint64_t{first} / 3 * 1024;
    to = last ? uint64_t{blockCount} + 2 : uint64_t{first + count} / 3 * 1024;
  }
  to = std::min<uint64_t>(to, uint64_t{blockCount} + 2);
  for (uint64_t e = std::max<uint64_t>(from, 2); e < to; ++e) {
    uint32_t v = EntryAt(sectors, static_cast<uint32_t>(e - from), fat12);
    // Bits are only set here, never cleared, so successive runs add up; free and bad clusters
    // leave theirs alone.
    if (v != 0 && v != kFat16Bad) usedClusters.Set(static_cast<uint32_t>(e - 2));
  }
}

void FAT16Processor::LoadRootDirectory() {
  rootBuffer = std::make_unique<uint8_t[]>(size_t{rootDirSectors} * 512);
  ReadSectors(firstDataSector - rootDirSectors, rootDirSectors, rootBuffer.get());
  ParseDirectory(rootBuffer.get(), rootDirSectors * 16, -2, -1);
}

int32_t FAT16Processor::GetEntryFirstBlock(const uint8_t* entry) const {
  uint32_t w = le::get16(entry + kDirClusterLow);
  // Cluster 0 in a directory entry means the fixed root, which rootCluster also represents as -2;
  // for a file it means there is no data. Any other number outside the cluster range gives -3.
  if (w == 0) return (entry[kDirAttributes] & kAttrDirectory) ? -2 : -1;
  if (w >= 2 && w < blockCount + 2) return static_cast<int32_t>(w - 2);
  return -3;
}

void FAT16Processor::ReadSpecialRoot(uint8_t* destination, uint32_t count, const BlockArray* map) {
  CopyDirectory(rootBuffer.get(), rootDirSectors * 16, destination, count, map, true);
}

// Changes only rootBuffer and zeroes its unused tail; the sectors reach the disk through
// WriteSystemArea or WriteVolumeLabel.
void FAT16Processor::WriteSpecialRoot(const uint8_t* entries, uint32_t count) {
  uint32_t sectors = std::min(count / 16, rootDirSectors);
  std::memcpy(rootBuffer.get(), entries, size_t{sectors} * 512);
  std::memset(rootBuffer.get() + size_t{sectors} * 512, 0, size_t{rootDirSectors - sectors} * 512);
}

void FAT16Processor::WriteVolumeLabel() {
  // Thrown before anything is written, so a root that is too small leaves the volume unchanged.
  if (rootDirSectors < rootSectorsNeeded) throw ResizeRequired();
  CopyDirectory(rootBuffer.get(), rootDirSectors * 16, rootBuffer.get(), rootDirSectors * 16, nullptr, true);
  WriteSectors(firstDataSector - rootDirSectors, rootDirSectors, rootBuffer.get());
  uint8_t bs[512];
  // The boot sector is read back first so that everything but the label keeps its present content.
  ReadSectors(0, 1, bs);
  BootSectorLabel(bs + kBs16Label);
  WriteSectors(0, 1, bs);
}

void FAT16Processor::InitNewLayout() {
  FATProcessor::InitNewLayout();
  const uint8_t* code = nullptr;
  switch (bootSystemKind) {
    case 1: code = fatboot::kFat16IoSys; break;
    case 2: code = fatboot::kFat16Ntldr; break;
    case 3: code = fatboot::kFat16PtsDos; break;
    default: code = fatboot::kFat16Generic; break;
  }
  // Supplies the boot code only; WriteSystemArea later lays the volume's own parameters over the
  // template.
  std::memcpy(reservedArea.get(), code, 512);
  rootBuffer = std::make_unique<uint8_t[]>(size_t{rootDirSectors} * 512);
  CopyDirectory(nullptr, 0, rootBuffer.get(), rootDirSectors * 16, nullptr, true);
}

void FAT16Processor::WriteSystemArea() {
  progress(sectorsWritten, progressTotal);
  uint8_t* bs = reservedArea.get();
  uint32_t total = sectorCount;
  uint16_t heads = 0, spt = 0;
  GetGeometry(heads, spt);
  le::put16(bs + kBsBytesPerSector, 512);
  bs[kBsSectorsPerCluster] = static_cast<uint8_t>(sectorsPerBlock);
  le::put16(bs + kBsReservedSectors, static_cast<uint16_t>(reservedSectors));
  bs[kBsFatCount] = fatCount;
  le::put16(bs + kBsRootEntries, static_cast<uint16_t>(rootDirSectors * 16));
  // A total above 0xFFFF is stored here as 0, which sends Open to the 32-bit field: 70000 gives 0
  // and 70000, while 65535 appears in both.
  le::put16(bs + kBsTotalSectors16, total <= 0xFFFF ? static_cast<uint16_t>(total) : 0);
  bs[kBsMedia] = kMediaFixed;
  le::put16(bs + kBsFatSectors16, static_cast<uint16_t>(fatSectors));
  le::put16(bs + kBsSectorsPerTrack, spt);
  le::put16(bs + kBsHeads, heads);
  le::put32(bs + kBsHiddenSectors, hiddenSectors);
  le::put32(bs + kBsTotalSectors32, total);
  bs[kBs16Drive] = kDriveFixed;
  bs[kBs16Reserved] = 0;
  bs[kBs16ExtSignature] = kExtSignature;
  std::memcpy(bs + kBs16Serial, volumeId, 4);
  BootSectorLabel(bs + kBs16Label);
  std::memcpy(bs + kBs16TypeName, IsFat12() ? "FAT12   " : "FAT16   ", 8);
  le::put16(bs + kBsSignature, kBootSignature);

  WriteSectors(0, reservedSectors, reservedArea.get());
  for (uint32_t copy = 0; copy < fatCount; ++copy) WriteFAT(copy);
  WriteSectors(firstDataSector - rootDirSectors, rootDirSectors, rootBuffer.get());
  progress(sectorsWritten, progressTotal);
  // Reached after the tables and root are written, so a mismatch reports wrong accounting of
  // sectors but undoes nothing.
  if (sectorsWritten != progressTotal) throw Error(fat_errors::kCountMismatch16);
  FixBootManagerCopy(peerKind == kFsFat16 ? nullptr : fatboot::kFat16BootManager, kBs16BpbEnd);
}

void FAT16Processor::SavePartitionInfo(PartitionInformation& out) {
  FATProcessor::SavePartitionInfo(out);
  // module64 carries the root size in sectors, and LoadPartitionInfo must read it back in the same
  // unit.
  out.module64 = rootDirSectors;
  if (IsFat12()) out.flags |= kPartitionFat12;
}

void FAT16Processor::LoadPartitionInfo(const PartitionInformation& in) {
  FATProcessor::LoadPartitionInfo(in);
  rootDirSectors = in.module64;
  rootCluster = -2;
  uint64_t firstData = uint64_t{fatSectors} * fatCount + reservedSectors + rootDirSectors;
  rootSectorsNeeded = (rootEntriesUsed + 15) / 16;
  // 4095 sectors are 65520 entries, the most whole sectors the 16-bit entry count can express. The
  // layout must also add up to sectorCount exactly, as it does after Open.
  if (rootDirSectors > 4095 || rootDirSectors < rootSectorsNeeded || fatSectors < FATSectorsNeeded(blockCount) ||
      blockCount > kFat16MaxClusters ||
      uint64_t{sectorsPerBlock} * blockCount + firstData != sectorCount)
    throw Error(fat_errors::kPartitionInfo16);
  firstDataSector = static_cast<uint32_t>(firstData);
}

}  // namespace volcore
