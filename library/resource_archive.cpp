// resource_archive.cpp --- the ZIP reader behind the resource lookup
//
// Notes: every length in the archive is checked before it is trusted: the
// central directory must lie inside the file, each entry inside the central
// directory, and a member's data inside the file, so that a damaged or
// crafted archive gives status 13 rather than a read outside a buffer.
#include "library/resource_archive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "library/endian.h"

namespace {

using namespace zip_layout;

// Reads a ZIP archive at the end of a file, finds members by name and streams their contents.
// Opening locates the end record, works out where the archive begins, loads the central directory
// into memory and walks it once to check its entries. Iterators and member streams then point into
// that buffer, so the zip_file must outlive them. The streams share one input file, which is why
// each read seeks first. Failures are reported through status fields.
constexpr uint32_t kInputSize = 32768;
constexpr uint64_t kMaxDeflateRatio = 1032;  // deflate cannot expand more than this

uint64_t entry_length(const uint8_t* e) {
  return kEntrySize + static_cast<uint64_t>(le::get16(e + kEntryNameLength)) +
         le::get16(e + kEntryExtraLength) + le::get16(e + kEntryCommentLength);
}

// Reads exactly `count` bytes at `position`; false on a failure or short read.
bool read_at(ri_file* f, uint64_t position, void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  if (f->status != status_ok) return false;
  f->seek_set(position);
  if (f->status != status_ok) return false;
  f->read(buffer, count, got);
  // True means only that the input's status stayed ok; callers that need the full count compare
  // *got with it.
  return f->status == status_ok;
}

char16_t fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  return c == u'\\' ? u'/' : c;
}

}  // namespace

bool zip_name_equal(const char16_t* wanted, const char16_t* entry) {
  for (size_t i = 0;; ++i) {
    if (fold(wanted[i]) != fold(entry[i])) return false;
    // Both names end here, since fold turns nothing but 0 into 0; a name that is only the
    // beginning of the other has already failed above.
    if (wanted[i] == 0) return true;
  }
}

zip_file::zip_file(ri_file* file) : file_(file) {
  file_size_ = file->size();
  if (file->status != status_ok) {
    status = status_read_failure;
    return;
  }
  uint64_t end = 0;
  if (!find_end_record(&end)) return;
  uint8_t rec[kEndSize];
  uint32_t got = 0;
  if (!read_at(file, end, rec, kEndSize, &got)) {
    status = status_read_failure;
    return;
  }
  uint16_t here = le::get16(rec + kEndEntriesHere);
  uint64_t dir_size = le::get32(rec + kEndDirectorySize);
  uint64_t dir_offset = le::get32(rec + kEndDirectoryOffset);
  // Only a single-disk archive with at least one entry is accepted. The last test also keeps the
  // two subtractions below from wrapping under zero.
  if (got < kEndSize || here != le::get16(rec + kEndEntriesTotal) || le::get16(rec + kEndThisDisk) != 0 ||
      le::get16(rec + kEndDirectoryDisk) != 0 || here == 0 || dir_offset + dir_size > end) {
    status = status_bad_format;
    return;
  }
  // The directory is taken to end where the end record starts, so data in front of the archive
  // merely shifts base_: end 1500, size 200 and offset 300 give a directory at 1300 and a base of
  // 1000.
  directory_start_ = end - dir_size;
  base_ = directory_start_ - dir_offset;
  entry_count_ = here;
  uint64_t length = file_size_ - directory_start_;
  directory_.reset(new (std::nothrow) uint8_t[length]);
  if (!directory_) {
    status = status_no_memory;
    return;
  }
  uint64_t done = 0;
  while (done < length) {
    // read_at takes a 32-bit count, so a long directory is fetched in pieces of at most 1 GiB.
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(length - done, 1u << 30));
    if (!read_at(file, directory_start_ + done, directory_.get() + done, want, &got) || got != want) {
      directory_.reset();
      status = status_read_failure;
      return;
    }
    done += got;
  }
  // Dropping the buffer is what marks the archive as unusable: begin() tests directory_, while
  // status is overwritten by later calls.
  if (!check_directory(dir_size)) {
    directory_.reset();
    status = status_bad_format;
  }
}

