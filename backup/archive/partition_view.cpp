// partition_view.cpp --- serving a partition item's sectors as the attached drive shows them
//
// Notes:
// - Archives keep only the active FAT copy (the one the file system uses; for
//   FAT32 the flags may name any copy), at its own place; the others read as
//   zeros from the stream. Every other copy is therefore served from the
//   active one, unless the item was stored sector by sector.
// - All sums over sector numbers are done in 64 bits: a request near
//   0xFFFFFFFF must not wrap.
#include "backup/archive/partition_view.h"

#include <algorithm>
#include <cstring>

namespace volcore {

PartitionView::PartitionView(SafeInputStream& stream, const PartitionInformation& record,
                             const RestoreOptions& options)
    : stream_(stream) {
  storedSectors_ = stream.lastSector == 0xFFFFFFFF ? 0xFFFFFFFF : stream.lastSector + 1;
  const bool fat = record.kind == kFsFat16 || record.kind == kFsFat32;
  if (fat) {
    fatCount_ = record.module60;
    fatSectors_ = record.module56;
    activeFat_ = record.module256 < fatCount_ ? record.module256 : 0;
  }
  if (fat || record.kind == kFsNtfs) reservedSectors_ = record.module48;
  servesFatCopies_ = fat && fatCount_ > 1 && options.sectorMode == 0;
}

bool PartitionView::ReadStored(uint32_t first, uint32_t count, uint8_t* out) {
  const uint32_t bps = stream_.sectorSize;
  const uint32_t stored = first < storedSectors_ ? std::min(count, storedSectors_ - first) : 0;
  if (stored) {
    uint32_t done = 0;
    if (!stream_.Transfer(kTransferRead, first, out, stored, done) || done != stored) return false;
  }
  std::memset(out + static_cast<size_t>(stored) * bps, 0, static_cast<size_t>(count - stored) * bps);
  return true;
}

bool PartitionView::ServeFatCopies(uint32_t first, uint32_t count, uint8_t* out) {
  const uint32_t bps = stream_.sectorSize;
  const uint64_t end = static_cast<uint64_t>(first) + count;
  for (uint32_t k = 0; k < fatCount_; ++k) {
    if (k == activeFat_) continue;
    const uint64_t copyStart = reservedSectors_ + static_cast<uint64_t>(fatSectors_) * k;
    const uint64_t copyEnd = copyStart + fatSectors_;
    const uint64_t from = std::max<uint64_t>(copyStart, first);
    const uint64_t to = std::min(copyEnd, end);
    if (from >= to) continue;
    const uint64_t source = from - copyStart + reservedSectors_ + static_cast<uint64_t>(fatSectors_) * activeFat_;
    if (!ReadStored(static_cast<uint32_t>(source), static_cast<uint32_t>(to - from), out + (from - first) * bps))
      return false;
  }
  return true;
}

bool PartitionView::Read(uint32_t first, uint32_t count, uint8_t* out) {
  if (!ReadStored(first, count, out)) return false;
  return !servesFatCopies_ || ServeFatCopies(first, count, out);
}

}  // namespace volcore
