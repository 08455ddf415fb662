// fs.cpp --- the processor base: attach, bounded sector I/O, record save and load
#include "generic/fs.h"

#include <cstring>
#include <ctime>

#include <random>

namespace volcore {

namespace {

// The cancel byte of processors that were given none.
CancelByte gNeverCanceled{0};

void NoProgress(uint32_t, uint32_t) {}

constexpr uint32_t kMaxBufferSize = 0x400000;
// A lower limit set by a test; 0 none.
std::atomic<uint32_t> gBufferLimit{0};

// A new volume id until a module sets one: distinct per processor.
void RandomVolumeId(uint8_t* id, size_t n) {
  std::random_device source;
  for (size_t i = 0; i < n; ++i) id[i] = static_cast<uint8_t>(source());
}

}  // namespace

FSProcessor::FSProcessor() : cancelFlag(&gNeverCanceled), progress(&NoProgress) {
  RandomVolumeId(volumeId, sizeof volumeId);
}

FSProcessor::~FSProcessor() = default;

void FSProcessor::FinishRestore(const FormatParameters&) {}

void FSProcessor::SavePartitionInfo(PartitionInformation& out) {
  InitPartitionInfo(out);
  out.device = device;
  out.sectorSize = sectorSize;
  out.startSector = startSector;
  out.sectorCount = partitionSectors;
  out.fsSectors = sectorCount;
  out.kind = GetType();
  out.freeBlocks = freeBlocks;
  out.badBlocks = badBlocks;
  out.sectorsPerBlock = sectorsPerBlock;
  out.blockCount = blockCount;
  out.fileCount = fileCount;
  out.directoryCount = directoryCount;
  out.dataBytes = dataBytes;
  out.bootSectorAddress = bootSectorAddress;
  out.cancelFlag = cancelFlagGiven;
  std::memcpy(out.volumeId, volumeId, sizeof volumeId);
  std::memcpy(out.label, label, sizeof label);
}

void FSProcessor::LoadPartitionInfo(const PartitionInformation& in) {
  sectorCount = in.fsSectors;
  sectorSize = in.sectorSize;
  freeBlocks = in.freeBlocks;
  badBlocks = in.badBlocks;
  blockCount = in.blockCount;
  sectorsPerBlock = in.sectorsPerBlock;
  fileCount = in.fileCount;
  directoryCount = in.directoryCount;
  dataBytes = in.dataBytes;
  std::memcpy(volumeId, in.volumeId, sizeof volumeId);
  std::memcpy(label, in.label, sizeof label);
  if (sectorSize == 0 || sectorCount == 0 || blockCount == 0 || badBlocks > blockCount ||
      freeBlocks > blockCount - badBlocks)
    throw Error(ErrBadPartitionInfo);
  // On a device, the sector size sizes every buffer handed to it, and the
  // file system bounds all I/O: it must not reach past the partition.
  if (device && (sectorSize != device->sectorSize || sectorCount > partitionSectors))
    throw Error(ErrBadPartitionInfo);
}

void FSProcessor::SetVolumeLabel(const FormatParameters&) { throw Error(ErrSetLabel); }

void FSProcessor::GetSnapshotMap(NumberArray&, Bitmap&) { throw Error(ErrNoSnapshotMap); }

void FSProcessor::Attach(simpledisk* dev, uint32_t size, uint32_t start, uint32_t count,
                         CancelByte* cancel, ProgressCallback callback, uint32_t bootSector) {
  if (size == 0) {
    if (!dev) throw Error(ErrNoSectorSize);
    size = dev->sectorSize;
  } else if (dev && size != dev->sectorSize) {
    throw Error(ErrSectorSizeMismatch);
  }
  // Sector numbers are 32 bits (as in a partition table): a partition that
  // reaches past 2^32 sectors would be read and written wrapped round to the
  // start of the disk. It is refused before anything is transferred.
  if (uint64_t{start} + count > (uint64_t{1} << 32)) throw Error(ErrInvalidPartitionSize);
  device = dev;
  sectorSize = size;
  startSector = start;
  partitionSectors = count;
  sectorCount = count;
  cancelFlagGiven = cancel;
  cancelFlag = cancel ? cancel : &gNeverCanceled;
  progress = callback ? callback : &NoProgress;
  bootSectorAddress = bootSector;
}

void FSProcessor::ReadSectors(uint32_t first, uint32_t count, void* buffer) {
  if (count > sectorCount || first > sectorCount - count) throw Error(ErrReadOutside);
  // A layout-only processor has nothing to read from.
  if (!device) throw Error(ErrRead);
  if (!device->Transfer(kTransferRead, startSector + first, buffer, count, transferScratch()))
    throw Error(ErrRead);
  if (CancelRequested()) throw Error(ErrCanceled);
}

void FSProcessor::WriteSectors(uint32_t first, uint32_t count, const void* buffer) {
  if (count > sectorCount || first > sectorCount - count) throw Error(ErrWriteOutside);
  if (!device) throw Error(ErrWrite);
  // Transfer moves data in either direction through one buffer pointer; a
  // write only reads from it.
  if (!device->Transfer(kTransferWrite, startSector + first, const_cast<void*>(buffer), count,
                        transferScratch()))
    throw Error(writeFailure());
  sectorsWritten += count;
  if (CancelRequested()) throw Error(ErrCanceled);
}

void FSProcessor::GetGeometry(uint16_t& heads, uint16_t& sectorsPerTrack) const {
  heads = device ? static_cast<uint16_t>(device->maxHead + 1) : 16;
  sectorsPerTrack = device ? device->sectorsPerTrack : 63;
}

uint32_t FSProcessor::GetCreationTime() {
  if (creationTime == 0) creationTime = static_cast<uint32_t>(std::time(nullptr));
  return creationTime;
}

uint32_t FSProcessor::GetMaxBufferSize() {
  const uint32_t limit = gBufferLimit.load(std::memory_order_relaxed);
  return limit ? limit : kMaxBufferSize;
}

void FSProcessor::LimitMaxBufferSize(uint32_t bytes) {
  gBufferLimit.store(bytes, std::memory_order_relaxed);
}

void FSProcessor::DetachCancelFlag() { cancelFlag = &gNeverCanceled; }

void FSProcessor::TransferBlockRuns(const FSProcessor& geometry, FSProcessor& object,
                                    uint8_t operation, const uint32_t* blocks, uint32_t count,
                                    void* buffer) {
  const uint32_t sectorsPerBlock = geometry.sectorsPerBlock;
  const uint64_t blockBytes = uint64_t{sectorsPerBlock} * geometry.sectorSize;
  uint8_t* base = static_cast<uint8_t*>(buffer);
  uint32_t i = 0;
  while (i < count) {
    uint32_t run = 1;
    while (i + run < count && blocks[i + run - 1] != UINT32_MAX &&
           blocks[i + run] == blocks[i + run - 1] + 1)
      ++run;
    uint64_t sector = uint64_t{blocks[i]} * sectorsPerBlock;
    uint64_t sectors = uint64_t{run} * sectorsPerBlock;
    // Block numbers come from the volume: a run past 32-bit sector numbers
    // is outside any partition.
    if (sector + sectors > UINT32_MAX)
      throw Error(operation == kTransferRead ? ErrReadOutside : ErrWriteOutside);
    uint8_t* at = base + i * blockBytes;
    if (operation == kTransferRead)
      object.ReadSectors(static_cast<uint32_t>(sector), static_cast<uint32_t>(sectors), at);
    else
      object.WriteSectors(static_cast<uint32_t>(sector), static_cast<uint32_t>(sectors), at);
    i += run;
  }
}

void FSProcessor::ImageBlocks(FSProcessor& output, const uint32_t* blocks, uint32_t count,
                              void* buffer) {
  TransferBlockRuns(*this, kTransferRead, blocks, count, buffer);
  TransferBlockRuns(*this, output, kTransferWrite, blocks, count, buffer);
  output.progress(output.sectorsWritten, output.progressTotal);
}

}  // namespace volcore
