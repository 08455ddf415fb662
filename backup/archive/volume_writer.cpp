// volume_writer.cpp --- writing the logical stream into numbered volume files
//
// Notes:
// - Every write to a volume file covers whole alignment units from an aligned
//   buffer, so unbuffered files (and CD media) take it as it is.
// - The buffer holds "committed" bytes (the logical stream, starting with the
//   current volume's header) followed by "pending" bytes (padding or the end
//   block), which are written but are not payload.
// - A volume whose header could not be written completely is deleted and
//   started again, so the retry asks the callback for the same volume.
// - Each volume is flushed, and then its folder, when it ends; a rename
//   comes only after that flush and is followed by a flush of the folder.
//   A failed flush is a write failure like any other: the archive is not
//   finished and its volumes go with the writer, save those the folder no
//   longer lets go (a file system the failure turned read-only), which stay.
#include "backup/archive/volume_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "backup/archive/random_bytes.h"
#include "library/endian.h"

namespace backupmedia {

namespace {

uint64_t RoundUp(uint64_t v, uint32_t align) { return (v + align - 1) / align * align; }
uint64_t RoundDown(uint64_t v, uint32_t align) { return v / align * align; }

}  // namespace

MultiFileArchiveWriter::MultiFileArchiveWriter(ExtendedFileSpace* space, std::u16string prefix,
                                               std::u16string extension,
                                               NextVolumeCallback* callback, uint64_t limit)
    : names_(std::move(prefix), std::move(extension)),
      space_(space),
      callback_(callback ? callback : &fixedMediaNextVolume()),
      limit_(limit) {
  uint32_t align = space_ ? space_->alignment() : 1;
  // Alignments are powers of two; anything else degrades to unaligned writes.
  align_ = (align != 0 && (align & (align - 1)) == 0) ? align : 1;
  capacity_ = std::max<size_t>(65536, align_);
  if (!space_ || !Reserve(capacity_ + align_ + 64)) {
    status = kStatusNoMemory;
    return;
  }
  uint8_t id[4];
  volcore::FillRandomBytes(id, sizeof id);
  archiveId_ = le::get32(id);
  PutHeader(1, 0);
  committed_ = kVolumeHeaderSize;
  if (limit_ != 0 && limit_ != kFillEachMedium && !(limit_ >> 63)) {
    limit_ = std::max<uint64_t>(limit_, kMinVolumeLimit);
    limit_ = RoundUp(limit_, align_);
  }
}

MultiFileArchiveWriter::~MultiFileArchiveWriter() {
  if (!finished_ && space_) {
    if (file_) {
      delete file_;
      file_ = nullptr;
      space_->delete_file(VolumeName(plainVolume_ == completed_ + 1 ? 0 : completed_ + 1));
    }
    for (uint32_t k = 1; k <= completed_; ++k) space_->delete_file(VolumeName(plainVolume_ == k ? 0 : k));
    space_->status = 0;
  }
  delete file_;
  if (created_ && space_) space_->before_next_volume();
  ::operator delete[](buffer_, std::align_val_t(std::max<size_t>(align_, 16)), std::nothrow);
}

bool MultiFileArchiveWriter::Reserve(size_t bytes) {
  if (bytes <= allocated_) return true;
  size_t size = RoundUp(std::max(bytes, allocated_ * 2), align_);
  std::align_val_t al{std::max<size_t>(align_, 16)};
  uint8_t* grown = static_cast<uint8_t*>(::operator new[](size, al, std::nothrow));
  if (!grown) return false;
  if (buffer_) {
    std::memcpy(grown, buffer_, committed_ + pending_);
    ::operator delete[](buffer_, al, std::nothrow);
  }
  buffer_ = grown;
  allocated_ = size;
  return true;
}

void MultiFileArchiveWriter::PutHeader(uint32_t number, size_t at) {
  le::put32(buffer_ + at + kHeaderMagic, kVolumeMagic);
  le::put32(buffer_ + at + kHeaderArchiveId, archiveId_);
  le::put32(buffer_ + at + kHeaderNumber, number);
}

void MultiFileArchiveWriter::TakeStatus(file_object& from) {
  if (from.status && !status) status = from.status;
  from.status = 0;
}

void MultiFileArchiveWriter::FlushFolder() {
  space_->flush_folder();
  TakeStatus(*space_);
}

const char16_t* MultiFileArchiveWriter::VolumeName(uint32_t number) {
  return names_.SetNumber(number);
}

void MultiFileArchiveWriter::write(const void* data, uint32_t count, uint32_t* done) {
  *done = 0;
  if (status) return;
  if (closed_) {
    status = kStatusUnsupported;
    return;
  }
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (count > 0) {
    size_t n = committed_ < capacity_ ? std::min<size_t>(count, capacity_ - committed_) : 0;
    std::memcpy(buffer_ + committed_, in, n);
    committed_ += n;
    in += n;
    count -= static_cast<uint32_t>(n);
    *done += static_cast<uint32_t>(n);
    if (committed_ < capacity_) continue;
    uint8_t previous = 0;
    for (;;) {
      FlushBuffer(false, previous);
      if (!status) break;
      // With the volume file gone the retry asks for a new medium; otherwise stop.
      if (status == kStatusCancelled || file_) return;
      previous = status;
      status = 0;
    }
  }
}

void MultiFileArchiveWriter::FlushBuffer(bool endVolume, uint8_t previous) {
  if (!file_) {
    space_->before_next_volume();
    created_ = false;
    if (!callback_->askNextVolume(completed_ + 1, previous)) {
      status = kStatusCancelled;
      return;
    }
    const char16_t* name = VolumeName(finalKnown_ ? 0 : completed_ + 1);
    if (!name) {
      status = kStatusNoMemory;
      return;
    }
    file_ = space_->create(name, finalKnown_ ? finalSize_ : 0, 0);
    if (!file_) {
      status = space_->status ? space_->status : static_cast<uint8_t>(status_cannot_create);
      space_->status = 0;
      return;
    }
    created_ = true;
    if (finalKnown_) plainVolume_ = completed_ + 1;
  }

  bool ends = endVolume;
  uint64_t amount = committed_ + pending_;
  if (limit_ > 0 && (written_ >= limit_ || limit_ - written_ <= committed_)) {
    amount = written_ < limit_ ? limit_ - written_ : 0;
    ends = true;
  }
  amount = RoundDown(amount, align_);

  uint32_t done = 0;
  if (amount > 0) file_->write(buffer_, static_cast<uint32_t>(amount), &done);
  // Filling each medium, a full disk is the end of this medium, not a failure:
  // the volume is closed and the next one asked for.
  if (done < amount && limit_ == kFillEachMedium && file_->status == status_disk_full) file_->status = 0;
  TakeStatus(*file_);
  if (done < amount) {
    ends = true;
    if (!status) {
      // Filling each medium, a short write is a full medium, unless it took too
      // little to make a volume.
      bool tooLittle = (written_ == 0 && done < kMinVolumeLimit) || written_ + done <= kVolumeHeaderSize;
      if (limit_ != kFillEachMedium || tooLittle) status = kStatusShortWrite;
    }
  }
  // A volume counts as complete only once its data and its name are on
  // stable storage: the next one may go onto another medium.
  if (ends && !status) {
    file_->flush();
    TakeStatus(*file_);
    if (!status) FlushFolder();
  }

  if (!status || written_ + done > kVolumeHeaderSize) {
    written_ += done;
    if (done <= committed_) {
      committed_ -= done;
    } else {
      size_t fromPending = done - committed_;
      paddingWritten_ += fromPending;
      pending_ -= fromPending;
      committed_ = 0;
    }
    std::memmove(buffer_, buffer_ + done, committed_ + pending_);
  } else {
    // At most the header reached this volume: drop the file and start the
    // volume again with the same number.
    delete file_;
    file_ = nullptr;
    space_->delete_file(VolumeName(finalKnown_ ? 0 : completed_ + 1));
    space_->status = 0;
    if (finalKnown_) plainVolume_ = 0;
    if (written_ > 0) {
      // The first written_ header bytes left the buffer earlier; put them back.
      if (!Reserve(committed_ + pending_ + written_)) {
        status = kStatusNoMemory;
        return;
      }
      std::memmove(buffer_ + written_, buffer_, committed_ + pending_);
      committed_ += written_;
      PutHeader(number_, 0);
    }
    written_ = 0;
    paddingWritten_ = 0;
    return;
  }

  if (ends && !status) {
    try {
      sizes_.push_back(written_ - kVolumeHeaderSize - paddingWritten_);
    } catch (const std::bad_alloc&) {
      status = kStatusNoMemory;
      return;
    }
    ++completed_;
    number_ = completed_ + 1;
    if (!Reserve(committed_ + pending_ + kVolumeHeaderSize)) {
      status = kStatusNoMemory;
      return;
    }
    std::memmove(buffer_ + kVolumeHeaderSize, buffer_, committed_ + pending_);
    PutHeader(number_, 0);
    committed_ += kVolumeHeaderSize;
    delete file_;
    file_ = nullptr;
    written_ = 0;
    paddingWritten_ = 0;
  }
}

void MultiFileArchiveWriter::flush() { Close(); }

void MultiFileArchiveWriter::Close() {
  if (status || closed_) return;
  uint8_t previous = 0;
  // A status that came with the volume file gone is handed to the next question.
  auto retryable = [&]() {
    if (!status) return true;
    if (status == kStatusCancelled || file_) return false;
    previous = status;
    status = 0;
    return true;
  };

  if (limit_ > 0) {
    while (written_ + committed_ >= limit_) {
      FlushBuffer(false, previous);
      if (!retryable()) return;
    }
    // The end block does not fit behind the payload: end this volume padded to
    // the alignment and leave the end block to a further one.
    while (written_ + committed_ > kVolumeHeaderSize &&
           written_ + committed_ + 8ull * completed_ + 12 > limit_) {
      pending_ = RoundUp(written_ + committed_, align_) - (written_ + committed_);
      if (!Reserve(committed_ + pending_)) {
        status = kStatusNoMemory;
        return;
      }
      std::memset(buffer_ + committed_, 0, pending_);
      FlushBuffer(true, previous);
      if (!retryable()) return;
      pending_ = 0;
    }
  }

  for (;;) {
    pending_ = 0;
    uint64_t end = committed_ + 8ull * completed_ + 12;
    if (!file_ && written_ == 0) {
      finalKnown_ = true;
      finalSize_ = RoundUp(end, align_);
    }
    uint64_t zeros = RoundUp(end, align_) - end;
    size_t block = static_cast<size_t>(zeros + 8ull * completed_ + 12);
    if (!Reserve(committed_ + block)) {
      status = kStatusNoMemory;
      return;
    }
    uint8_t* p = buffer_ + committed_;
    std::memset(p, 0, zeros);
    p += zeros;
    for (uint64_t size : sizes_) {
      le::put64(p, size);
      p += 8;
    }
    le::put64(p, written_ + committed_ - kVolumeHeaderSize);
    le::put32(p + 8, kEndMagic);
    pending_ = block;
    FlushBuffer(true, previous);
    if (status) {
      if (!retryable()) return;
      continue;
    }
    // Part of the end block missed the medium: write it whole into the next
    // volume. A volume made under the plain name is then not the last one.
    if (committed_ + pending_ > kVolumeHeaderSize) {
      // A volume that held nothing but its header could not take the end
      // block: no medium ever will, as the block grows with every volume.
      if (!sizes_.empty() && sizes_.back() == 0) {
        status = kStatusShortWrite;
        return;
      }
      if (finalKnown_) {
        const char16_t* plain = VolumeName(0);
        std::u16string from(plain ? plain : u"");
        const char16_t* numbered = VolumeName(completed_);
        if (from.empty() || !numbered) {
          status = kStatusNoMemory;
          return;
        }
        space_->rename(from.c_str(), numbered);
        TakeStatus(*space_);
        if (status) return;
        plainVolume_ = 0;
        finalKnown_ = false;
        FlushFolder();
        if (status) return;
      }
      continue;
    }
    break;
  }
  pending_ = 0;

  if (!finalKnown_) {
    std::u16string plain(VolumeName(0) ? VolumeName(0) : u"");
    const char16_t* last = VolumeName(completed_);
    if (plain.empty() || !last) {
      status = kStatusNoMemory;
      return;
    }
    std::u16string lastName(last);
    space_->delete_file(plain.c_str());
    space_->status = 0;
    space_->rename(lastName.c_str(), plain.c_str());
    TakeStatus(*space_);
    finalKnown_ = !status;  // the plain name now holds the last volume
    if (finalKnown_) {
      plainVolume_ = completed_;
      FlushFolder();
    }
  }
  closed_ = true;
  finished_ = !status;
}

uint32_t MultiFileArchiveWriter::Pad() {
  if (status || closed_ || !file_) return 0;
  uint64_t allowance = space_->padding_allowance();
  TakeStatus(*space_);
  uint32_t result = 0;
  size_t padInBuffer = 0;
  while (allowance > 0 && !status && file_) {
    size_t room = committed_ < capacity_ ? capacity_ - committed_ : 0;
    uint64_t target = RoundDown(written_ + committed_ + std::min<uint64_t>(allowance, room), align_);
    if (target <= written_ + committed_) break;
    size_t add = static_cast<size_t>(target - (written_ + committed_));
    std::memset(buffer_ + committed_, 0, add);
    committed_ += add;
    result += static_cast<uint32_t>(add);
    allowance -= add;
    padInBuffer += add;
    FlushBuffer(false, 0);
    padInBuffer = std::min(padInBuffer, committed_);
  }
  // Padding not yet written is taken back, never the header of a volume.
  size_t header = written_ == 0 ? kVolumeHeaderSize : 0;
  size_t back = std::min(padInBuffer, committed_ > header ? committed_ - header : 0);
  committed_ -= back;
  result -= static_cast<uint32_t>(back);
  return result;
}

file_object* MultiFileArchiveWriter::set_unsupported(void* request) {
  uint32_t code = le::get32(request);
  if (code == kRequestPad) {
    static_cast<PadRequest*>(request)->result = Pad();
    return this;
  }
  if (!status) status = kStatusUnsupported;
  return this;
}

}  // namespace backupmedia
