// volume_reader.cpp --- reading the logical stream across volume files
//
// Every header and end-block value is checked before it is used: a volume of
// another archive, a wrong number or an end block that does not fit its file
// is status 13, and the user is asked again through the callback.
#include "backup/archive/volume_reader.h"

#include <algorithm>
#include <new>

#include "library/endian.h"

namespace backupmedia {

namespace {

// Reads exactly n bytes; false with the file's status moved to `status`, or
// `shortStatus` when the file ended early.
bool ReadFully(ri_file* f, void* buffer, uint64_t n, uint8_t shortStatus, uint8_t& status) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(n, 1u << 20));
    uint32_t got = 0;
    f->read(out, want, &got);
    // The status moves to the caller and is cleared on the file, so an old failure is not mistaken
    // for a new one.
    if (f->status) {
      status = f->status;
      f->status = 0;
      return false;
    }
    if (got < want) {
      status = shortStatus;
      return false;
    }
    out += got;
    n -= got;
  }
  return true;
}

// True when the file's last 4 bytes are the end magic. A file of at most 16
// bytes has no room for an end block and is never the last volume.
bool EndsWithEndMagic(ri_file* f, uint8_t& status) {
  uint64_t at = f->seek_end(-4);
  if (f->status) {
    status = f->status;
    f->status = 0;
    return false;
  }
  // The upper bound catches a position that wrapped below zero because the file is shorter than 4
  // bytes.
  if (at <= kVolumeHeaderSize || at > (uint64_t{1} << 62)) return false;
  uint8_t magic[4];
  if (!ReadFully(f, magic, 4, kStatusShortRead, status)) return false;
  return le::get32(magic) == kEndMagic;
}

}  // namespace

// Failures are reported through `status`, not thrown. When it is 0 afterwards, the size table is
// loaded and the last volume is open; the others are opened on demand by `read` or a preload
// request.
MultiFileArchiveReader::MultiFileArchiveReader(ri_dir* dir, std::u16string prefix,
                                               std::u16string extension,
                                               NextVolumeCallback* callback)
    : names_(std::move(prefix), std::move(extension)),
      dir_(dir),
      callback_(callback ? callback : &fixedMediaNextVolume()) {
  if (!dir_) {
    status = status_not_found;
    return;
  }
  try {
    if (!Construct() && !status) status = kStatusBadVolume;
  } catch (const std::bad_alloc&) {
    status = kStatusNoMemory;
  }
}

MultiFileArchiveReader::~MultiFileArchiveReader() { CloseAll(); }

// The vector keeps its length and only the entries become null, so OpenVolume can reopen each
// volume later. Resetting filePointer_ forces a seek before the next read.
void MultiFileArchiveReader::CloseAll() {
  for (ri_file*& f : files_) {
    delete f;
    f = nullptr;
  }
  filePointer_ = -1;
}

// Opens a volume and checks its header. With `anyNumber` the number found is returned through
// `number`; otherwise `number` is the one required and archiveId_ must already be set. The caller
// owns the file returned; on null, `status` tells why.
ri_file* MultiFileArchiveReader::OpenChecked(const char16_t* name, uint32_t* number,
                                             bool anyNumber) {
  if (!name) {
    status = kStatusNoMemory;
    return nullptr;
  }
  ri_file* f = dir_->open_read(name);
  if (!f) {
    status = dir_->status ? dir_->status : static_cast<uint8_t>(status_not_found);
    dir_->status = 0;
    return nullptr;
  }
  uint8_t header[kVolumeHeaderSize];
  uint8_t failure = 0;
  bool ok = ReadFully(f, header, sizeof header, kStatusBadVolume, failure);
  if (ok) {
    uint32_t magic = le::get32(header + kHeaderMagic);
    uint32_t id = le::get32(header + kHeaderArchiveId);
    uint32_t n = le::get32(header + kHeaderNumber);
    if (anyNumber)
      ok = magic == kVolumeMagic && n != 0;
    else
      ok = magic == kVolumeMagic && n == *number && id == archiveId_;
    if (ok && anyNumber) *number = n;
    if (!ok) failure = kStatusBadVolume;
  }
  if (!ok) {
    delete f;
    status = failure;
    return nullptr;
  }
  return f;
}

