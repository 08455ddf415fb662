// reader.cpp --- the archive reader: end marker, archive store, item blocks, streams
#include "backup/archive/reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "backup/archive/chunk_pipeline.h"
#include "backup/archive/record_store.h"
#include "backup/archive/restore_copy.h"
#include "backup/archive/trailer_reader.h"
#include "backup/archive/volume_reader.h"
#include "library/endian.h"

namespace backupmedia {

MultiFileArchiveReader* OpenArchiveReader(ri_dir* dir, const char16_t* prefix,
                                          const char16_t* extension, NextVolumeCallback* callback) {
  if (!dir || !prefix || !extension) return nullptr;
  const char16_t* name = prefix;
  // open_path gets the address of name and may move it past a path, so the reader is built from
  // name and not from prefix.
  ri_dir* holder = dir->open_path(&name);
  if (!holder) return nullptr;
  MultiFileArchiveReader* reader = nullptr;
  try {
    reader = new MultiFileArchiveReader(holder, name, extension, callback);
  } catch (const std::bad_alloc&) {
    delete holder;
    return nullptr;
  }
  if (reader->status) {
    delete reader;
    return nullptr;
  }
  return reader;
}

}  // namespace backupmedia

namespace volcore {

// ErrRead stands as the answer for a null archive or one with a status, because no constructor
// runs then to give a closer reason. After a null answer the caller must not use the archive
// again.
BackupImageReaderImp* CreateBackupImageReader(ri_file* archive, const ErrorEntry** why) {
  const ErrorEntry* failure = &ErrRead;
  BackupImageReaderImp* reader = nullptr;
  if (archive && !archive->status) {
    failure = CatchError([&] { reader = new BackupImageReaderImp(archive); });
    if (failure) archive = nullptr;  // the half-built reader deleted it
  }
  if (!reader) delete archive;
  if (why) *why = reader ? nullptr : failure;
  return reader;
}

BackupImageReaderImp* CreateBackupImageReader(ri_file* archive) {
  return CreateBackupImageReader(archive, nullptr);
}

// Parses from the end backwards: the last 8 bytes hold the store length and the magic, the archive
// store lies just before them, and the store says where the item blocks are. With a total of 1000
// and a store length of 92, the store fills bytes 900..991 and the end marker 992..999.
BackupImageReaderImp::BackupImageReaderImp(ri_file* archive) : archive_(archive) {
  uint64_t total = archive_->size();
  if (total < 8) throw Error(ErrImageCorrupted);
  uint8_t end[8];
  ReadArchiveAt(*archive_, total - 8, end, sizeof end);
  uint32_t storeLength = le::get32(end);
  // The length test also keeps total - 8 - storeLength from wrapping below zero in the read and in
  // the range check further down.
  if (le::get32(end + 4) != kArchiveMagic || storeLength == 0 || storeLength > total - 8)
    throw Error(ErrImageCorrupted);
  // The volumes' end block gives the total: a damaged one can claim far more
  // than the files hold.
  std::vector<uint8_t> store = ReadArchiveBytes(*archive_, total - 8 - storeLength, storeLength);
  StoreReader s(store.data(), store.size());
  uint8_t f[8];
  // In the archive store these two ids locate the item blocks; in an item's own store the same ids
  // locate that item's stream trailer. Absent records read as 0, which LoadItems takes as an
  // archive without items.
  s.Get(kIdTrailerPosition, f, 8);
  blocksOffset_ = le::get64(f);
  s.Get(kIdTrailerLength, f, 4);
  blocksLength_ = le::get32(f);
  const uint8_t* text;
  size_t textLength;
  // The bytes are copied because text points into store, which dies with this constructor.
  if (s.Find(kIdComments, &text, &textLength)) comments_.assign(text, text + textLength);
  hasPassword_ = s.Get(kIdPassword, password_, sizeof password_);
  // Must follow the last lookup: a record not asked for by now counts as an unsupported image
  // version.
  s.CheckAllUsed();
  // The item blocks lie before the archive store.
  if (blocksOffset_ > total - 8 - storeLength ||
      blocksLength_ > total - 8 - storeLength - blocksOffset_)
    throw Error(ErrImageCorrupted);
  // Without a password, damaged item blocks make the constructor throw; with one, the blocks are
  // not read until CheckPassword.
  locked_ = hasPassword_;
  if (!locked_) LoadItems();
}

BackupImageReaderImp::~BackupImageReaderImp() {
  std::fill(password_, password_ + sizeof password_, 0);
}

// Reads all item blocks at once and indexes where each begins. A block is a u16 length, which
// counts its own two bytes, followed by a record store: blocks of 30 and 12 bytes give the offsets
// 0 and 30 when blocksLength_ is 42.
void BackupImageReaderImp::LoadItems() {
  if (blocksLength_ == 0 || !blocks_.empty()) return;
  try {
    blocks_ = ReadArchiveBytes(*archive_, blocksOffset_, blocksLength_);
    size_t at = 0;
    while (at < blocks_.size()) {
      size_t left = blocks_.size() - at;
      if (left < 2) throw Error(ErrImageCorrupted);
      uint16_t length = le::get16(blocks_.data() + at);
      // A length of 0 would keep the loop in place forever, and one below 2 would wrap the
      // subtraction in Item. The upper bound keeps every store inside blocks_.
      if (length < 2 || length > left) throw Error(ErrImageCorrupted);
      itemOffsets_.push_back(static_cast<uint32_t>(at));
      at += length;
    }
  } catch (...) {
    blocks_.clear();
    itemOffsets_.clear();
    blocksLength_ = 0;
    throw;
  }
}

// The pointer leads into blocks_, so it holds only while that vector is unchanged. A block of 30
// bytes yields a store of 28. Before the items are loaded every index is out of range and throws.
std::pair<const uint8_t*, size_t> BackupImageReaderImp::Item(uint32_t index) const {
  if (index >= itemOffsets_.size()) throw Error(ErrInvalidFormat);
  const uint8_t* block = blocks_.data() + itemOffsets_[index];
  return {block + 2, le::get16(block) - 2u};
}

void BackupImageReaderImp::ReadPartitionItem(uint32_t index, PartitionInformation& record,
                                             RestoreOptions& options, uint64_t& trailerPosition,
                                             uint32_t& trailerLength) {
  auto [store, length] = Item(index);
  StoreReader s(store, length);
  // Partition and disk items share one index range, and the disk marker tells them apart; asking
  // for the wrong sort is a format error.
  if (s.Find(kIdDiskItem)) throw Error(ErrInvalidFormat);
  uint8_t f[8];
  s.Get(kIdTrailerPosition, f, 8);
  trailerPosition = le::get64(f);
  s.Get(kIdTrailerLength, f, 4);
  trailerLength = le::get32(f);
  ReadPartitionRecord(record, s);
  ReadRestoreOptions(options, s);
  // The trailer ids, the partition record and the restore options together cover what a partition
  // item may hold, so a new id needs its lookup added before this check.
  s.CheckAllUsed();
}

void BackupImageReaderImp::ReadDiskItem(uint32_t index, DiskRecord& record,
                                        uint64_t& trailerPosition, uint32_t& trailerLength) {
  auto [store, length] = Item(index);
  StoreReader s(store, length);
  // The lookup also marks the marker as used, which CheckAllUsed needs.
  if (!s.Find(kIdDiskItem)) throw Error(ErrInvalidFormat);
  uint8_t f[8];
  s.Get(kIdTrailerPosition, f, 8);
  trailerPosition = le::get64(f);
  s.Get(kIdTrailerLength, f, 4);
  trailerLength = le::get32(f);
  ReadDiskRecord(record, s);
  s.CheckAllUsed();
}

const ErrorEntry* BackupImageReaderImp::GetItemInfo(uint32_t index, PartitionInformation& record,
                                                    RestoreOptions& options) {
  return CatchError([&] {
    uint64_t position;
    uint32_t length;
    ReadPartitionItem(index, record, options, position, length);
    // The stored item is read even when a checked record replaces it, since the options come only
    // from there. A failed check shows in record.error, while this call still answers null.
    if (index < analysed_.size() && analysed_[index]) record = *analysed_[index];
  });
}

SafeInputStream* BackupImageReaderImp::OpenPartitionStream(uint32_t index) {
  SafeInputStream* stream = nullptr;
  CatchError([&] {
    PartitionInformation record;
    InitPartitionInfo(record);
    RestoreOptions options;
    uint64_t position;
    uint32_t length;
    ReadPartitionItem(index, record, options, position, length);
    // The stream works on the reader's own archive_, which is why it must not outlive the reader.
    stream = new SafeInputStream(*archive_, position, length, record.fsSectors);
  });
  return stream;
}

// The comments come from the archive store, so they are given even while the archive is locked. No
// terminator is added; with 40 comment bytes and a size of 100, size comes back as 40.
void BackupImageReaderImp::GetComments(void* buffer, uint32_t& size) {
  uint32_t length = static_cast<uint32_t>(comments_.size());
  if (!buffer) {
    size = length;
    return;
  }
  size = std::min(size, length);
  if (size) std::memcpy(buffer, comments_.data(), size);
}

bool BackupImageReaderImp::CheckPassword(const void* bytes, uint32_t length) {
  if (!locked_) return true;
  // Cleared before the comparison, so that a wrong password leaves no reason from an earlier call
  // behind.
  passwordError_ = nullptr;
  if (!PasswordMatches(password_, bytes, length)) return false;
  // Damaged item blocks must not pass for an archive without items.
  passwordError_ = CatchError([&] { LoadItems(); });
  if (passwordError_) return false;
  locked_ = false;
  return true;
}

uint32_t BackupImageReaderImp::GetItemCount() {
  return locked_ ? 0 : static_cast<uint32_t>(itemOffsets_.size());
}

// A bad index or a broken store also answers false. VerifyItem relies on the partition path then
// meeting the same fault and reporting it.
bool BackupImageReaderImp::IsDiskItem(uint32_t index) {
  bool disk = false;
  CatchError([&] {
    auto [store, length] = Item(index);
    StoreReader s(store, length);
    disk = s.Find(kIdDiskItem);
  });
  return disk;
}

const ErrorEntry* BackupImageReaderImp::GetDiskInfo(uint32_t index, DiskRecord& record) {
  return CatchError([&] {
    uint64_t position;
    uint32_t length;
    ReadDiskItem(index, record, position, length);
  });
}

DiskInputStream* BackupImageReaderImp::OpenDiskStream(uint32_t index) {
  DiskInputStream* stream = nullptr;
  CatchError([&] {
    DiskRecord record;
    uint64_t position;
    uint32_t length;
    ReadDiskItem(index, record, position, length);
    stream = new DiskInputStream(*archive_, position, length, record);
  });
  return stream;
}

const ErrorEntry* BackupImageReaderImp::VerifyItem(uint32_t index, CancelByte* cancel) {
  return CatchError([&] {
    uint64_t position;
    uint32_t length;
    if (IsDiskItem(index)) {
      DiskRecord record;
      ReadDiskItem(index, record, position, length);
      DiskInputStream stream(*archive_, position, length, record);
      for (uint32_t i = 0; i < stream.chunks().size(); ++i) {
        // Loading is the whole check here; the records are not looked at.
        stream.LoadChunk(i);
        if (cancel && cancel->load()) throw Error(ErrCanceled);
      }
      return;
    }
    PartitionInformation record;
    InitPartitionInfo(record);
    RestoreOptions options;
    ReadPartitionItem(index, record, options, position, length);
    InputStream stream(*archive_, position, length, record.fsSectors);
    // Chunks with size 0 in the table are left out of the work: sizes 500, 0, 300 give the list 0,
    // 2.
    std::vector<uint32_t> stored;
    for (uint32_t c = 0; c < stream.chunks().size(); ++c)
      if (stream.chunks()[c].size != 0) stored.push_back(c);
    // The callback ignores the expanded bytes and serves only to poll for cancelling; its throw
    // ends the run and becomes the answer through CatchError.
    ExpandChunksInOrder(stream, stored, PipelineThreads(threads_), [&](uint32_t, const uint8_t*) {
      if (cancel && cancel->load()) throw Error(ErrCanceled);
    });
  });
}

}  // namespace volcore
