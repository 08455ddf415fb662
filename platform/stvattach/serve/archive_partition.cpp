// archive_partition.cpp --- opening the archive partition the helper serves
//
// Notes:
// - The whole item is read once before it is offered: a truncated or damaged
//   archive must fail the attach, not show up later as a drive whose files
//   read as errors. A volume that goes away afterwards still fails only the
//   reads that need it.
#include "platform/stvattach/serve/archive_partition.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "backup/archive/volume_reader.h"
#include "host/win32_dir.h"
#include "platform/stvattach/stvattach.h"

namespace stvattach {

// Opens one partition of a backup archive and serves byte ranges of it out of whole-sector reads.
// Open builds reader, stream and view in turn, each on the one before, and returns an error at the
// first step that fails; they are released here in the opposite order. Until an Open has
// succeeded, bytes_ is 0 and Read answers 0 without touching view_.
ArchivePartition::~ArchivePartition() {
  view_.reset();
  stream_.reset();
}

uint32_t ArchivePartition::Open(const std::u16string& before, const std::u16string& after, uint32_t item,
                                std::vector<uint8_t>& password) {
  // Its destructor runs on every return below, and explicit_bzero is not optimised away as a plain
  // memset could be.
  struct Wipe {
    std::vector<uint8_t>& bytes;
    ~Wipe() { explicit_bzero(bytes.data(), bytes.size()); }
  } wipe{password};
  std::unique_ptr<rio_dir> here(get_current_dir());
  backupmedia::MultiFileArchiveReader* volumes =
      here ? backupmedia::OpenArchiveReader(here.get(), before.c_str(), after.c_str(),
                                            &backupmedia::fixedMediaNextVolume())
           : nullptr;
  if (volumes == nullptr) return VB_ERROR_INVALID_DATA;
  reader_.reset(volcore::CreateBackupImageReader(volumes));
  if (!reader_) return VB_ERROR_INVALID_DATA;
  if (reader_->locked()) {
    const bool unlocked = reader_->CheckPassword(password.data(), static_cast<uint32_t>(password.size()));
    // Tells a check that could not be carried out (bad archive) from a password that does not
    // match.
    if (!unlocked) return reader_->passwordError() ? VB_ERROR_INVALID_DATA : VB_ERROR_INVALID_PASSWORD;
  }
  // The range is tested first, so IsDiskItem is never asked about an item past the end.
  if (item >= reader_->GetItemCount() || reader_->IsDiskItem(item)) return VB_ERROR_INVALID_PARAMETER;
  volcore::PartitionInformation record;
  volcore::RestoreOptions options;
  // GetItemInfo and VerifyItem answer non-zero on failure, the reverse of CheckPassword.
  if (reader_->GetItemInfo(item, record, options)) return VB_ERROR_INVALID_DATA;
  // Checked before VerifyItem, so an unsupported file system is refused without reading the whole
  // item.
  if (record.kind != volcore::kFsFat16 && record.kind != volcore::kFsFat32 && record.kind != volcore::kFsNtfs)
    return VB_ERROR_NOT_SUPPORTED;
  volcore::CancelByte cancel{0};
  if (reader_->VerifyItem(item, &cancel)) return VB_ERROR_INVALID_DATA;
  stream_.reset(reader_->OpenPartitionStream(item));
  if (!stream_ || stream_->sectorSize == 0) return VB_ERROR_INVALID_DATA;
  view_ = std::make_unique<volcore::PartitionView>(*stream_, record, options);
  // Widened before multiplying: 8388608 sectors of 512 bytes are 4 GiB, which would wrap to 0 in
  // 32 bits.
  bytes_ = uint64_t{view_->storedSectors()} * view_->bytesPerSector();
  kind_ = record.kind;
  size_t length = sizeof record.label;
  while (length > 0 && record.label[length - 1] == 0) --length;
  label_.assign(record.label, record.label + length);
  return VB_OK;
}

int64_t ArchivePartition::Read(uint64_t offset, uint64_t size, uint8_t* out) {
  // Also keeps `bytes_ - offset` below from wrapping.
  if (offset >= bytes_) return 0;
  size = std::min(size, bytes_ - offset);
  const uint32_t bps = view_->bytesPerSector();
  // With 512-byte sectors, offset 1000 and size 100 touch sectors 1 to 2: two are read, and the
  // copy starts 488 bytes into the buffer.
  const uint64_t first = offset / bps, last = (offset + size - 1) / bps;
  const auto count = static_cast<uint32_t>(last - first + 1);
  // One buffer is reused by all calls, so Reads on the same object must not overlap.
  sectors_.resize(static_cast<size_t>(count) * bps);
  if (!view_->Read(static_cast<uint32_t>(first), count, sectors_.data())) return -1;
  std::memcpy(out, sectors_.data() + (offset - first * bps), size);
  return static_cast<int64_t>(size);
}

}  // namespace stvattach
