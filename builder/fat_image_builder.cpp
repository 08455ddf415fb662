// fat_image_builder.cpp --- layout, boot sector, FATs, root directory and the streamed data area
//
// Notes: FAT entries 0 and 1 carry the media byte and end-of-chain bits in
// every bit the entry has (FF0/FFF, FFF0/FFFF): the FAT checkers refuse a FAT
// that begins with a bare F0. FAT12 stops at 4084 clusters and FAT16 at 65524,
// the counts below which they take the volume for that type.
#include "builder/fat_image_builder.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "backup/archive/random_bytes.h"
#include "builder/boot_sector_template.h"
#include "library/endian.h"

namespace {

// Produces a FAT12 or FAT16 volume, with the added files in its root directory, as a forward-only
// byte stream. AddFile collects the files, Layout fixes the geometry, and read() moves phase_
// through the boot sector, the FATs with the root directory, and the data area. buffer_ is reused
// for the metadata blocks and freed before the data, which comes straight from the files. The
// first error stays in status and stops later reads.
constexpr uint32_t kSector = 512;
constexpr uint32_t kEntriesPerRootSector = 16;
constexpr uint32_t kMaxSectorsPerCluster = 128;

// Boot sector fields written per image.
namespace bs {
constexpr size_t kBytesPerSector = 11, kSectorsPerCluster = 13, kReserved = 14, kFats = 16,
                 kRootEntries = 17, kTotal16 = 19, kMedia = 21, kSectorsPerFat = 22,
                 kSectorsPerTrack = 24, kHeads = 26, kTotal32 = 32, kReserved37 = 37,
                 kSignature = 38, kSerial = 39, kLabel = 43, kFatType = 54;
}  // namespace bs

// Root directory entry fields.
namespace de {
constexpr size_t kSize = 32, kAttributes = 11, kCreateTime = 14, kCreateDate = 16, kAccessDate = 18,
                 kWriteTime = 22, kWriteDate = 24, kFirstCluster = 26, kFileSize = 28;
}  // namespace de

constexpr uint8_t kMedia = 0xF0;

// One character of an 8.3 name; 0 when DOS refuses it.
uint8_t ToShortNameChar(char16_t c) {
  if (c > 0x7F || c < 0x20 || c == u' ' || c == 0x7F) return 0;
  if (c >= u'a' && c <= u'z') return static_cast<uint8_t>(c - 32);
  static const char16_t refused[] = u"\"*+,./:;<=>?[\\]|";
  for (const char16_t* r = refused; *r != 0; ++r)
    if (c == *r) return 0;
  return static_cast<uint8_t>(c);
}

uint32_t ClustersOf(uint32_t size, uint32_t sectors_per_cluster) {
  // Rounds up twice, to sectors and then to clusters: 1025 bytes are 3 sectors, or 2 clusters of 2
  // sectors. An empty file takes none.
  uint32_t sectors = static_cast<uint32_t>((static_cast<uint64_t>(size) + kSector - 1) / kSector);
  return (sectors + sectors_per_cluster - 1) / sectors_per_cluster;
}

void PutFatEntry(uint8_t* fat, bool fat12, uint32_t i, uint32_t value) {
  if (!fat12) {
    le::put16(fat + i * 2, static_cast<uint16_t>(value));
    return;
  }
  // Two 12-bit entries share three bytes: entry 2 starts at byte 3 and entry 3 at byte 4, in the
  // upper 12 bits of that word. The masks keep the neighbour's four bits.
  uint8_t* p = fat + i * 3 / 2;
  uint16_t word = le::get16(p);
  word = (i % 2 == 0) ? static_cast<uint16_t>((word & 0xF000) | (value & 0x0FFF))
                      : static_cast<uint16_t>((word & 0x000F) | ((value & 0x0FFF) << 4));
  le::put16(p, word);
}

}  // namespace