bool zip_file::find_end_record(uint64_t* position) {
  // The search stops 18 bytes before the end of the file, so that a 4-byte signature found there
  // still has room for the whole 22-byte end record.
  uint64_t l = file_size_ > 18 ? file_size_ - 18 : 0;
  uint64_t w = l == 0 ? 0 : std::min<uint64_t>(l - 1, 65517);
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[1024]);
  if (!buf) {
    status = status_no_memory;
    return false;
  }
  uint64_t back = 4;
  while (back < w) {
    // Windows are 1024 bytes long but move by 1020, so a signature cut by one window's edge is
    // whole in the next. In a 5000-byte file l is 4982 and the first two windows cover 3958 to
    // 4982 and 2938 to 3962.
    back = std::min<uint64_t>(back + 1020, w);
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(back, 1024));
    uint32_t got = 0;
    if (!read_at(file_, l - back, buf.get(), n, &got) || got < n) {
      status = status_read_failure;
      return false;
    }
    // Scanning backwards makes the signature nearest the end of the file win; the index is signed
    // so that it can pass below 0.
    for (int64_t i = static_cast<int64_t>(n) - 4; i >= 0; --i)
      if (le::get32(buf.get() + i) == kEndSignature) {
        *position = l - back + static_cast<uint64_t>(i);
        return true;
      }
  }
  status = status_bad_format;
  return false;
}

// The fixed part must lie inside before its length fields are read. Iterators rely on this walk
// and step from entry to entry without checking again; bytes left over after the last entry are
// accepted.
bool zip_file::check_directory(uint64_t length) {
  uint64_t at = 0;
  for (uint32_t i = 0; i < entry_count_; ++i) {
    if (at + kEntrySize > length) return false;
    uint64_t next = at + entry_length(directory_.get() + at);
    if (next > length) return false;
    at = next;
  }
  return true;
}

i_dir::iterator* zip_file::begin() {
  if (!directory_) {
    status = status_bad_format;
    return nullptr;
  }
  auto* it = new (std::nothrow) zip_iterator(this);
  status = it != nullptr ? status_ok : status_no_memory;
  return it;
}

i_dir::iterator* zip_file::find(const char16_t* name) {
  i_dir::iterator* it = begin();
  if (it == nullptr) return nullptr;
  // The first match wins when names repeat. If the loop runs out, the iterator's status tells a
  // missing name from a failed name allocation.
  for (; it->status == status_ok; it->next())
    if (zip_name_equal(name, it->name())) return it;
  status = it->status;
  delete it;
  return nullptr;
}

si_file* zip_file::open_read(const char16_t* name) {
  i_dir::iterator* it = find(name);
  if (it == nullptr) return nullptr;
  si_file* f = open_read_id(it);
  // The stream holds a pointer into the archive's directory, not the iterator, so the iterator can
  // go at once.
  delete it;
  return f;
}

si_file* zip_file::open_read_id(i_dir::iterator* entry) {
  auto* it = dynamic_cast<zip_iterator*>(entry);
  // An iterator of another archive is refused because its entry points into a different directory
  // buffer.
  if (it == nullptr || it->status != status_ok || it->archive() != this) {
    status = status_not_found;
    return nullptr;
  }
  auto* f = new (std::nothrow) file_in_zip(this, it->entry());
  // This covers the allocation only; a member that could not be opened is still returned, with the
  // failure in its own status.
  status = f != nullptr ? status_ok : status_no_memory;
  return f;
}

zip_iterator::zip_iterator(zip_file* archive) : archive_(archive) {
  entry_ = archive->directory();
  remaining_ = archive->entry_count();
  if (entry_ == nullptr || remaining_ == 0) {
    status = status_end;
    return;
  }
  load_name();
}

void zip_iterator::load_name() {
  uint16_t n = le::get16(entry_ + kEntryNameLength);
  // Stored names have no terminator, so a copy with one extra unit is made for each entry.
  name_.reset(new (std::nothrow) char16_t[n + 1u]);
  if (!name_) {
    status = status_no_memory;
    return;
  }
  // Names are widened byte by byte.
  for (uint16_t i = 0; i < n; ++i) name_[i] = entry_[kEntrySize + i];
  name_[n] = 0;
}

void zip_iterator::next() {
  if (status != status_ok) return;
  // Ends without moving entry_, because no checked entry follows the last one.
  if (remaining_ <= 1) {
    remaining_ = 0;
    status = status_end;
    return;
  }
  entry_ += entry_length(entry_);
  --remaining_;
  load_name();
}

const char16_t* zip_iterator::name() { return status == status_ok ? name_.get() : nullptr; }

uint64_t zip_iterator::size() { return status == status_ok ? le::get32(entry_ + kEntrySize32) : 0; }

uint64_t zip_iterator::packed_size() {
  return status == status_ok ? le::get32(entry_ + kEntryPackedSize) : 0;
}

