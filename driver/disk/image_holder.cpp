// image_holder.cpp --- serving a mounted archive item as a disk
//
// Notes:
// - The partition itself is served by the archive's partition view, the same
//   one the Linux attach helper serves; this file adds the disk around it.
#include "driver/disk/image_holder.h"

#include <algorithm>
#include <cstring>

#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "driver/framework/status.h"
#include "generic/partition_info.h"
#include "library/endian.h"

namespace svx {

// Presents one partition from a backup archive as a whole read-only disk. Open finds the item's
// stream, derives a geometry that has room for a leading track and ends on a full cylinder, and
// builds the partition view last. Read then makes up the first track itself and takes the
// remaining sectors from the view, shifted by one track. Until the view exists, reads of a valid
// range answer 21.
PresentedGeometry PresentGeometry(uint32_t storedSectors, uint32_t sectorsPerTrack, uint32_t heads) {
  PresentedGeometry g{};
  const uint64_t perCylinder = static_cast<uint64_t>(sectorsPerTrack) * heads;
  if (perCylinder == 0) return g;
  // Rounds the stored sectors plus the leading track up to whole cylinders. With 100 stored
  // sectors, 63 per track and 16 heads, a cylinder has 1008 sectors: (100 + 63 + 1007) / 1008 = 1
  // cylinder, 1008 sectors in total and 945 for the partition.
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
  // Cylinder 0, head 1, sector 1 is the same place as the linear start written at entry + 8: one
  // full track into the disk.
  entry[1] = 1;  // start head
  entry[2] = 1;  // start sector, cylinder 0
  entry[3] = 0;
  entry[4] = type;
  // The entry has only ten bits for a cylinder, so larger disks are capped at 1023. The caller
  // must pass at least one cylinder, or the subtraction wraps.
  const uint32_t endCylinder = cylinders >= 1024 ? 1023 : cylinders - 1;
  entry[5] = static_cast<uint8_t>(heads - 1);
  // The top two cylinder bits share this byte with the sector number. For 800 cylinders and 63
  // sectors the end is 799 (0x31F), giving 0xFF here and 0x1F in the next byte.
  entry[6] = static_cast<uint8_t>((sectorsPerTrack & 0x3F) | ((endCylinder >> 2) & 0xC0));
  entry[7] = static_cast<uint8_t>(endCylinder);
  le::put32(entry + 8, sectorsPerTrack);
  le::put32(entry + 12, dataSectors);
  sector[0x1FE] = 0x55;
  sector[0x1FF] = 0xAA;
}

ImageHolder::~ImageHolder() {
  // Torn down in reverse order of making: the view was built on the stream, and the stream came
  // from the reader.
  view_.reset();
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
  // On failure both pointers are cleared as well as freed, so the destructor does not delete them
  // a second time.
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
  // A last sector of 0xFFFFFFFF has already wrapped the stored count to 0, so it is tested on its
  // own. A total of 0 means the stream gave no sectors per track.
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
  view_.emplace(*stream_, record, options);
  return kOk;
}

uint32_t ImageHolder::Read(uint32_t first, uint32_t count, void* buffer, uint32_t* size) {
  const uint32_t bps = geometry_.bytesPerSector;
  // Both sides are widened so that a huge count cannot wrap and slip past the size test; the range
  // test below does the same. *size is only read, never updated.
  if (!size || static_cast<uint64_t>(*size) < static_cast<uint64_t>(count) * bps) return kErrInsufficientBuffer;
  if (!buffer || static_cast<uint64_t>(first) + count > TotalSectors()) return kErrInvalidParameter;
  if (!view_) return kErrNotReady;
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
    // With 63 sectors per track, a read of 10 sectors from 60 gets 3 zeroed sectors here, and the
    // view then supplies its sectors 0 to 6.
    const uint32_t gap = std::min(left, p - lba);
    std::memset(out, 0, static_cast<size_t>(gap) * bps);
    lba += gap, left -= gap, out += static_cast<size_t>(gap) * bps;
  }
  if (!left) return kOk;
  return view_->Read(lba - p, left, out) ? kOk : kMediumError;
}

uint32_t ImageHolder::Write(uint32_t, uint32_t, const void*, uint32_t*) { return kMediumError; }

}  // namespace svx
