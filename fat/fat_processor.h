// fat_processor.h --- volcore::FATProcessor, what FAT12, FAT16 and FAT32 share
//
// Notes: three cluster numberings meet here. The FAT cluster number (2 and up)
// is what tables and directory entries store; the cluster index (number - 2)
// is what sector arithmetic uses; the internal index (rank of a used cluster
// among the used clusters) indexes every per-cluster table held in memory, so
// memory follows the used clusters rather than the size of the volume.
#pragma once

#include <cstdint>
#include <memory>

#include "fat/compact_block_array.h"
#include "generic/fs.h"
#include "library/bitmap.h"
#include "library/bitmap_rank_index.h"
#include "library/number_array.h"

namespace volcore {

class FATCopyBatches;

class FATProcessor : public FSProcessor {
 public:
  // A resizable array of block numbers (the resize copy's block and root maps).
  using BlockArray = NumberArray;

  FATProcessor();
  ~FATProcessor() override;

  // FSProcessor operations common to both variants.
  void Check(bool quick, bool fromImage, const PartitionInformation* cached) override;
  void CopyFrom(FSProcessor& source) override;
  void Format() override;
  void CopyUsedSectors(FSProcessor& output) override;
  void FinishRestore(const FormatParameters& params) override;
  void SavePartitionInfo(PartitionInformation& out) override;
  void LoadPartitionInfo(const PartitionInformation& in) override;
  void SetVolumeLabel(const FormatParameters& params) override;
  void GetSnapshotMap(NumberArray& regions, Bitmap& used) override;

  // Variant operations.
  // Starts the directory walk at the root (FAT12/16 parses it at once, FAT32 queues it).
  virtual void LoadRootDirectory() = 0;
  // Cluster index an entry names; -1 none, -2 the fixed root, -3 out of range.
  virtual int32_t GetEntryFirstBlock(const uint8_t* entry) const = 0;
  // Loads the active copy into `table`, or compares any other copy with it.
  virtual void ReadFAT(CompactBlockArray& table, uint32_t copy) = 0;
  // FAT12/16: the fixed root as `count` entries, renumbered through `map`.
  virtual void ReadSpecialRoot(uint8_t* destination, uint32_t count, const BlockArray* map) = 0;
  // FAT12/16: takes `count` entries as the new fixed root.
  virtual void WriteSpecialRoot(const uint8_t* entries, uint32_t count) = 0;
  // Rewrites the root directory's label entry and the boot sector's label.
  virtual void WriteVolumeLabel() = 0;
  // Prepares the in-memory system area of a new layout.
  virtual void InitNewLayout();
  // Writes boot sector, reserved sectors, every FAT and the root of a new layout.
  virtual void WriteSystemArea() = 0;
  // Marks in usedClusters the clusters whose entries in these FAT sectors are
  // neither free nor bad; `first` counts from the start of the FAT copy.
  virtual void UpdateBlockBitmap(uint32_t first, uint32_t count, const uint8_t* sectors) = 0;
  virtual void WriteBackupBootSector(const uint8_t* sector) {}
  // Sectors one FAT needs for `clusters` clusters.
  virtual uint32_t FATSectorsNeeded(uint32_t clusters) const = 0;
  bool IsFat32() const { return GetType() == 6; }

  // log2 of the sectors per cluster; internal error for anything but 1..128.
  uint32_t FATClusterShift() const;
  // Sets bootSystemKind from the loader names found in the boot code.
  void FATBootSystemKind(const uint8_t* code, uint32_t length);

  // Check and walk.
  void CheckFileChain(int32_t first, uint32_t size, bool isDirectory);
  void WalkDirectoryTree();
  void ParseDirectory(const uint8_t* entries, uint32_t count, int32_t dir, int32_t parent);
  void SetLabelChars(const uint8_t* text);
  // The 11 label bytes a boot sector stores: the label, or "NO NAME" when it
  // is blank (the form every FAT checker expects of an unlabelled volume).
  void BootSectorLabel(uint8_t* out) const;

  // Directory conversion: copies live entries of `src` into `dst`, renumbering
  // first clusters through `map` when given; a root gets the label entry.
  void CopyDirectory(const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t m, const BlockArray* map,
                     bool isRoot);
  // FAT date and time words of this processor's creation time.
  void FATDateTime(uint16_t& date, uint16_t& time);

  // Layout of a new volume (format or resize copy).
  void CalculateLayout(const FormatParameters& params, FATProcessor* source);
  virtual uint32_t ComputeClusterCount(const FormatParameters& params, FATProcessor* source,
                                       bool& capped) = 0;
  void PrepareClusterRatio(FATProcessor& destination);
  // Clusters the source's data needs with `spc` sectors per cluster on this layout.
  uint32_t NeededClustersAt(const FATProcessor& source, uint32_t spc) const;

  // Internal index <-> cluster index through usedRank.
  uint32_t InternalOf(uint32_t cluster) const;
  uint32_t ClusterOf(uint32_t internal) const;
  // Builds usedRank over usedClusters and counts usedCount.
  void BuildUsedRank();
  // Reads the boot sector into `bs` and takes the fields every variant shares
  // (cluster size, reserved sectors, FAT count). Throws InvalidFileSystem when
  // it is no FAT boot sector.
  void ReadCommonBootFields(uint8_t (&bs)[512]);
  // Bytes of one cluster.
  uint32_t ClusterBytes() const { return sectorsPerBlock * 512; }