// Finds the last volume, since only that one holds the size table. The named file may be it; if
// not, the file is kept as volume chosenNumber while the last one is looked for, with the user
// asked after each failed try.
bool MultiFileArchiveReader::Construct() {
  uint32_t chosenNumber = 0;
  ri_file* chosen = OpenChecked(names_.SetNumber(0), &chosenNumber, true);
  if (!chosen) return false;
  uint32_t chosenId = 0;
  {
    // OpenChecked with anyNumber does not know the id yet; read it again.
    uint8_t header[kVolumeHeaderSize];
    chosen->seek_set(0);
    if (!ReadFully(chosen, header, sizeof header, kStatusBadVolume, status)) {
      delete chosen;
      return false;
    }
    chosenId = le::get32(header + kHeaderArchiveId);
  }
  archiveId_ = chosenId;
  uint8_t failure = 0;
  // ReadEndBlock takes over the file and deletes it on failure, so nothing is freed here.
  if (EndsWithEndMagic(chosen, failure)) return ReadEndBlock(chosen);
  if (failure) {
    delete chosen;
    status = failure;
    return false;
  }
  // Another volume was chosen: its number is part of the prefix.
  if (!names_.StripNumber(chosenNumber)) {
    delete chosen;
    status = kStatusBadVolume;
    return false;
  }
  for (;;) {
    uint32_t lastNumber = 0;
    ri_file* last = OpenChecked(names_.SetNumber(0), &lastNumber, true);
    if (last) {
      uint8_t header[kVolumeHeaderSize];
      last->seek_set(0);
      bool ok = ReadFully(last, header, sizeof header, kStatusBadVolume, status) &&
                le::get32(header + kHeaderArchiveId) == chosenId && lastNumber > chosenNumber;
      if (ok) {
        ok = EndsWithEndMagic(last, failure);
        if (!ok && !failure) failure = kStatusBadVolume;
      } else if (!status) {
        failure = kStatusBadVolume;
      }
      if (ok) {
        if (!ReadEndBlock(last)) {
          delete chosen;
          return false;
        }
        files_[chosenNumber - 1] = chosen;
        return true;
      }
      delete last;
      if (failure) status = failure;
    }
    uint8_t why = status ? status : static_cast<uint8_t>(kStatusBadVolume);
    // Cleared before asking so that the next try starts without an old failure; the reason is put
    // back if the answer is no.
    status = 0;
    failure = 0;
    if (!callback_->askNextVolume(0, why)) {
      delete chosen;
      status = why;
      return false;
    }
  }
}

// Loads the payload sizes from the end of the last volume and takes ownership of it: it ends up in
// files_ or is deleted. The count comes from the volume's own number, which OpenChecked has
// already found to be nonzero, so count - 1 is a valid index.
bool MultiFileArchiveReader::ReadEndBlock(ri_file* last) {
  uint8_t header[kVolumeHeaderSize];
  last->seek_set(0);
  if (!ReadFully(last, header, sizeof header, kStatusBadVolume, status)) {
    delete last;
    return false;
  }
  uint32_t count = le::get32(header + kHeaderNumber);
  uint64_t length = last->seek_end(0);
  if (last->status) {
    status = last->status;
    delete last;
    return false;
  }
  // Room for the header, the sizes and the magic; this also bounds `count` by
  // the file's length before anything is allocated.
  uint64_t table = 8ull * count;
  if (length < 16 + table) {
    delete last;
    status = kStatusBadVolume;
    return false;
  }
  // What lies between header and size table. For a file of 1000 bytes with 3 volumes the table
  // takes 24, leaving 960; the table starts at 972 and the magic at 996.
  uint64_t space = length - 16 - table;
  std::vector<uint8_t> raw(table);
  last->seek_set(kVolumeHeaderSize + space);
  if (last->status || !ReadFully(last, raw.data(), table, kStatusShortRead, status)) {
    if (last->status) status = last->status;
    delete last;
    return false;
  }
  sizes_.resize(count);
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sizes_[i] = le::get64(raw.data() + 8 * i);
    // Keeps the sum at or below 2^62, so that it cannot overflow and each position in the stream
    // fits the signed position_.
    if (sizes_[i] > (uint64_t{1} << 62) - total) {
      delete last;
      status = kStatusBadVolume;
      return false;
    }
    total += sizes_[i];
  }
  // The last payload may be smaller than the space, because zero padding can follow it, but never
  // larger.
  if (sizes_[count - 1] > space) {
    delete last;
    status = kStatusBadVolume;
    return false;
  }
  total_ = total;
  files_.assign(count, nullptr);
  files_[count - 1] = last;
  return true;
}

