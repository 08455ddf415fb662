// fat_image.h --- a FAT12/16/32 partition inside a disk image, read for the drive map's image= option
//
// A lettered drive may lie on a FAT partition of an image file the disk
// stand-in lists ("C=/stage/c,fixed,image=/disks/disk1.img@63"). Files are
// moved in and out of it with mtools (see image_drive.h); this reads what
// mtools does not tell: the directory entries (8.3 names), cluster chains and
// free space, straight from the image. The few writes it makes (a file's
// bytes in its clusters, one link of a chain, an entry's size and first
// cluster) never allocate: clusters are always handed out by mtools.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace win32 {

struct FatEntry {
  std::u16string longName;   // the VFAT name, or the 8.3 name when there is none
  std::string shortName;     // "NAME.EXT" in the OEM code page, as stored
  uint8_t attributes = 0;
  uint32_t firstCluster = 0;
  uint32_t size = 0;
  uint64_t entryOffset = 0;  // byte offset of the 32-byte 8.3 entry in the partition
  uint16_t writeTime = 0;    // DOS time and date of the last write
  uint16_t writeDate = 0;
};

class FatImage {
 public:
  // Reads the parameter block of the partition at byte `offset`; false when
  // the image cannot be read or holds no usable FAT parameter block.
  bool Open(const std::string& image, uint64_t offset);

  // The entries of a folder given by its path parts from the root (empty:
  // the root); false when a part is missing or no folder.
  bool List(const std::vector<std::u16string>& folder, std::vector<FatEntry>* out) const;
  // The entry a path names (case ignored, long or 8.3 names); false when missing.
  bool Find(const std::vector<std::u16string>& path, FatEntry* out) const;
  // The file's clusters in order, following the FAT from `first`.
  std::vector<uint32_t> Chain(uint32_t first) const;
  uint32_t FreeClusters() const;
  // Whether some FAT entry names `cluster` as its successor (it lies inside
  // a chain rather than at its start).
  bool HasPredecessor(uint32_t cluster) const;
  uint32_t ClusterCount() const { return clusters_; }
  uint32_t SectorsPerCluster() const { return sectorsPerCluster_; }
  uint32_t BytesPerSector() const { return bytesPerSector_; }
  uint32_t ClusterBytes() const { return sectorsPerCluster_ * bytesPerSector_; }
  // Byte offset of a data cluster in the partition.
  uint64_t ClusterOffset(uint32_t cluster) const {
    return dataStart_ + uint64_t{cluster - 2} * ClusterBytes();
  }

  // Raw writes into the partition; false when the image refuses them.
  bool WriteBytes(uint64_t at, const void* data, size_t n) const;
  // Makes `next` follow `cluster` in every copy of the FAT.
  bool Link(uint32_t cluster, uint32_t next) const;
  // Rewrites an entry's first cluster and size (from `e`, at e.entryOffset).
  bool UpdateEntry(const FatEntry& e) const;
  // Marks an entry free without freeing its clusters (they now belong to
  // another file).
  bool DropEntry(const FatEntry& e) const;

 private:
  uint32_t FatEntryOf(uint32_t cluster) const;
  // Byte offset of a cluster's entry in a FAT.
  uint64_t EntryOffset(uint32_t cluster) const;
  // Bytes read for one entry (a FAT12 entry's 12 bits lie within two).
  uint32_t EntryBytes() const;
  // A cluster's entry from `bytes`, read from the FAT at byte `base`; an
  // end-of-chain mark when they do not hold it.
  uint32_t EntryIn(const std::string& bytes, uint64_t base, uint32_t cluster) const;
  // Calls `visit` (cluster, entry) for every data cluster in order, until it
  // answers false or the FAT cannot be read further.
  void ForEachEntry(const std::function<bool(uint32_t, uint32_t)>& visit) const;
  std::string ReadBytes(uint64_t at, size_t n) const;
  // A folder's entries (0: the root), with the partition offset of each
  // cluster read (one offset for the FAT12/16 root).
  std::string ReadFolder(uint32_t firstCluster, std::vector<uint64_t>* starts) const;

  std::string image_;
  uint64_t offset_ = 0;
  uint32_t bytesPerSector_ = 512, sectorsPerCluster_ = 1, reserved_ = 0, fats_ = 0;
  uint32_t rootEntries_ = 0, fatSectors_ = 0, rootCluster_ = 0, clusters_ = 0;
  int bits_ = 16;
  uint64_t fatStart_ = 0, rootStart_ = 0, dataStart_ = 0;  // byte offsets in the image
};

// The drive's path parts below its root ("C:\a\b" -> {"a", "b"}).
std::vector<std::u16string> PathParts(const std::u16string& fullPath, size_t rootLength);

}  // namespace win32