// Writes the space-padded form without the dot: "kernel.dat" becomes "KERNEL  DAT". A second dot
// is refused as a character, while a trailing dot just leaves the extension blank. On failure
// `out` may be partly filled.
bool MakeShortName(const char16_t* name, uint8_t out[11]) {
  if (name == nullptr) return false;
  std::memset(out, ' ', 11);
  size_t i = 0, n = 0;
  for (; name[i] != 0 && name[i] != u'.'; ++i, ++n) {
    if (n == 8) return false;
    uint8_t c = ToShortNameChar(name[i]);
    if (c == 0) return false;
    out[n] = c;
  }
  if (n == 0) return false;
  if (name[i] == u'.') {
    ++i;
    for (n = 0; name[i] != 0; ++i, ++n) {
      if (n == 3) return false;
      uint8_t c = ToShortNameChar(name[i]);
      if (c == 0) return false;
      out[8 + n] = c;
    }
  }
  return true;
}

// A count of 0 becomes 1 and 3 becomes 2, as read() has paths for one or two FATs only.
FATImageBuilder::FATImageBuilder(uint32_t fat_count) : fat_count_(std::clamp<uint32_t>(fat_count, 1, 2)) {}

FATImageBuilder::~FATImageBuilder() = default;

void FATImageBuilder::AddFile(i_file* file, const char16_t* name) {
  // Ownership is taken before any check, so a refused file is deleted on every early return.
  std::unique_ptr<i_file> owned(file);
  if (status != status_ok) return;
  // Once reading has begun the layout is already in the stream, so no file can join.
  if (phase_ != adding && phase_ != laid_out) {
    status = status_not_supported;
    return;
  }
  if (file == nullptr) {
    status = status_not_found;
    return;
  }
  auto* sized = dynamic_cast<sized_file*>(file);
  if (sized == nullptr) {
    status = status_not_supported;
    return;
  }
  uint64_t size = sized->size();
  if (file->status != status_ok) {
    status = file->status;
    return;
  }
  Entry entry;
  if (size > 0x7FFFFFFF || !MakeShortName(name, entry.name)) {
    status = status_not_supported;
    return;
  }
  entry.size = static_cast<uint32_t>(size);
  entry.file = std::move(owned);
  files_.push_back(std::move(entry));
  // Drops a layout made by an earlier size() call, so the next size() or read() computes it anew.
  phase_ = adding;
}

void FATImageBuilder::Layout() {
  phase_ = laid_out;
  total_sectors_ = 0;
  // The directory has at least one sector even without files; 17 files need two.
  root_sectors_ = std::max<uint32_t>(1, static_cast<uint32_t>((files_.size() + kEntriesPerRootSector - 1) /
                                                              kEntriesPerRootSector));
  // Takes the smallest cluster size whose count fits FAT16. Clusters are summed per file because
  // each file is rounded up on its own. A single file of 81920 sectors is too many clusters at s =
  // 1 but fits at s = 2 with 40960.
  for (uint32_t s = 1;; s *= 2) {
    uint64_t clusters = 0;
    for (const Entry& e : files_) clusters += ClustersOf(e.size, s);
    if (clusters <= kMaxFat16Clusters) {
      sectors_per_cluster_ = s;
      cluster_count_ = static_cast<uint32_t>(clusters);
      break;
    }
    if (s == kMaxSectorsPerCluster) return;  // no layout: total stays 0
  }
  // Entry sizes are doubled to stay whole (1.5 bytes as 3, 2 bytes as 4), hence the division by
  // 1024 for 512-byte sectors. For 3000 clusters, 3002 * 3 = 9006 rounds up to 9 sectors; the
  // extra 2 are the reserved entries.
  uint32_t bytes_per_entry_x2 = cluster_count_ <= kMaxFat12Clusters ? 3 : 4;
  fat_sectors_ = ((cluster_count_ + 2) * bytes_per_entry_x2 + 1023) / 1024;
  total_sectors_ = sectors_per_cluster_ * cluster_count_ + root_sectors_ + fat_sectors_ * fat_count_ + 1;
}

// Answers 0 when no layout fits, leaving status alone; read() is what turns that into an error.
uint64_t FATImageBuilder::size() {
  if (phase_ == adding) Layout();
  return static_cast<uint64_t>(total_sectors_) * kSector;
}