file_in_zip::file_in_zip(zip_file* archive, const uint8_t* entry) : archive_(archive), entry_(entry) {
  local_header_ = archive->base() + le::get32(entry + kEntryLocalOffset);
  size_ = le::get32(entry + kEntrySize32);
  uint16_t method = le::get16(entry + kEntryMethod);
  if (method != kStored && method != kDeflated) {
    status = status_not_supported;
    return;
  }
  uint8_t local[kLocalSize];
  uint32_t got = 0;
  if (!read_at(archive->file(), local_header_, local, kLocalSize, &got)) {
    status = status_read_failure;
    return;
  }
  uint32_t crc = le::get32(entry + kEntryCrc);
  uint32_t packed = le::get32(entry + kEntryPackedSize);
  // With bit 3 set the local header need not hold the CRC and sizes, so they are compared only
  // when it is clear. The directory's values are used either way.
  bool sizes_follow = (le::get16(local + kLocalFlags) & 0x8) != 0;
  if (got < kLocalSize || le::get32(local) != kLocalSignature || le::get16(local + kLocalMethod) != method ||
      (!sizes_follow && (le::get32(local + kLocalCrc) != crc || le::get32(local + kLocalPackedSize) != packed ||
                         le::get32(local + kLocalSize32) != size_))) {
    status = status_bad_format;
    return;
  }
  // The local header's own lengths count here, as its extra field may differ from the directory's:
  // a header at 1000 with an 8-byte name and no extra field puts the data at 1038.
  data_position_ = local_header_ + kLocalSize + le::get16(local + kLocalNameLength) +
                   le::get16(local + kLocalExtraLength);
  // Sizes that the file or the method cannot hold mark a damaged member.
  if (data_position_ + packed > archive->file_size() || (method == kStored && packed != size_) ||
      size_ > static_cast<uint64_t>(packed) * kMaxDeflateRatio) {
    status = status_bad_format;
    return;
  }
  if (method == kDeflated) {
    deflated_ = true;
    input_.reset(new (std::nothrow) uint8_t[kInputSize]);
    // Negative window bits select raw deflate data, which is how ZIP stores it, without a zlib
    // header.
    if (!input_ || inflateInit2(&inflater_, -15) != Z_OK) {
      status = status_no_memory;
      return;
    }
    inflater_ready_ = true;
  }
  crc_ = 0;
  packed_left_ = packed;
  left_ = static_cast<uint32_t>(size_);
}

file_in_zip::~file_in_zip() {
  if (inflater_ready_) inflateEnd(&inflater_);
}

void file_in_zip::check_crc() {
  if (crc_ != le::get32(entry_ + kEntryCrc)) status = status_bad_format;
}

void file_in_zip::read(void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (count == 0 || status != status_ok) return;
  // For an empty member this is the only CRC check, made on the first read; with a matching CRC
  // the end shows as *done 0 and an ok status.
  if (left_ == 0) {
    check_crc();
    return;
  }
  count = std::min(count, left_);
  ri_file* f = archive_->file();
  uint32_t delivered = 0;
  if (!deflated_) {
    uint32_t got = 0;
    if (!read_at(f, data_position_, buffer, std::min(count, packed_left_), &got)) {
      status = status_read_failure;
      return;
    }
    data_position_ += got;
    packed_left_ -= got;
    delivered = got;
  } else {
    inflater_.next_out = static_cast<Bytef*>(buffer);
    inflater_.avail_out = count;
    while (inflater_.avail_out > 0) {
      // Input left over from an earlier call is used up before more is fetched, so next_in must
      // stay valid between reads.
      if (inflater_.avail_in == 0 && packed_left_ != 0) {
        uint32_t got = 0;
        if (!read_at(f, data_position_, input_.get(), std::min(packed_left_, kInputSize), &got)) {
          status = status_read_failure;
          return;
        }
        if (got == 0) break;
        data_position_ += got;
        packed_left_ -= got;
        inflater_.next_in = input_.get();
        inflater_.avail_in = got;
      }
      // The end of the stream and errors both leave the loop; bytes already produced are still
      // delivered, and a read that yields none sets the bad-format status below.
      if (inflate(&inflater_, Z_SYNC_FLUSH) != Z_OK) break;
    }
    delivered = count - inflater_.avail_out;
  }
  left_ -= delivered;
  *done = delivered;
  if (delivered != 0) {
    crc_ = static_cast<uint32_t>(crc32(crc_, static_cast<const Bytef*>(buffer), delivered));
    // A reader that stops exactly at the member's size still learns of a bad CRC.
    if (left_ == 0) check_crc();
  } else {
    status = status_bad_format;
  }
}
