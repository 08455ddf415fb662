// builder.cpp --- the archive builder: items into data streams, then the archive's end
#include "backup/archive/builder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "backup/archive/backup_errors.h"
#include "backup/archive/committed_progress.h"
#include "backup/archive/output_stream.h"
#include "backup/archive/random_bytes.h"
#include "backup/archive/record_store.h"
#include "generic/iface.h"
#include "library/endian.h"

namespace volcore {

// Writes disks and partitions into one archive over a single writer. Each add call streams its
// sectors out as chunks straight away and keeps only a small item in memory, with the position and
// length of the stream's trailer. Finishing writes one record block per item, then the archive
// store, its length and the magic. An item joins the list only after its stream has closed, so a
// failed add leaves no item behind. Compression settings are read at each add, so they must be set
// beforehand. The writer belongs to this code from the first call, even when no builder results.
BackupImageBuilderImp* CreateBackupImageBuilder(o_file* writer) {
  if (!writer) return nullptr;
  if (writer->status) {
    delete writer;
    return nullptr;
  }
  BackupImageBuilderImp* builder = new (std::nothrow) BackupImageBuilderImp(writer);
  if (!builder) delete writer;
  return builder;
}

BackupImageBuilderImp::BackupImageBuilderImp(o_file* writer) : out_(new StreamWrapper(writer)) {}

BackupImageBuilderImp::~BackupImageBuilderImp() {
  std::fill(password_, password_ + sizeof password_, 0);
}

uint32_t BackupImageBuilderImp::SetComments(const void* bytes, uint32_t length) {
  // Cleared before the copy, so a failed allocation leaves no comments rather than the previous
  // ones.
  comments_.clear();
  if (length == 0 || !bytes) return 0;
  try {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    comments_.assign(p, p + length);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return length;
}

void BackupImageBuilderImp::SetPassword(const void* bytes, uint32_t length) {
  // The old record is dropped first, so a null pointer or length 0 leaves the builder without a
  // password. The flag is set again only after the new record is complete.
  hasPassword_ = false;
  std::fill(password_, password_ + sizeof password_, 0);
  if (length == 0 || !bytes) return;
  // The salt must be in the front of the record before MD5Crypt works on that same buffer.
  FillRandomBytes(password_, kPasswordSaltSize);
  MD5Crypt(password_, bytes, length);
  hasPassword_ = true;
}

void BackupImageBuilderImp::SetCompression(const CompressionSettings& settings) {
  compression_.level = std::min<uint32_t>(settings.level, 9);
  // Readers refuse chunks above kMaxChunkBytes as damage, so none is written.
  compression_.chunkSize = static_cast<uint32_t>(std::min<uint64_t>(settings.chunkSize, kMaxChunkBytes));
}

// Bridges the two halves of the class: the Throwing methods do the work and signal failure by
// exception, and the public methods pass them through here to answer an error entry, or null on
// success.
template <typename F>
const ErrorEntry* BackupImageBuilderImp::Guarded(F work) {
  // After a write failure the archive is unusable.
  if (out_->status) return &ErrWrite;
  return CatchError(work);
}

const ErrorEntry* BackupImageBuilderImp::AddPartition(const PartitionInformation& record,
                                                      const RestoreOptions& options,
                                                      ProgressCallback progress) {
  return Guarded([&] { AddPartitionThrowing(record, options, progress); });
}

void BackupImageBuilderImp::AddPartitionThrowing(const PartitionInformation& record,
                                                 const RestoreOptions& options,
                                                 ProgressCallback progress) {
  PartitionInformation copy = record;
  // Without a device there is nothing to compare with, so only a sector size of 0 is refused.
  if (copy.sectorSize == 0 || (copy.device && copy.sectorSize != copy.device->sectorSize))
    throw Error(ErrBackupSectorSize);
  // Only the working copy loses its file system kind. The choice of block size below and
  // BackupVolume then see a partition without a file system.
  if (options.sectorMode) copy.kind = kFsNone;

  // Blocks follow the file system's clusters when a chunk holds whole ones.
  uint32_t R = std::max<uint32_t>(1, compression_.chunkSize / copy.sectorSize);
  // R is sectors per chunk, B sectors per block, K blocks per chunk, and A the block offset within
  // B. With 0x40000-byte chunks and 512-byte sectors R is 512; 8-sector clusters then give B = 8
  // and K = 64.
  uint32_t B = 0, A = 0;
  if (copy.kind != kFsNone) {
    // Clusters larger than a chunk are halved while even: with R = 512, 1024 sectors become 512.
    // An odd size still above R falls through to the fixed blocks below.
    B = copy.sectorsPerBlock;
    while (B > R && B % 2 == 0) B /= 2;
    if (B != 0 && B <= R) A = copy.module260 % B;
  }
  // Fixed blocks need no alignment, so A is 0. With R = 512, B is 64 and K is 8.
  if (copy.kind == kFsNone || B == 0 || B > R) {
    B = std::max<uint32_t>(1, R / 8);
    A = 0;
  }
  uint32_t K = R / B;
  // Both divisions round down, and the two extra chunks make up for what they drop: 1000 sectors
  // with B = 8 and K = 64 give 125, then 1, then a capacity of 3.
  uint32_t capacity = copy.sectorCount / B / K + 2;

  PartitionOutputStream stream(*out_, copy.sectorSize, B, K, capacity, A,
                               static_cast<int>(compression_.level), PipelineThreads(threads_));
  CommittedProgress committed(progress, stream.stream());
  BackupVolume(copy, &stream, committed.callback());
  Item item;
  // Closing supplies the trailer position and length that FinishThrowing stores, so it must come
  // before the item is pushed.
  stream.stream().CloseStream(item.trailerPosition, item.trailerLength);
  committed.Refresh();
  item.partition = record;  // the stored kind stays the file system's, also in sector mode
  // The stream holds every sector of the partition: a restore must put all of
  // them back, whatever size the file system (or a failed scan) gave.
  if (options.sectorMode) item.partition.fsSectors = record.sectorCount;
  item.options = options;
  items_.push_back(item);
}

const ErrorEntry* BackupImageBuilderImp::AddDisk(const DiskRecord& record, simpledisk* device,
                                                 const SectorRange* ranges, uint32_t rangeCount,
                                                 CancelByte* cancel, ProgressCallback progress) {
  return Guarded([&] { AddDiskThrowing(record, device, ranges, rangeCount, cancel, progress); });
}

void BackupImageBuilderImp::AddDiskThrowing(const DiskRecord& record, simpledisk* device,
                                            const SectorRange* ranges, uint32_t rangeCount,
                                            CancelByte* cancel, ProgressCallback progress) {
  Item item;
  item.disk = true;
  item.diskRecord = record;
  item.diskRecord.storedSectors = 0;
  // A disk without ranges is still recorded, with no stream and a zero trailer position and
  // length. The device may be null here.
  if (rangeCount == 0) {
    items_.push_back(item);
    return;
  }
  if (!device || record.sectorSize == 0 || record.sectorSize != device->sectorSize)
    throw Error(ErrBackupSectorSize);
  const uint32_t S = record.sectorSize;
  // Summed in 64 bits so that a total past the 32-bit limit is caught instead of wrapping.
  uint64_t total = 0;
  for (uint32_t i = 0; i < rangeCount; ++i) total += ranges[i].count;
  if (total > 0xFFFFFFFFu) throw Error(ErrTooManySectors);
  const uint32_t total32 = static_cast<uint32_t>(total);
  if (progress) progress(0, total32);

  uint32_t R = std::max<uint32_t>(1, compression_.chunkSize / S);
  // The extra chunk covers a partial last one: 1000 sectors at R = 512 need 1000 / 512 + 1 = 2.
  DiskOutputStream stream(*out_, S, R, static_cast<uint32_t>(total / R + 1),
                          static_cast<int>(compression_.level), PipelineThreads(threads_));
  constexpr uint32_t kPiece = 63;
  std::vector<uint8_t> buffer(size_t{kPiece} * S);
  uint32_t done = 0, committed = 0;
  for (uint32_t i = 0; i < rangeCount; ++i) {
    uint64_t sector = ranges[i].first;
    uint32_t left = ranges[i].count;
    while (left > 0) {
      // Pieces stop at the end of a range: 150 sectors are read as 63, 63 and 24.
      uint32_t n = std::min(left, kPiece);
      uint32_t got = 0;
      // The source disk failed: that is a read error, not a write error.
      if (!device->Transfer(kTransferRead, static_cast<uint32_t>(sector), buffer.data(), n, got))
        throw Error(ErrRead);
      stream.Write(static_cast<uint32_t>(sector), n, buffer.data());
      sector += n;
      left -= n;
      done += n;
      // Sectors still waiting in the stream are not reported as progress: 126 read with 100
      // pending counts as 26.
      committed = done - static_cast<uint32_t>(stream.PendingSectors());
      if (progress) progress(committed, total32);
      if (cancel && cancel->load()) throw Error(ErrCanceled);
    }
  }
  stream.Close(item.trailerPosition, item.trailerLength);
  // The last report in the loop may lag behind by the pending sectors. After Close they are
  // written, so the full total is reported once.
  if (progress && committed != done) progress(done, total32);
  item.diskRecord.storedSectors = total32;
  items_.push_back(item);
}

const ErrorEntry* BackupImageBuilderImp::FinishArchive() {
  // Tested ahead of the empty check, so a write failure is reported as such even when no item was
  // completed.
  if (out_->status) return &ErrWrite;
  if (items_.empty()) return &ErrEmptyArchive;
  return Guarded([&] { FinishThrowing(); });
}

void BackupImageBuilderImp::FinishThrowing() {
  // The blocks start where the last data stream ended, so this must be taken before the first
  // block is written.
  const uint64_t blocksOffset = out_->Count();
  uint64_t blocksLength = 0;
  for (const Item& item : items_) {
    StoreBuilder store;
    if (item.disk) {
      store.Add(kIdDiskItem, nullptr, 0, true);
      WriteDiskRecord(item.diskRecord, store);
    } else {
      WritePartitionRecord(item.partition, store);
      WriteRestoreOptions(item.options, store);
    }
    store.AddU64(kIdTrailerPosition, item.trailerPosition);
    store.AddU32(kIdTrailerLength, item.trailerLength);
    // The 16-bit length counts its own two bytes, so a store may take at most 65533 bytes. A
    // 300-byte store is written with length 302.
    if (store.PackedSize() + 2 > 0xFFFF) throw Error(ErrStoreRecordTooLong);
    std::vector<uint8_t> block(store.PackedSize() + 2);
    le::put16(block.data(), static_cast<uint16_t>(block.size()));
    store.Pack(block.data() + 2);
    out_->Write(block.data(), block.size());
    blocksLength += block.size();
  }
  if (blocksLength > 0xFFFFFFFFu) throw Error(ErrTooManySectors);

  StoreBuilder archive;
  // The ids used for an item's trailer hold the offset and length of all item blocks in this
  // store.
  archive.AddU64(kIdTrailerPosition, blocksOffset);
  archive.AddU32(kIdTrailerLength, static_cast<uint32_t>(blocksLength));
  archive.Add(kIdComments, comments_.data(), comments_.size());
  if (hasPassword_) archive.Add(kIdPassword, password_, sizeof password_, true);
  std::vector<uint8_t> tail(archive.PackedSize() + 8);
  archive.Pack(tail.data());
  // Length and magic come last so that a reader can work back from the end. For a 100-byte store
  // the tail is 108 bytes, with the length at 100 and the magic at 104.
  le::put32(tail.data() + archive.PackedSize(), static_cast<uint32_t>(archive.PackedSize()));
  le::put32(tail.data() + archive.PackedSize() + 4, kArchiveMagic);
  out_->Write(tail.data(), tail.size());
  out_->flush();
}

}  // namespace volcore
