// fs.h --- volcore::FSProcessor, the abstract base of every file-system processor
//
// A processor is bound (Attach) to one partition of one engine device, knows
// one file system's layout and offers the steps the operation engine strings
// together. The base gives partition-relative sector I/O with bounds,
// cancellation and error mapping, the common counters and the defaults of the
// optional operations. Processors are made by kind (generic/iface.h) and live
// for one operation; a processor is used by one thread.
#pragma once

#include <cstdint>

#include "engine/base/device.h"
#include "engine/base/error.h"
#include "generic/partition_info.h"
#include "library/bitmap.h"
#include "library/number_array.h"

namespace volcore {

// Internal errors of the processor base.
inline constexpr ErrorEntry ErrReadOutside{1, "Internal error: attempt to read outside partition in generic\\fs"};
inline constexpr ErrorEntry ErrWriteOutside{1, "Internal error: attempt to write outside partition in generic\\fs"};
inline constexpr ErrorEntry ErrBadPartitionInfo{1, "Internal error: invalid partition information in generic\\fs"};
inline constexpr ErrorEntry ErrNoSectorSize{1, "Internal error: sector size not specified in generic\\fs"};
inline constexpr ErrorEntry ErrSectorSizeMismatch{1, "Internal error: sector size does not match in generic\\fs"};
inline constexpr ErrorEntry ErrNoSnapshotMap{1, "Internal error: Fryzo is not supported for this filesystem in generic\\fs"};

class FSProcessor {
 public:
  FSProcessor();
  virtual ~FSProcessor();
  FSProcessor(const FSProcessor&) = delete;
  FSProcessor& operator=(const FSProcessor&) = delete;

  // ---- Operations every module supplies, in slot order ----

  // The file-system kind (kFsNone .. kFsLinuxSwap).
  virtual uint8_t GetType() const = 0;
  // Reads and validates the boot sector or superblock and fills the layout.
  // Throws InvalidFileSystem when the partition is not of this kind and
  // ErrorInSuperblock (kind 0) when it is but cannot be used.
  virtual void Open() = 0;
  // Scans and verifies the metadata, builds the used-block map and counters.
  // `quick` skips the full consistency walk; `fromImage` says the volume is
  // read from an image archive; `cached` is a previous scan of the same
  // partition whose results may be taken over, or null.
  virtual void Check(bool quick, bool fromImage, const PartitionInformation* cached) = 0;
  // Computes the layout of a new file system on this partition from the
  // parameters and, for a resized copy, from `source` (null for a format).
  // Throws "Format impossible" or "Resize impossible".
  virtual void CalculateParameters(const FormatParameters& params, FSProcessor* source) = 0;
  // On the destination: copies the source's file system into the computed layout.
  virtual void CopyFrom(FSProcessor& source) = 0;
  // Writes a new empty file system in the computed layout.
  virtual void Format() = 0;
  // On the source: writes every used sector to the same partition-relative
  // sector of `output` (imaging).
  virtual void CopyUsedSectors(FSProcessor& output) = 0;

  // ---- Operations with a default ----

  // After a sector-by-sector restore, fixes what depends on the new place.
  // Base: nothing.
  virtual void FinishRestore(const FormatParameters& params);
  // Writes the parameters and scan results into `out` (all 264 bytes are
  // first zeroed). Modules call the base, then add their fields.
  virtual void SavePartitionInfo(PartitionInformation& out);
  // Takes parameters and scan results from a record instead of scanning, and
  // validates them (throws ErrBadPartitionInfo; on a device, also a sector
  // size other than the device's or a file system larger than the partition).
  // Device, start and partition size stay as Attach set them.
  virtual void LoadPartitionInfo(const PartitionInformation& in);
  // Writes params.label when params.setLabel is set. Base: throws
  // "Unable to set volume label". May throw ResizeRequired.
  virtual void SetVolumeLabel(const FormatParameters& params);
  // For live imaging: the used-block bitmap and the sector boundaries of the
  // metadata regions that are always copied. Base: ErrNoSnapshotMap.
  virtual void GetSnapshotMap(NumberArray& regions, Bitmap& used);

