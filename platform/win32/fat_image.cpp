// fat_image.cpp --- reading a FAT partition of a disk image: entries, chains, free space
#include "platform/win32/fat_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <unicode/uchar.h>

#include "platform/win32/codepage.h"
#include "platform/win32/text_case.h"

namespace win32 {
namespace {

// Low byte first. The casts to uint8_t matter because plain char may be signed: a byte of 0x80 or
// more would otherwise sign-extend and spoil the upper bits. Callers make sure at + 1 is inside
// the string.
uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) | (uint32_t{Get16(b, at + 2)} << 16); }

// "NAME    EXT" as "NAME.EXT"; a first byte 05 stands for E5.
std::string ShortName(const std::string& raw) {
  std::string base = raw.substr(0, 8), ext = raw.substr(8, 3);
  if (!base.empty() && base[0] == '\x05') base[0] = '\xE5';
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

std::u16string OemToWide(const std::string& oem) {
  // The first conversion call only measures and the second fills the buffer. A conversion that
  // fails gives an empty string.
  if (oem.empty()) return u"";
  int n = MultiByteToWideChar(CP_OEMCP, 0, oem.data(), static_cast<int>(oem.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_OEMCP, 0, oem.data(), static_cast<int>(oem.size()), out.data(), n);
  return out;
}

}  // namespace

std::vector<std::u16string> PathParts(const std::u16string& fullPath, size_t rootLength) {
  std::vector<std::u16string> parts;
  std::u16string part;
  // The index runs one past the end so that the last part is stored without a closing separator.
  // Empty parts are dropped, so doubled or trailing separators change nothing.
  for (size_t i = rootLength; i <= fullPath.size(); ++i) {
    if (i == fullPath.size() || fullPath[i] == u'\\' || fullPath[i] == u'/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += fullPath[i];
    }
  }
  return parts;
}

// All or nothing: a failed open or a short read gives an empty string, which callers detect by
// size. `at` counts from the start of the partition. The image is opened anew each time, so
// nothing read earlier is reused.
std::string FatImage::ReadBytes(uint64_t at, size_t n) const {
  std::string out(n, '\0');
  int fd = open(image_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  ssize_t got = pread(fd, out.data(), n, static_cast<off_t>(offset_ + at));
  close(fd);
  if (got != static_cast<ssize_t>(n)) return "";
  return out;
}

// Must succeed before other methods are used, since they compute with the geometry set here.
// Fields already assigned keep their new values when a later check fails.
bool FatImage::Open(const std::string& image, uint64_t offset) {
  image_ = image;
  offset_ = offset;
  std::string b = ReadBytes(0, 512);
  if (b.size() != 512) return false;
  bytesPerSector_ = Get16(b, 0x0B);
  sectorsPerCluster_ = static_cast<uint8_t>(b[0x0D]);
  reserved_ = Get16(b, 0x0E);
  fats_ = static_cast<uint8_t>(b[0x10]);
  rootEntries_ = Get16(b, 0x11);
  // A zero 16-bit count means the real one is in the 32-bit field; the FAT size below follows the
  // same rule.
  uint32_t total = Get16(b, 0x13) ? Get16(b, 0x13) : Get32(b, 0x20);
  fatSectors_ = Get16(b, 0x16) ? Get16(b, 0x16) : Get32(b, 0x24);
  if (bytesPerSector_ < 512 || bytesPerSector_ > 4096 || (bytesPerSector_ & (bytesPerSector_ - 1)) ||
      sectorsPerCluster_ == 0 || fats_ == 0 || fatSectors_ == 0)
    return false;
  // Rounded up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512 bytes. A FAT32
  // volume has 0 root entries here, so the area vanishes.
  const uint32_t rootSectors = (rootEntries_ * 32 + bytesPerSector_ - 1) / bytesPerSector_;
  const uint64_t dataSector = uint64_t{reserved_} + uint64_t{fats_} * fatSectors_ + rootSectors;
  // Keeps the unsigned subtraction below from wrapping.
  if (dataSector >= total) return false;
  clusters_ = static_cast<uint32_t>((total - dataSector) / sectorsPerCluster_);
  // The cluster count alone decides the FAT width: 4084 clusters is FAT12, 4085 is FAT16, 65525 is
  // FAT32. Every entry offset and end mark depends on this choice.
  bits_ = clusters_ < 4085 ? 12 : clusters_ < 65525 ? 16 : 32;
  rootCluster_ = bits_ == 32 ? Get32(b, 0x2C) : 0;
  fatStart_ = uint64_t{reserved_} * bytesPerSector_;
  rootStart_ = fatStart_ + uint64_t{fats_} * fatSectors_ * bytesPerSector_;
  dataStart_ = dataSector * bytesPerSector_;
  return true;
}

uint64_t FatImage::EntryOffset(uint32_t cluster) const {
  // A FAT12 entry takes a byte and a half: cluster 2 starts at byte 3, cluster 3 at byte 4,
  // sharing that byte. FAT16 puts cluster 3 at byte 6, FAT32 at byte 12.
  return bits_ == 12 ? cluster + cluster / 2 : uint64_t{cluster} * (bits_ / 8);
}

uint32_t FatImage::EntryBytes() const { return bits_ == 32 ? 4 : 2; }

uint32_t FatImage::EntryIn(const std::string& bytes, uint64_t base, uint32_t cluster) const {
  const uint64_t at = EntryOffset(cluster);
  // The value returned is at or above the end mark of every width and is not zero, so after a
  // failed read Chain stops and the cluster is not taken for free.
  if (at < base || at - base + EntryBytes() > bytes.size()) return 0x0FFFFFFF;
  const size_t i = static_cast<size_t>(at - base);
  if (bits_ == 12) {
    const uint16_t v = Get16(bytes, i);
    // Two FAT12 entries share a middle byte: an odd cluster owns the upper 12 bits of its two
    // bytes, an even one the lower 12.
    return (cluster & 1) ? v >> 4 : v & 0xFFF;
  }
  return bits_ == 16 ? Get16(bytes, i) : Get32(bytes, i) & 0x0FFFFFFF;
}

uint32_t FatImage::FatEntryOf(uint32_t cluster) const {
  const uint64_t at = EntryOffset(cluster);
  return EntryIn(ReadBytes(fatStart_ + at, EntryBytes()), at, cluster);
}

void FatImage::ForEachEntry(const std::function<bool(uint32_t, uint32_t)>& visit) const {
  // A megabyte of the first FAT at a time rather than an entry at a time: a
  // FAT32 volume has hundreds of thousands of entries. FAT12 entries straddle
  // bytes, but its whole FAT is a few kilobytes.
  const uint64_t table = uint64_t{fatSectors_} * bytesPerSector_;
  // A megabyte is a multiple of both 2 and 4, so no FAT16 or FAT32 entry is split between pieces.
  const uint64_t piece = bits_ == 12 ? table : uint64_t{1} << 20;
  uint32_t cluster = 2;
  for (uint64_t base = 0; base < table && cluster < clusters_ + 2; base += piece) {
    const std::string bytes = ReadBytes(fatStart_ + base, static_cast<size_t>(std::min(piece, table - base)));
    if (bytes.empty()) return;
    // `cluster` carries over from piece to piece. With FAT32 the first piece ends with cluster
    // 262143 and the next begins at 262144.
    for (; cluster < clusters_ + 2 && EntryOffset(cluster) + EntryBytes() <= base + bytes.size(); ++cluster)
      if (!visit(cluster, EntryIn(bytes, base, cluster))) return;
  }
}

std::vector<uint32_t> FatImage::Chain(uint32_t first) const {
  std::vector<uint32_t> out;
  const uint32_t end = bits_ == 12 ? 0xFF8 : bits_ == 16 ? 0xFFF8 : 0x0FFFFFF8;
  // Data clusters are numbered 2 to clusters_ + 1; any other value, such as a free or bad-cluster
  // mark, ends the walk. The size test bounds a chain that loops back on itself.
  for (uint32_t c = first; c >= 2 && c < clusters_ + 2 && out.size() <= clusters_;) {
    out.push_back(c);
    const uint32_t next = FatEntryOf(c);
    if (next >= end) break;
    c = next;
  }
  return out;
}

uint32_t FatImage::FreeClusters() const {
  uint32_t free = 0;
  // A zero entry marks a free cluster. If the FAT cannot be read to its end, the result is the
  // count up to that point.
  ForEachEntry([&](uint32_t, uint32_t next) {
    if (next == 0) ++free;
    return true;
  });
  return free;
}

bool FatImage::HasPredecessor(uint32_t cluster) const {
  bool found = false;
  ForEachEntry([&](uint32_t, uint32_t next) {
    found = next == cluster;
    return !found;
  });
  return found;
}

std::string FatImage::ReadFolder(uint32_t firstCluster, std::vector<uint64_t>* starts) const {
  starts->clear();
  // The FAT12/16 root is a fixed area before the data clusters and has no chain; a FAT32 root is
  // an ordinary chain from rootCluster_.
  if (firstCluster == 0 && bits_ != 32) {
    starts->push_back(rootStart_);
    return ReadBytes(rootStart_, rootEntries_ * 32);
  }
  std::string out;
  for (uint32_t c : Chain(firstCluster == 0 ? rootCluster_ : firstCluster)) {
    starts->push_back(ClusterOffset(c));
    out += ReadBytes(ClusterOffset(c), ClusterBytes());
  }
  return out;
}

bool FatImage::WriteBytes(uint64_t at, const void* data, size_t n) const {
  // Without O_CREAT, a missing image makes the write fail rather than creating a new file.
  int fd = open(image_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t put = pwrite(fd, data, n, static_cast<off_t>(offset_ + at));
  close(fd);
  return put == static_cast<ssize_t>(n);
}

bool FatImage::Link(uint32_t cluster, uint32_t next) const {
  if (cluster < 2 || cluster >= clusters_ + 2) return false;
  for (uint32_t copy = 0; copy < fats_; ++copy) {
    const uint64_t fat = fatStart_ + uint64_t{copy} * fatSectors_ * bytesPerSector_;
    if (bits_ == 12) {
      const uint64_t at = fat + cluster + cluster / 2;
      std::string b = ReadBytes(at, 2);
      if (b.size() != 2) return false;
      uint16_t v = Get16(b, 0);
      // The two bytes also hold four bits of the neighbouring entry, which must survive. Linking
      // cluster 3 to 5 turns 0xFFF2 into 0x0052, keeping the 2 that belongs to cluster 2.
      v = (cluster & 1) ? static_cast<uint16_t>((v & 0x000F) | (next << 4))
                        : static_cast<uint16_t>((v & 0xF000) | (next & 0xFFF));
      const uint8_t out[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
      if (!WriteBytes(at, out, 2)) return false;
    } else if (bits_ == 16) {
      const uint8_t out[2] = {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8)};
      if (!WriteBytes(fat + 2ull * cluster, out, 2)) return false;
    } else {
      // The top four bits of a FAT32 entry are reserved and kept.
      std::string b = ReadBytes(fat + 4ull * cluster, 4);
      if (b.size() != 4) return false;
      const uint32_t v = (Get32(b, 0) & 0xF0000000u) | (next & 0x0FFFFFFFu);
      const uint8_t out[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
      if (!WriteBytes(fat + 4ull * cluster, out, 4)) return false;
    }
  }
  return true;
}

bool FatImage::UpdateEntry(const FatEntry& e) const {
  // Offset 0 is the partition's parameter block, never a folder entry, so it marks a FatEntry that
  // was not filled by List or Find.
  if (e.entryOffset == 0) return false;
  const uint8_t high[2] = {static_cast<uint8_t>(e.firstCluster >> 16), static_cast<uint8_t>(e.firstCluster >> 24)};
  const uint8_t low[2] = {static_cast<uint8_t>(e.firstCluster), static_cast<uint8_t>(e.firstCluster >> 8)};
  const uint8_t size[4] = {static_cast<uint8_t>(e.size), static_cast<uint8_t>(e.size >> 8),
                           static_cast<uint8_t>(e.size >> 16), static_cast<uint8_t>(e.size >> 24)};
  // The upper half of the cluster number is written on FAT32 only, matching how List reads it.
  return (bits_ != 32 || WriteBytes(e.entryOffset + 20, high, 2)) && WriteBytes(e.entryOffset + 26, low, 2) &&
         WriteBytes(e.entryOffset + 28, size, 4);
}

bool FatImage::DropEntry(const FatEntry& e) const {
  const uint8_t freed = 0xE5;
  // Only the first byte changes. Long-name pieces stay in front of the entry, and List discards
  // them when it meets the E5.
  return e.entryOffset != 0 && WriteBytes(e.entryOffset, &freed, 1);
}

bool FatImage::List(const std::vector<std::u16string>& folder, std::vector<FatEntry>* out) const {
  uint32_t cluster = 0;
  if (!folder.empty()) {
    FatEntry e;
    // Find lists the parent folder in turn, so the two methods recurse, one part shorter each
    // time, until List gets the empty path.
    if (!Find(folder, &e) || !(e.attributes & 0x10)) return false;
    cluster = e.firstCluster;
  }
  out->clear();
  std::vector<uint64_t> starts;
  std::string raw = ReadFolder(cluster, &starts);
  // The fixed root is one piece with one start. The added 1 keeps every offset in piece 0 and the
  // divisor above zero when nothing was read.
  const size_t piece = (cluster == 0 && bits_ != 32) ? raw.size() + 1 : ClusterBytes();
  std::u16string pendingLong;
  for (size_t at = 0; at + 32 <= raw.size(); at += 32) {
    const uint8_t first = static_cast<uint8_t>(raw[at]);
    // A zero first byte means that no entries follow in this folder.
    if (first == 0) break;
    const uint8_t attributes = static_cast<uint8_t>(raw[at + 11]);
    if (first == 0xE5) {
      pendingLong.clear();
      continue;
    }
    // Tested before the volume label, since 0x0F also contains the 0x08 bit.
    if (attributes == 0x0F) {
      // Long-name pieces come last piece first; each holds 13 characters.
      std::u16string piece;
      for (size_t off : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
        char16_t ch = Get16(raw, at + off);
        if (ch == 0 || ch == 0xFFFF) break;
        piece += ch;
      }
      // The 0x40 flag starts a new name and later pieces go in front. "LongDocumentName.txt" is
      // stored as "ame.txt", then "LongDocumentN".
      pendingLong = (first & 0x40) ? piece : piece + pendingLong;
      continue;
    }
    if (attributes & 0x08) {  // volume label
      pendingLong.clear();
      continue;
    }
    FatEntry e;
    e.shortName = ShortName(raw.substr(at, 11));
    if (e.shortName == "." || e.shortName == "..") {
      pendingLong.clear();
      continue;
    }
    if (pendingLong.empty()) {
      // No long name: the 8.3 name, in lower case where the entry's NT case
      // bits say so (0x08 the name, 0x10 the extension).
      const uint8_t lower = static_cast<uint8_t>(raw[at + 12]);
      std::u16string shown = OemToWide(e.shortName);
      const size_t dot = shown.find(u'.');
      for (size_t i = 0; i < shown.size(); ++i) {
        const bool in_ext = dot != std::u16string::npos && i > dot;
        if ((in_ext && (lower & 0x10)) || (!in_ext && i != dot && (lower & 0x08)))
          shown[i] = static_cast<char16_t>(u_tolower(shown[i]));
      }
      e.longName = shown;
    } else {
      e.longName = pendingLong;
    }
    e.attributes = attributes;
    e.firstCluster = Get16(raw, at + 26) | (bits_ == 32 ? uint32_t{Get16(raw, at + 20)} << 16 : 0);
    e.size = Get32(raw, at + 28);
    e.writeTime = Get16(raw, at + 22);
    e.writeDate = Get16(raw, at + 24);
    // Turns an offset in the joined data into one in the partition: with 2048-byte clusters, 2080
    // is byte 32 of the folder's second cluster.
    e.entryOffset = starts[at / piece] + at % piece;
    out->push_back(e);
    pendingLong.clear();
  }
  return true;
}

bool FatImage::Find(const std::vector<std::u16string>& path, FatEntry* out) const {
  // The root has no entry of its own; List takes the empty path instead.
  if (path.empty()) return false;
  std::vector<FatEntry> entries;
  if (!List(std::vector<std::u16string>(path.begin(), path.end() - 1), &entries)) return false;
  // Either name may match, and the first match in folder order wins.
  for (const FatEntry& e : entries)
    if (SameNameNoCase(e.longName, path.back()) || SameNameNoCase(OemToWide(e.shortName), path.back())) {
      *out = e;
      return true;
    }
  return false;
}

}  // namespace win32
