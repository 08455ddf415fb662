// image_holder.cpp --- serving a mounted archive item as a disk
//
// Notes:
// - Archives keep only the active FAT copy (the one the file system uses; for
//   FAT32 the flags may name any copy), at its own place; the others read as
//   zeros from the stream. Every other copy is therefore served from the
//   active one, unless the item was stored sector by sector.
// - All sums over sector numbers are done in 64 bits: a request near
//   0xFFFFFFFF must not wrap into the disk.
#include "driver/disk/image_holder.h"

#include <algorithm>
#include <cstring>

#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "driver/framework/status.h"
#include "generic/partition_info.h"
#include "library/endian.h"

namespace svx {

PresentedGeometry PresentGeometry(uint32_t storedSectors, uint32_t sectorsPerTrack, uint32_t heads) {
  PresentedGeometry g{};
  const uint64_t perCylinder = static_cast<uint64_t>(sectorsPerTrack) * heads;
  if (perCylinder == 0) return g;
  const uint64_t cylinders = (static_cast<uint64_t>(storedSectors) + sectorsPerTrack + perCylinder - 1) / perCylinder;
  g.cylinders = static_cast<uint32_t>(cylinders);
  g.totalSectors = cylinders * perCylinder;
  g.dataSectors = g.totalSectors - sectorsPerTrack;
  return g;
}

void WriteMasterBootRecord(uint8_t* sector, uint32_t bytesPerSector, uint32_t signature, uint8_t type,
                           uint32_t cylinders, uint32_t heads, uint32_t sectorsPerTrack,
                           uint32_t dataSectors) {
  std::memset(sector, 0, bytesPerSector);
  le::put32(sector + 0x1B8, signature);
  uint8_t* entry = sector + 0x1BE;
  entry[0] = 0x80;
  entry[1] = 1;  // start head
  entry[2] = 1;  // start sector, cylinder 0
  entry[3] = 0;
  entry[4] = type;
  const uint32_t endCylinder = cylinders >= 1024 ? 1023 : cylinders - 1;
  entry[5] = static_cast<uint8_t>(heads - 1);
  entry[6] = static_cast<uint8_t>((sectorsPerTrack & 0x3F) | ((endCylinder >> 2) & 0xC0));
  entry[7] = static_cast<uint8_t>(endCylinder);
  le::put32(entry + 8, sectorsPerTrack);
  le::put32(entry + 12, dataSectors);
  sector[0x1FE] = 0x55;
  sector[0x1FF] = 0xAA;
}

ImageHolder::~ImageHolder() {
  delete stream_;
  delete reader_;
}

uint32_t ImageHolder::OpenArchive(const char16_t* before, const char16_t* after) {
  DriverFileSpace* space = Create<DriverFileSpace>();
  if (!space) return kErrNotEnoughMemory;
  backupmedia::MultiFileArchiveReader* volumes = backupmedia::OpenArchiveReader(space, before, after, &decline_);
  delete space;
  if (!volumes) return kErrNotReady;
  reader_ = volcore::CreateBackupImageReader(volumes);
  if (!reader_) return kErrNotReady;
  // A locked archive keeps its items; a disk item is no partition.
  if (reader_->locked() || item_ >= reader_->GetItemCount() || reader_->IsDiskItem(item_))
    return kErrInvalidParameter;
  stream_ = reader_->OpenPartitionStream(item_);
  // A valid item whose stream cannot be opened lacks a volume or has a damaged one.
  return stream_ ? kOk : kErrNotReady;
}

uint32_t ImageHolder::Open(const char16_t* before, const char16_t* after, uint32_t item, uint32_t driveMask) {
  before_.SetWide(before);
  after_.SetWide(after);
  item_ = item;
  driveMask_ = driveMask;
  if (!before || !after) return kErrInvalidParameter;
  if (const uint32_t r = OpenArchive(before, after)) {
    delete stream_;
    stream_ = nullptr;
    delete reader_;
    reader_ = nullptr;
    return r;
  }
  storedSectors_ = stream_->lastSector + 1;
  const uint32_t heads = stream_->maxHead + 1u;
  const PresentedGeometry g = PresentGeometry(storedSectors_, stream_->sectorsPerTrack, heads);
  if (stream_->lastSector == 0xFFFFFFFF || g.totalSectors > 0xFFFFFFFFull || g.totalSectors == 0)
    return kErrInvalidParameter;
  geometry_.cylinders = g.cylinders;
  geometry_.tracksPerCylinder = heads;
  geometry_.sectorsPerTrack = stream_->sectorsPerTrack;
  geometry_.bytesPerSector = stream_->sectorSize;
  dataSectors_ = static_cast<uint32_t>(g.dataSectors);

  volcore::PartitionInformation record;
  volcore::RestoreOptions options;
  if (reader_->GetItemInfo(item_, record, options)) return kErrNotReady;
  std::memcpy(label_, record.label, sizeof label_);
  fileSystem_ = record.kind;
  partitionType_ = options.type;
  sectorBySector_ = options.sectorMode != 0;
  if (fileSystem_ == volcore::kFsFat16 || fileSystem_ == volcore::kFsFat32) {
    fatCount_ = record.module60;
    fatSectors_ = record.module56;
    activeFat_ = record.module256 < fatCount_ ? record.module256 : 0;
  }
  if (fileSystem_ == volcore::kFsNtfs || fileSystem_ == volcore::kFsFat16 || fileSystem_ == volcore::kFsFat32)
    reservedSectors_ = record.module48;
  return kOk;
}

uint32_t ImageHolder::ReadPartition(uint32_t f, uint32_t c, uint8_t* out) {
  const uint32_t bps = geometry_.bytesPerSector;
  const uint32_t stored = f < storedSectors_ ? std::min(c, storedSectors_ - f) : 0;
  if (stored) {
    uint32_t done = 0;
    if (!stream_->Transfer(volcore::kTransferRead, f, out, stored, done) || done != stored) return kMediumError;
  }
  std::memset(out + static_cast<size_t>(stored) * bps, 0, static_cast<size_t>(c - stored) * bps);
  return kOk;
}

uint32_t ImageHolder::ServeFatCopies(uint32_t f, uint32_t c, uint8_t* out) {
  const uint32_t bps = geometry_.bytesPerSector;
  const uint64_t end = static_cast<uint64_t>(f) + c;
  for (uint32_t k = 0; k < fatCount_; ++k) {
    if (k == activeFat_) continue;
    const uint64_t copyStart = reservedSectors_ + static_cast<uint64_t>(fatSectors_) * k;
    const uint64_t copyEnd = copyStart + fatSectors_;
    const uint64_t from = std::max<uint64_t>(copyStart, f);
    const uint64_t to = std::min(copyEnd, end);
    if (from >= to) continue;
    const uint64_t source = from - copyStart + reservedSectors_ + static_cast<uint64_t>(fatSectors_) * activeFat_;
    const auto n = static_cast<uint32_t>(to - from);
    if (const uint32_t r = ReadPartition(static_cast<uint32_t>(source), n, out + (from - f) * bps)) return r;
  }
  return kOk;
}

uint32_t ImageHolder::Read(uint32_t first, uint32_t count, void* buffer, uint32_t* size) {
  const uint32_t bps = geometry_.bytesPerSector;
  if (!size || static_cast<uint64_t>(*size) < static_cast<uint64_t>(count) * bps) return kErrInsufficientBuffer;
  if (!buffer || static_cast<uint64_t>(first) + count > TotalSectors()) return kErrInvalidParameter;
  if (!stream_) return kErrNotReady;
  if (count == 0) return kOk;
  auto* out = static_cast<uint8_t*>(buffer);
  const uint32_t p = geometry_.sectorsPerTrack;
  uint32_t lba = first, left = count;
  if (lba == 0) {
    WriteMasterBootRecord(out, bps, signature_, partitionType_, static_cast<uint32_t>(geometry_.cylinders),
                          geometry_.tracksPerCylinder, p, dataSectors_);
    ++lba, --left, out += bps;
  }
  if (left && lba < p) {
    const uint32_t gap = std::min(left, p - lba);
    std::memset(out, 0, static_cast<size_t>(gap) * bps);
    lba += gap, left -= gap, out += static_cast<size_t>(gap) * bps;
  }
  if (!left) return kOk;
  const uint32_t f = lba - p;
  if (const uint32_t r = ReadPartition(f, left, out)) return r;
  if ((fileSystem_ == volcore::kFsFat16 || fileSystem_ == volcore::kFsFat32) && fatCount_ > 1 && !sectorBySector_)
    return ServeFatCopies(f, left, out);
  return kOk;
}

uint32_t ImageHolder::Write(uint32_t, uint32_t, const void*, uint32_t*) { return kMediumError; }

}  // namespace svx