  // Resize copy pieces (see fat_copy.cpp).
  uint32_t GetFirstBlockIndex(uint32_t internal) const;
  int64_t GetNextBlock(uint32_t unit) const;
  // On a copy source: resets the copy state. With `destination` (a copy on the
  // same device) every unit holding used sectors is marked unread in
  // copySplitBits, so that GetRangeState can report it.
  void StartCoping(const FATProcessor* destination);

  // Range states of a copy source, for `count` sectors from absolute device
  // sector `sector` (see GetRangeState).
  static constexpr uint8_t kRangeData = 1;      // used source sectors
  static constexpr uint8_t kRangeUnread = 2;    // some of them not yet read by the running copy
  static constexpr uint8_t kRangeBad = 4;       // a bad source cluster
  static constexpr uint8_t kRangeExact = 8;     // exactly one source unit that may stay in place
  static constexpr uint8_t kRangeFree = 16;     // clusters free in the source
  uint8_t GetRangeState(uint64_t sector, uint64_t count) const;
  // Sectors of used cluster `internal` that hold data: all of a directory or
  // bad cluster, the used length of a file's cluster.
  uint32_t UsedSectorsOf(uint32_t internal) const;
  // On a destination being laid out over `clusters` clusters: the pad (at most
  // `maximumPad`) that lines its clusters up with source units that can stay
  // in place; 0 unless the source is on the same device.
  uint32_t ComputeCopyAlignment(const FATProcessor* source, uint32_t maximumPad, uint32_t clusters) const;
  // True when both processors are bound to one device.
  bool SameDeviceAs(const FATProcessor& other) const { return device && device == other.device; }

  // Per-variant cap on the destination cluster count (for block-map checks).
  static uint32_t MaxClustersOfKind(uint8_t kind);

  // ---- layout fields ----
  uint8_t bootSystemKind = 0;
  NumberArray sectorUse;
  Bitmap groupStart;
  NumberArray predecessor;
  Bitmap directoryClusters;
  uint32_t firstDataSector = 0;
  uint32_t reservedSectors = 0;
  uint32_t fatSectors = 0;
  uint8_t fatCount = 0;
  uint8_t activeFat = 0;
  uint8_t fatsMirrored = 1;
  uint32_t hiddenSectors = 0;
  uint8_t peerKind = 0;
  std::unique_ptr<uint8_t[]> reservedArea;
  uint8_t fastMode = 0;
  int32_t rootCluster = 0;
  int32_t rootInternal = -3;
  uint32_t dataAlignment = 0;
  uint32_t clustersAtSize[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  uint32_t rootSectorsNeeded = 1;
  uint32_t rootEntriesUsed = 0;
  uint32_t neededClusters = 0;
  uint32_t splitFactor = 1;
  uint32_t mergeFactor = 1;
  uint8_t copyActive = 0;
  NumberArray nextLink;
  Bitmap copyDone;
  uint8_t rootHandedOut = 0;
  struct QueuedDirectory {
    uint32_t cluster;
    int32_t parent;
    QueuedDirectory* next;
  };
  QueuedDirectory* directoryQueue = nullptr;
  Bitmap usedClusters;
  std::unique_ptr<BitmapRankIndex> usedRank;
  uint32_t usedCount = 0;
  // On a copy source, one bit per copy unit (internal index x splitFactor +
  // piece): the unit holds used sectors the running copy has not read yet.
  Bitmap copySplitBits;
  std::unique_ptr<BitmapRankIndex> groupRank;
  Bitmap dirSectorBits;
  // FAT12/16: sectors of the fixed root directory; 0 on FAT32.
  uint32_t rootDirSectors = 0;

 protected:
  friend class FATCopyBatches;  // the resize copy follows the source's chains
  void PushDirectory(uint32_t cluster, int32_t parent);
  void FreeDirectoryQueue();
  // Link encoding helpers over nextLink (stored value minus 3).
  int32_t LinkOf(uint32_t internal) const { return static_cast<int32_t>(nextLink.get(internal)) - 3; }
  // The table value of used cluster `c` (internal index `internal`) in a
  // rebuilt table: `endMark`, `badMark` or the next cluster of its chain plus 2.
  // A link outside the volume throws `outOfRange`.
  uint32_t RebuiltEntry(uint32_t c, uint32_t internal, uint32_t endMark, uint32_t badMark,
                        const ErrorEntry& outOfRange) const;
  // Counts a chain in nextLink from `internal`; throws `cycle` past usedCount.
  uint32_t ChainLength(uint32_t internal, const ErrorEntry& cycle) const;
  // Writes FAT copies 1.. from the active one (restore fix-up).
  void MirrorActiveFat();
  // Boot-manager sector fix-up after a new system area was written.
  void FixBootManagerCopy(const uint8_t* managerTemplate, uint32_t bpbEnd);
  void WriteReservedArea();
};

}  // namespace volcore
