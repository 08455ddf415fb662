// archive_computer.cpp --- the computer, disks and partition holders of an image archive
#include "engine/session/archive_computer.h"

#include <cstring>
#include <memory>

#include "backup/archive/reader.h"
#include "engine/disk/partition_table.h"
#include "engine/session/command_extensions.h"
#include "engine/session/pending.h"
#include "engine/session/session_context.h"

namespace volcore {

// Presents the items of an image archive as a computer with disks and partition holders, so that
// the engine can treat them like local ones. openArchiveComputer walks the items in archive order,
// makes a disk or holder for each and keeps read errors in the objects instead of stopping. The
// computer owns the reader, and the later calls find it by going from holder to disk to computer.
// Partition tables are read only on request, through a short-lived stream.
archive_computer::~archive_computer() {
  // The holders' records point into the reader's items only by index, so the
  // reader may go first; the base then frees the disks and their holders.
  delete reader;
  reader = nullptr;
}

arc_pln_disk::arc_pln_disk(simpledisk* stream) : stream(stream) {
  sectorSize = stream->sectorSize;
  lastSector = stream->lastSector;
  sectorsPerTrack = stream->sectorsPerTrack;
  maxHead = stream->maxHead;
  lastCylinder = stream->lastCylinder;
}

// The sector count reported in `done` is dropped, so callers learn only whether the transfer
// succeeded.
bool arc_pln_disk::RawTransfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count) {
  if (!stream) return false;
  uint32_t done = 0;
  return stream->Transfer(op, startSector, buffer, count, done);
}

// The loop ends because each holder's destructor unlinks it from `holders`, which moves `first`
// on. Without that unlinking it would delete the same holder again.
archive_disk::~archive_disk() {
  // No partition tree owns an archive disk's holders: they go with the disk.
  while (holders.first) delete holders.first;
  if (tableView) {
    tableView->releasePartitions();
    delete tableView;
  }
}

bool archive_disk::RawTransfer(uint8_t op, uint32_t, void*, uint32_t) {
  return op == kTransferCommit;
}

// With a null reader the holder stays without a source record and with an empty extent. Otherwise
// the record is made even when the item cannot be read; then start and length stay 0 and itemError
// tells why.
archive_holder::archive_holder(stddisk* disk, BackupImageReaderImp* reader, uint32_t index,
                               CancelByte* cancel)
    : partition_holder(disk, 0, 0, kNoSlot, nullptr, newReadPartitionId()), itemIndex(index) {
  if (!reader) return;
  auto record = std::make_unique<PendingOperation>();
  auto state = std::make_unique<PartitionState>();
  itemError = reader->GetItemInfo(index, record->info, position);
  // Set after GetItemInfo, which is handed the whole record, and before the copy into `shown`, so
  // both copies carry the cancel byte.
  record->info.cancelFlag = cancel;
  if (!itemError) {
    startSector = record->info.startSector;
    sectorCount = record->info.sectorCount;
    std::memcpy(letters, position.letters, sizeof letters);
    for (int i = 0; i < kNumberSchemes; ++i) numbers[i] = position.numbers[i];
  }
  record->archiveItem = this;
  record->diskNumber = disk ? disk->diskNumber : 0;
  state->shown = record->info;
  state->source = record.release();
  state->fromArchive = true;
  sourceRecord = state.release();
}

// Unlinking comes first, while the disk's list is still valid. The state and its source record
// were released from their unique_ptrs in the constructor, so both are freed here by hand.
archive_holder::~archive_holder() {
  if (disk) listUnlink(disk->holders, this);
  if (sourceRecord) {
    delete sourceRecord->source;
    delete sourceRecord;
    sourceRecord = nullptr;  // the base must not free it again
  }
}

namespace {

archive_disk* newDiskItem(archive_computer* computer, uint32_t index) {
  auto* d = new archive_disk;
  d->itemIndex = index;
  d->hasDiskItem = true;
  d->computer = computer;
  DiskRecord r{};
  // An unreadable disk item still yields a disk, so its partitions have somewhere to go. Its disk
  // index stays 0, which sorts it near the front, and archiveDiskDamage later returns the stored
  // error.
  if ((d->itemError = computer->reader->GetDiskInfo(index, r))) return d;
  d->diskIndex_ = r.diskIndex;
  d->lastSector = r.lastSector;
  d->sectorsPerTrack = r.sectorsPerTrack;
  d->maxHead = r.maxHead;
  d->lastCylinder = r.lastCylinder;
  setSectorSize(*d, r.sectorSize);
  if (r.biosDriveKnown) {
    d->biosDriveKnown = true;
    d->biosDrive = r.biosDrive;
  }
  setDriveAddress(*d, r.addressKind, r.address1, r.address2, r.address3);
  char16_t model[sizeof r.model];
  uint32_t length = 0;
  while (length < sizeof r.model && r.model[length]) {
    // The cast to unsigned char prevents sign extension: where char is signed, byte 0xE9 would
    // otherwise become 0xFFE9 instead of 0x00E9.
    model[length] = static_cast<unsigned char>(r.model[length]);
    ++length;
  }
  setModel(*d, model, length);
  d->isPresent_ = r.storedSectors != 0;
  return d;
}

}  // namespace

