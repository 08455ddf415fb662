// restore.cpp --- the archive reader's restore operations: disk items and partition items
#include <algorithm>
#include <memory>
#include <new>

#include "backup/archive/chunk_pipeline.h"
#include "backup/archive/reader.h"
#include "backup/archive/restore_copy.h"
#include "generic/iface.h"
#include "library/endian.h"

namespace volcore {

namespace {

// The item's record and its stream's trailer must agree on the sector size:
// the processors attach to the stream with the record's.
void CheckSectorSize(const InputStream& stream, const PartitionInformation& item) {
  if (stream.sectorSize != item.sectorSize) throw Error(ErrImageCorrupted);
}

// Decides, before the first sector is written, whether the fix-up after a
// sector-for-sector restore can run: the stored record must pass the
// processor's own load (as the fix-up will do it, onto the destination), and
// the file system in the stream must open within the record's size. A
// damaged record or boot sector is then a corrupted image, and the
// destination keeps what it held.
void CheckRestorable(InputStream& stream, const PartitionInformation& item, uint8_t kind) {
  if (kind == 0) return;
  try {
    std::unique_ptr<FSProcessor> loaded = CreateFSProcessor(kind);
    loaded->Attach(item.device, item.sectorSize, item.startSector, item.sectorCount, nullptr,
                   nullptr, 0);
    loaded->LoadPartitionInfo(item);
    PartitionInformation stored = item;
    stored.device = &stream;
    stored.startSector = 0;
    stored.sectorCount = item.fsSectors;
    stored.bootSectorAddress = 0;
    stored.cancelFlag = nullptr;
    OpenFileSystem(stored, kind);
  } catch (const Error& e) {
    // Faults of the archive itself or of the machine keep their own answer.
    if (e.is(ErrRead) || e.is(ErrNotEnoughMemory) || e.is(ErrImageVersion)) throw;
    throw Error(ErrImageCorrupted);
  }
}

}  // namespace

const ErrorEntry* BackupImageReaderImp::AnalysePartition(uint32_t index,
                                                         PartitionInformation& record) {
  const ErrorEntry* answer = CatchError([&] {
    CancelByte* cancel = record.cancelFlag;
    RestoreOptions options;
    uint64_t position;
    uint32_t length;
    ReadPartitionItem(index, record, options, position, length);
    if (index < analysed_.size() && analysed_[index]) record = *analysed_[index];
    record.cancelFlag = cancel;
    if (record.error) throw Error(*record.error);
    if (record.checked) return;
    if (analysed_.empty()) analysed_.resize(itemOffsets_.size());
    if (!analysed_[index]) analysed_[index] = std::make_unique<PartitionInformation>(record);

    const ErrorEntry* outcome = CatchError([&] {
      InputStream stream(*archive_, position, length, record.fsSectors);
      CheckSectorSize(stream, record);
      PartitionInformation fresh;
      InitPartitionInfo(fresh);
      fresh.device = &stream;
      fresh.sectorSize = record.sectorSize;
      fresh.sectorCount = record.fsSectors;
      fresh.kind = record.kind;
      fresh.cancelFlag = record.cancelFlag;
      CheckVolumeThrowing(fresh);
      fresh.device = record.device;
      fresh.startSector = record.startSector;
      fresh.sectorCount = record.sectorCount;
      record = fresh;
    });
    // A cancelled check is not remembered: the next call checks again.
    if (outcome != &ErrCanceled) {
      record.error = outcome;
      *analysed_[index] = record;
      analysed_[index]->cancelFlag = nullptr;
    }
    if (outcome) throw Error(*outcome);
  });
  return answer;
}

const ErrorEntry* BackupImageReaderImp::RestoreDisk(uint32_t index, simpledisk* destination,
                                                    CancelByte* cancel,
                                                    ProgressCallback progress) {
  return CatchError([&] {
    if (!destination) throw Error(ErrInternal);
    DiskRecord record;
    uint64_t position;
    uint32_t length;
    ReadDiskItem(index, record, position, length);
    DiskInputStream stream(*archive_, position, length, record);
    // A sector of another size would over- or under-run the device's buffer.
    if (stream.sectorSize != destination->sectorSize) throw Error(ErrInvalidFormat);
    const std::vector<ChunkEntry>& table = stream.chunks();
    // Decompress every chunk first: the item's first sectors are usually the
    // partition tables, and a damaged chunk found later must not leave a new
    // table over the old one.
    for (uint32_t i = 0; i < table.size(); ++i) stream.LoadChunk(i);

    const uint32_t total = record.storedSectors;
    uint32_t done = 0;
    if (progress) progress(0, total);
    for (uint32_t i = 0; i < table.size(); ++i) {
      uint32_t records = stream.LoadChunk(i);
      for (uint32_t r = 0; r < records; ++r) {
        const uint8_t* at = stream.Record(r);
        uint32_t written = 0;
        if (!destination->Transfer(kTransferWrite, le::get32(at), const_cast<uint8_t*>(at + 4), 1,
                                   written))
          throw Error(writeFailure());
        ++done;
        if (progress) progress(done, total);
        if (cancel && cancel->load()) throw Error(ErrCanceled);
      }
    }
  });
}

const ErrorEntry* BackupImageReaderImp::RestorePartition(uint32_t index,
                                                         PartitionInformation& destination,
                                                         const FormatParameters& params) {
  return CatchError([&] {
    PartitionInformation item;
    InitPartitionInfo(item);
    RestoreOptions options;
    uint64_t position;
    uint32_t length;
    ReadPartitionItem(index, item, options, position, length);
    item.cancelFlag = destination.cancelFlag;
    if (!destination.device) throw Error(ErrInternal);

    if (params.kind != 0) {
      // File-system-wise: the stream is the source partition, from sector 0.
      if (item.bootSectorAddress) {
        if (item.bootSectorAddress < item.startSector) throw Error(ErrImageCorrupted);
        item.bootSectorAddress -= item.startSector;
      }
      item.startSector = 0;
      item.sectorCount = item.fsSectors;
      InputStream stream(*archive_, position, length, item.fsSectors);
      CheckSectorSize(stream, item);
      item.device = &stream;
      RestoreWithResize(destination, item, params);
      return;
    }

    if (item.fsSectors > destination.sectorCount) throw Error(ErrResizeImpossible);
    if (item.bootSectorAddress)
      item.bootSectorAddress += destination.startSector - item.startSector;
    item.device = destination.device;
    item.startSector = destination.startSector;
    item.sectorCount = destination.sectorCount;
    FormatParameters fix = params;
    // A stream of every sector (sector mode) needs no file-system fix-up.
    fix.kind = options.sectorMode ? 0 : item.kind;
    {
      InputStream stream(*archive_, position, length, item.fsSectors);
      CheckSectorSize(stream, item);
      if (stream.sectorSize != item.device->sectorSize) throw Error(ErrInvalidFormat);
      CheckRestorable(stream, item, fix.kind);
      CopyStoredSectors(stream, *item.device, item.startSector, item.cancelFlag, params.progress,
                        PipelineThreads(threads_));
    }
    FinishVolumeRestore(item, fix);
    destination = item;
  });
}

}  // namespace volcore