// Subtracts the sizes in turn until the position falls inside a volume. Volumes are numbered from
// 1, and 0 means past the end. Empty volumes are passed over: with sizes 100, 0 and 50, position
// 100 is volume 3 at offset 0.
uint32_t MultiFileArchiveReader::VolumeAt(uint64_t p, uint64_t* offset) const {
  for (uint32_t k = 0; k < sizes_.size(); ++k) {
    if (p < sizes_[k]) {
      *offset = p;
      return k + 1;
    }
    p -= sizes_[k];
  }
  *offset = 0;
  return 0;
}

bool MultiFileArchiveReader::OpenVolume(uint32_t k) {
  if (files_[k - 1]) return true;
  bool last = k == files_.size();
  uint32_t number = k;
  // The last volume is looked up under number 0, as in Construct, but its header must still carry
  // its real number k.
  ri_file* f = OpenChecked(names_.SetNumber(last ? 0 : k), &number, false);
  if (!f) return false;
  files_[k - 1] = f;
  return true;
}

void MultiFileArchiveReader::read(void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  // Reading at or past the end, or at a negative position, delivers 0 bytes and sets no status.
  if (status || count == 0 || position_ < 0 || static_cast<uint64_t>(position_) >= total_) return;
  uint64_t left = std::min<uint64_t>(count, total_ - position_);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (left > 0) {
    uint64_t offset;
    uint32_t k = VolumeAt(position_, &offset);
    if (k == 0) return;
    if (!OpenVolume(k)) {
      // Missing or wrong volume: start over from a clean state and ask.
      CloseAll();
      uint8_t why = status;
      status = 0;
      if (!callback_->askNextVolume(k, why)) {
        status = why;
        return;
      }
      // position_, `out` and `left` are unchanged by the failure, so the retry resumes at the same
      // byte and what was already delivered stays valid.
      continue;
    }
    ri_file* f = files_[k - 1];
    // filePointer_ is a position in the whole stream and does not tell which file stands there.
    // After reading all of a 100-byte first volume it is 100, equal to position_, yet the second
    // file may stand anywhere; hence the seek at each volume start.
    if (offset == 0 || position_ != filePointer_) {
      f->seek_set(kVolumeHeaderSize + offset);
      if (f->status) {
        status = f->status;
        f->status = 0;
        filePointer_ = -1;
        return;
      }
    }
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, sizes_[k - 1] - offset));
    uint32_t got = 0;
    f->read(out, want, &got);
    out += got;
    *done += got;
    position_ += got;
    filePointer_ = position_;
    left -= got;
    if (f->status) {
      status = f->status;
      f->status = 0;
      filePointer_ = -1;
      return;
    }
    // The size table promised these bytes, so a file that ends early does not match it.
    if (got < want) {
      status = kStatusBadVolume;
      filePointer_ = -1;
      return;
    }
  }
}

// The seeks only move position_; no file is touched and no range is checked until the next read.
uint64_t MultiFileArchiveReader::seek_set(uint64_t position) {
  position_ = static_cast<int64_t>(position);
  return position_;
}

uint64_t MultiFileArchiveReader::seek_cur(int64_t distance) {
  position_ = static_cast<int64_t>(static_cast<uint64_t>(position_) + distance);
  return position_;
}

uint64_t MultiFileArchiveReader::seek_end(int64_t distance) {
  position_ = static_cast<int64_t>(total_ + distance);
  return position_;
}

void MultiFileArchiveReader::Preload(const PreloadRequest& r) {
  if (status || r.length == 0) return;
  // Subtracting instead of adding keeps offset + length from wrapping past the test.
  if ((r.offset >> 63) || r.offset > total_ || r.length > total_ - r.offset) {
    status = kStatusShortRead;
    return;
  }
  uint64_t ignored;
  uint32_t first = VolumeAt(r.offset, &ignored);
  // Looks up the last byte of the range, not the one behind it: with sizes 100 and 50, a range of
  // 0 to 100 opens only volume 1.
  uint32_t last = VolumeAt(r.offset + r.length - 1, &ignored);
  for (uint32_t k = first; k != 0 && k <= last; ++k)
    if (!OpenVolume(k)) return;
}

file_object* MultiFileArchiveReader::set_unsupported(void* request) {
  // The code is tested before the cast, since only a preload request has the longer record.
  if (le::get32(request) == kRequestPreload) {
    Preload(*static_cast<const PreloadRequest*>(request));
    return this;
  }
  if (!status) status = kStatusUnsupported;
  return this;
}

}  // namespace backupmedia