da_computer* openArchiveComputer(BackupImageReaderImp* reader, CancelByte* cancel) {
  auto* computer = new archive_computer(reader);
  if (!reader) return computer;
  stddisk* current = nullptr;
  const uint32_t count = reader->GetItemCount();
  for (uint32_t n = 0; n < count; ++n) {
    if (reader->IsDiskItem(n)) {
      archive_disk* d = newDiskItem(computer, n);
      // Finds the last disk whose index is not above the new one. With disks 0 and 2 in the list,
      // a new disk 1 finds disk 0 and goes in before disk 2; an equal index goes behind the disk
      // already there. If none qualifies, the new disk becomes the first.
      stddisk* after = nullptr;
      for (stddisk* e = computer->disks.first; e; e = e->next)
        if (e->diskIndex() <= d->diskIndex()) after = e;
      if (after && after->next)
        diskInsertBefore(computer, after->next, d);
      else if (!after && computer->disks.first)
        diskInsertBefore(computer, computer->disks.first, d);
      else
        diskAppend(computer, d);
      // `current` follows archive order, not the sorted list: if disk 2 is stored before disk 1,
      // the partitions after disk 1's item still go to disk 1.
      current = d;
    } else {
      // Reached only by partitions stored ahead of any disk item. The disk made here keeps
      // hasDiskItem false, so tableViewOf gives null for it, and it becomes `current` so that the
      // following partitions share it.
      if (!current) {
        auto* d = new archive_disk;
        d->computer = computer;
        diskAppend(computer, d);
        current = d;
      }
      listAppend(current->holders, new archive_holder(current, reader, n, cancel));
    }
  }
  return computer;
}

void registerArchiveComputers() {
  CommandExtensions& ext = commandExtensions();
  // An entry already set is left alone, so a repeated call changes nothing and a test double
  // survives.
  if (ext.openArchiveComputer) return;
  ext.openArchiveComputer = [](uintptr_t reader) {
    return openArchiveComputer(reinterpret_cast<BackupImageReaderImp*>(reader), &context().cancel);
  };
}

const ErrorEntry* checkArchiveItem(void* archiveItem, PartitionInformation& record) {
  // The pointer must be the archive_holder itself, as stored by its constructor, because a
  // static_cast from void* checks nothing.
  auto* item = static_cast<archive_holder*>(archiveItem);
  BackupImageReaderImp* reader = archiveReaderOfHolder(item);
  if (!reader) return &ErrRead;
  return reader->AnalysePartition(item->itemIndex, record);
}

bool isArchiveComputer(da_computer* computer) {
  return dynamic_cast<archive_computer*>(computer) != nullptr;
}

BackupImageReaderImp* archiveReaderOf(da_computer* computer) {
  auto* a = dynamic_cast<archive_computer*>(computer);
  return a ? a->reader : nullptr;
}

BackupImageReaderImp* archiveReaderOfHolder(holder* h) {
  // dynamic_cast gives null for a null holder as well, so `h` is dereferenced only when it is an
  // archive holder.
  if (!dynamic_cast<archive_holder*>(h) || !h->disk) return nullptr;
  return archiveReaderOf(h->disk->computer);
}

uint32_t itemIndexOf(archive_holder* h) { return h ? h->itemIndex : 0; }

bool isArchiveDisk(stddisk* disk) { return dynamic_cast<archive_disk*>(disk) != nullptr; }

// 0 is also a valid item index, so callers need hasDiskItem to tell the first item from a disk
// without one.
uint32_t archiveItemOf(stddisk* disk) {
  auto* a = dynamic_cast<archive_disk*>(disk);
  return a ? a->itemIndex : 0;
}

bool hasDiskItem(stddisk* disk) {
  auto* a = dynamic_cast<archive_disk*>(disk);
  return a && a->hasDiskItem;
}

// The disk item's own error takes precedence; after it, the first damaged partition in list order
// decides.
const ErrorEntry* archiveDiskDamage(stddisk* disk) {
  auto* a = dynamic_cast<archive_disk*>(disk);
  if (!a) return nullptr;
  if (a->itemError) return a->itemError;
  for (holder* h = a->holders.first; h; h = h->next)
    if (auto* item = dynamic_cast<archive_holder*>(h); item && item->itemError) return item->itemError;
  return nullptr;
}

arc_pln_disk* tableViewOf(stddisk* disk) {
  auto* a = dynamic_cast<archive_disk*>(disk);
  if (!a || !a->hasDiskItem) return nullptr;
  // Only a finished view is cached. When the reader or the stream is missing, nothing is stored
  // and the next call tries again.
  if (a->tableView) return a->tableView;
  BackupImageReaderImp* reader = archiveReaderOf(a->computer);
  if (!reader) return nullptr;
  std::unique_ptr<DiskInputStream> stream(reader->OpenDiskStream(a->itemIndex));
  if (!stream) return nullptr;
  auto view = std::make_unique<arc_pln_disk>(stream.get());
  PartitionWalker w;
  walkerInit(w, view.get(), kWalkNoMarks | kWalkNoIds);
  // A nonzero result from walkerStep ends the walk early, and the view is still kept with what was
  // read up to then.
  do {
    if (walkerStep(w)) break;
  } while (walkerNext(w));
  // The stream is destroyed on return while the view lives on with the disk, so the pointer is
  // cleared to keep RawTransfer from using a freed object.
  view->stream = nullptr;  // the stream goes now; later transfers fail
  a->tableView = view.release();
  return a->tableView;
}

}  // namespace volcore