void FATImageBuilder::rewind() {
  // The stream cannot go back, as blocks are overwritten and files consumed. An earlier error is
  // kept.
  if (status == status_ok) status = status_not_supported;
}

void FATImageBuilder::BuildBootSector() {
  // The template fits because the buffer holds at least one FAT sector and one root sector.
  uint8_t* b = buffer_.data();
  std::memcpy(b, rescue_boot::kBootSectorTemplate, kSector);
  le::put16(b + bs::kBytesPerSector, kSector);
  b[bs::kSectorsPerCluster] = static_cast<uint8_t>(sectors_per_cluster_);
  le::put16(b + bs::kReserved, 1);
  b[bs::kFats] = static_cast<uint8_t>(fat_count_);
  le::put16(b + bs::kRootEntries, static_cast<uint16_t>(root_sectors_ * kEntriesPerRootSector));
  // A total too large for 16 bits is stored as 0 here and read from the 32-bit field.
  le::put16(b + bs::kTotal16, total_sectors_ <= 0xFFFF ? static_cast<uint16_t>(total_sectors_) : 0);
  b[bs::kMedia] = kMedia;
  le::put16(b + bs::kSectorsPerFat, static_cast<uint16_t>(fat_sectors_));
  // Diskette geometries for the two diskette sizes, else a hard disk's.
  bool diskette = total_sectors_ == 2880 || total_sectors_ == 5760;
  le::put16(b + bs::kSectorsPerTrack, total_sectors_ == 2880 ? 18 : total_sectors_ == 5760 ? 36 : 63);
  le::put16(b + bs::kHeads, diskette ? 2 : 16);
  le::put32(b + bs::kTotal32, total_sectors_);
  b[bs::kReserved37] = 0;
  b[bs::kSignature] = 0x29;
  volcore::FillRandomBytes(b + bs::kSerial, 4);
  std::memset(b + bs::kLabel, ' ', 11);
  std::memcpy(b + bs::kFatType, fat12() ? "FAT12   " : "FAT16   ", 8);
}

void FATImageBuilder::BuildFatAndRoot() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // DOS packing: 13:45:30 gives 13 * 2048 + 45 * 32 + 15 = 28079, in two-second steps. The date
  // counts years from 1980, so 5 March 2024 gives 44 * 512 + 3 * 32 + 5 = 22629.
  uint16_t time_word = static_cast<uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
  uint16_t date_word = static_cast<uint16_t>((local.tm_year + 1900 - 1980) * 512 + (local.tm_mon + 1) * 32 +
                                             local.tm_mday);
  // The buffer still holds the boot sector, which must be fully served before this runs.
  std::fill(buffer_.begin(), buffer_.end(), 0);
  uint8_t* fat = buffer_.data();
  // The root follows the FAT directly in the buffer, so the last FAT and the root go out as one
  // block.
  uint8_t* root = fat + static_cast<size_t>(fat_sectors_) * kSector;
  bool twelve = fat12();
  uint32_t end_of_chain = twelve ? 0xFFF : 0xFFFF;
  PutFatEntry(fat, twelve, 0, (end_of_chain & ~0xFFu) | kMedia);
  PutFatEntry(fat, twelve, 1, end_of_chain);
  // Data clusters are numbered from 2 and handed out in files_ order without gaps. ReadData
  // streams the files in the same order, and the chains are right only while both agree.
  uint32_t n = 2;
  for (size_t i = 0; i < files_.size(); ++i) {
    const Entry& e = files_[i];
    uint8_t* d = root + i * de::kSize;
    std::memcpy(d, e.name, 11);
    d[de::kAttributes] = 0;
    le::put16(d + de::kCreateTime, time_word);
    le::put16(d + de::kWriteTime, time_word);
    le::put16(d + de::kCreateDate, date_word);
    le::put16(d + de::kAccessDate, date_word);
    le::put16(d + de::kWriteDate, date_word);
    le::put32(d + de::kFileSize, e.size);
    // An empty file keeps first cluster 0 and uses up no number.
    if (e.size == 0) continue;
    uint32_t k = ClustersOf(e.size, sectors_per_cluster_);
    le::put16(d + de::kFirstCluster, static_cast<uint16_t>(n));
    // With n = 2 and k = 3, entry 2 points to 3, entry 3 to 4, and entry 4 ends the chain.
    for (uint32_t c = 0; c < k; ++c) PutFatEntry(fat, twelve, n + c, c + 1 < k ? n + c + 1 : end_of_chain);
    n += k;
  }
}