  // ---- Services of the base ----

  // Binds the processor. Sector size 0 takes the device's; with neither it
  // throws ErrNoSectorSize; a size other than the device's throws
  // ErrSectorSizeMismatch. A null device with a size gives a processor that
  // only computes layouts. Null cancel flag / progress: none. A partition
  // that reaches past 2^32 sectors throws "Invalid partition size".
  void Attach(simpledisk* device, uint32_t sectorSize, uint32_t startSector,
              uint32_t sectorCount, CancelByte* cancelFlag, ProgressCallback progress,
              uint32_t bootSectorAddress);

  // Partition-relative sector I/O, bounded by `sectorCount`. A failed transfer
  // throws "Read error" / "Write error"; after every successful transfer a set
  // cancel byte throws "Operation canceled by user" (the transfer is done).
  void ReadSectors(uint32_t first, uint32_t count, void* buffer);
  void WriteSectors(uint32_t first, uint32_t count, const void* buffer);

  // The device's head count (maxHead + 1) and sectors per track.
  void GetGeometry(uint16_t& heads, uint16_t& sectorsPerTrack) const;
  // Seconds since 1970, taken on the first call and kept for the processor's life.
  uint32_t GetCreationTime();
  // From now on the operation cannot be cancelled.
  void DetachCancelFlag();
  // The cancel byte's current value.
  bool CancelRequested() const { return cancelFlag->load(std::memory_order_relaxed) != 0; }

  // For `count` block numbers, transfers each run of consecutive numbers with
  // one ReadSectors (operation kTransferRead) or WriteSectors (kTransferWrite)
  // of `target`, at block x the sectors per block of `geometry`; block i of
  // the list sits at buffer + i x geometry's block bytes. Entries are handled
  // in list order. The geometry form lets a processor move its own blocks
  // to or from another (an imaging output, a copy destination).
  static void TransferBlockRuns(const FSProcessor& geometry, FSProcessor& target, uint8_t operation,
                                const uint32_t* blocks, uint32_t count, void* buffer);
  static void TransferBlockRuns(FSProcessor& object, uint8_t operation, const uint32_t* blocks,
                                uint32_t count, void* buffer) {
    TransferBlockRuns(object, object, operation, blocks, count, buffer);
  }

  // Imaging: reads the `count` listed blocks of this volume into buffer and
  // writes them to the output at the same block numbers (the output has a
  // block size of its own), then reports the output's progress.
  void ImageBlocks(FSProcessor& output, const uint32_t* blocks, uint32_t count, void* buffer);

  // The size limit of every module's copy buffers: 4 MiB unless a test has
  // lowered it.
  static uint32_t GetMaxBufferSize();
  // For tests: makes modules work in small batches. 0 restores 4 MiB.
  static void LimitMaxBufferSize(uint32_t bytes);

  // ---- Fields (public: processors read each other's during copies) ----
  simpledisk* device = nullptr;
  uint32_t sectorSize = 0;
  uint32_t startSector = 0;
  uint32_t partitionSectors = 1;  // partition size as attached
  uint32_t sectorCount = 1;       // sectors the file system occupies; bound of all I/O
  uint32_t freeBlocks = 0;
  uint32_t badBlocks = 0;
  uint32_t sectorsPerBlock = 1;
  uint32_t blockCount = 0;
  uint32_t progressTotal = 0;
  uint32_t sectorsWritten = 0;    // also the progress position
  uint8_t label[64] = {};
  uint8_t volumeId[16];           // random until a module sets it
  uint32_t fileCount = 0;
  uint32_t directoryCount = 1;
  uint64_t dataBytes = 0;
  uint32_t creationTime = 0;
  uint32_t bootSectorAddress = 0;
  // Set by the operation runner: the volume was checked as read from an image,
  // so damage a later copy meets is the image's ("Image corrupted").
  bool checkedFromImage = false;
  CancelByte* cancelFlagGiven = nullptr;
  CancelByte* cancelFlag;         // never null
  ProgressCallback progress;      // never null
};

}  // namespace volcore