// Makes the first `length` bytes of buffer_ the next to be copied; their content must be built
// already.
void FATImageBuilder::ServeBlock(Phase phase, uint32_t length) {
  phase_ = phase;
  position_ = 0;
  remaining_ = length;
}

void FATImageBuilder::read(void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (status != status_ok) return;
  if (phase_ == adding) Layout();
  if (total_sectors_ == 0) {
    status = status_not_supported;
    return;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  // Entered on the first read only, since ServeBlock then moves phase_ on. The allocation covers
  // the largest block, one FAT plus the root.
  if (phase_ == laid_out) {
    size_t bytes = static_cast<size_t>(fat_sectors_ + root_sectors_) * kSector;
    try {
      buffer_.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
      status = status_no_memory;
      return;
    }
    BuildBootSector();
    ServeBlock(boot_sector, kSector);
  }
  while (*done < count && status == status_ok) {
    if (phase_ == data) {
      ReadData(out, count, done);
      return;
    }
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(remaining_, count - *done));
    std::memcpy(out + *done, buffer_.data() + position_, n);
    *done += n;
    position_ += n;
    remaining_ -= n;
    // A block left unfinished means the caller's count is met. A drained block is replaced at
    // once, so one read can span several phases.
    if (remaining_ > 0) continue;
    uint32_t fat_bytes = fat_sectors_ * kSector;
    uint32_t fat_and_root = (fat_sectors_ + root_sectors_) * kSector;
    if (phase_ == boot_sector) {
      BuildFatAndRoot();
      // With two FATs the same bytes are served twice, first alone and then with the root behind
      // them.
      if (fat_count_ == 2)
        ServeBlock(first_fat, fat_bytes);
      else
        ServeBlock(last_fat_and_root, fat_and_root);
    } else if (phase_ == first_fat) {
      ServeBlock(last_fat_and_root, fat_and_root);
    } else {
      // Swapping with an empty vector really releases the memory, which clear() would not.
      std::vector<uint8_t>().swap(buffer_);
      phase_ = data;
      current_ = 0;
      position_ = 0;
      remaining_ = static_cast<uint64_t>(total_sectors_ - fat_count_ * fat_sectors_ - root_sectors_ - 1) * kSector;
    }
  }
}

void FATImageBuilder::ReadData(uint8_t* out, uint32_t count, uint32_t* done) {
  const uint64_t cluster_bytes = static_cast<uint64_t>(sectors_per_cluster_) * kSector;
  // At the end of the volume the loop stops with *done below count and status unchanged.
  while (*done < count && remaining_ > 0) {
    if (current_ < files_.size()) {
      Entry& e = files_[current_];
      // The file's bytes rounded up to whole clusters: 700 bytes in 512-byte clusters span 1024,
      // so 324 zeros follow the content.
      uint64_t span = ClustersOf(e.size, sectors_per_cluster_) * cluster_bytes;
      if (position_ < e.size) {
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(e.size - position_, count - *done));
        uint32_t got = 0;
        e.file->read(out + *done, want, &got);
        *done += got;
        position_ += got;
        remaining_ -= got;
        // Checked after the counters move, so bytes delivered before a failure are still reported
        // in *done.
        if (e.file->status != status_ok) {
          status = e.file->status;
          return;
        }
        if (got < want) {
          status = status_end;  // the file ended before its size
          return;
        }
        continue;
      }
      if (position_ < span) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(span - position_, count - *done));
        std::memset(out + *done, 0, n);
        *done += n;
        position_ += n;
        remaining_ -= n;
        continue;
      }
      // Also reached at once for an empty file, whose span is 0.
      ++current_;
      position_ = 0;
      continue;
    }
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(remaining_, count - *done));
    std::memset(out + *done, 0, n);
    *done += n;
    remaining_ -= n;
  }
}
