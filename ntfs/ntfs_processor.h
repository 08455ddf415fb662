// ntfs_processor.h --- volcore::NTFSProcessor, the file-system processor of NTFS volumes (kind 4)
//
// Units: sectors are 512 bytes; a cluster is `sectorsPerBlock` sectors and
// cluster c begins at partition-relative sector c x sectorsPerBlock. 64-bit
// on-disk numbers (clusters, sizes, the total sector count) are handled in
// 32 bits; Open refuses a volume that needs more.
#pragma once

#include <cstdint>
#include <memory>

#include "generic/fs.h"
#include "generic/iface.h"
#include "library/bitmap.h"
#include "library/bitmap_rank_index.h"
#include "ntfs/ntfs_errors.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/runlist_builder.h"
#include "ntfs/stored_runlist.h"

namespace volcore {

class NTFSProcessor : public FSProcessor {
 public:
  class FileRecord;  // ntfs/file_record.h
  class File;        // ntfs/ntfs_file.h
  using RunlistBuilder = NtfsRunlistBuilder;
  using NoFileRecordMagic = NtfsNoFileRecordMagic;
  using FullCopyingRequired = NtfsFullCopyingRequired;

  NTFSProcessor();
  ~NTFSProcessor() override;

  uint8_t GetType() const override { return kFsNtfs; }
  void Open() override;
  void Check(bool quick, bool fromImage, const PartitionInformation* cached) override;
  void CalculateParameters(const FormatParameters& parameters, FSProcessor* source) override;
  void CopyFrom(FSProcessor& source) override;
  void Format() override;
  void CopyUsedSectors(FSProcessor& output) override;
  void FinishRestore(const FormatParameters& parameters) override;
  void SavePartitionInfo(PartitionInformation& record) override;
  void LoadPartitionInfo(const PartitionInformation& record) override;
  void SetVolumeLabel(const FormatParameters& parameters) override;
  void GetSnapshotMap(NumberArray& regions, Bitmap& used) override;

  // Reads the descriptions of $MFT, $MFTMirr, $Boot and $Volume. Throws "File
  // record corrupted" when any of them is not of the expected form.
  void LoadMFT();

  static bool IsPowerOfTwoCluster(uint8_t n);

  // Transfers record `number` (recordSectors sectors) between `buffer` and
  // the volume (or copyTarget while remapping). "Invalid file reference" for
  // numbers at or beyond mftRecords and for unmapped MFT clusters.
  void AccessFileRecord(bool write, uint8_t* buffer, uint32_t number);
  // Undoes the update sequence of a multi-sector structure; false when the
  // array is malformed or a sector's last word does not match.
  static bool ApplyFixups(uint8_t* buffer, uint32_t minimumOffset, uint32_t sectors);
  // Stamps a new update sequence number into every sector's last word.
  static void PrepareFixups(uint8_t* buffer);

  // Fills `bitmap` (already sized) from the unnamed non-resident attribute
  // `type` of `file`. Throws ntfs::CorruptBitmap.
  void ReadAttributeBitmap(Bitmap& bitmap, File& file, uint32_t type);

  // Writes `label` (64 bytes UTF-16) into $Volume's volume-name attribute;
  // false when there is none, it is non-resident, or the name does not fit.
  bool WriteNTFSVolumeName(const uint8_t* label);
  // Bytes of a 64-byte UTF-16 label up to its last non-zero character.
  static uint32_t LabelByteLength(const uint8_t* label);

  // Copy with resize (called on the source S; D is copyTarget).
  uint32_t RemapBlock(uint32_t cluster);
  uint32_t SlotToCluster(uint32_t slot);
  void CheckMFTContiguous(uint32_t first, uint32_t records);
  void MoveClusters();
  void CopyClusterBatch(uint32_t* list, uint32_t count, uint8_t* buffer);
  void UpdateRecordBatch(uint32_t* list, uint32_t count, uint8_t* buffer);
  bool UpdateFileRecordRuns(FileRecord& record);
  void NTFSCopyFrom(NTFSProcessor& target);

  // Format.
  void NTFSLayoutForSize(const FormatParameters& parameters);
  uint32_t GrowLogFile();
  uint32_t FileFirstBlock(uint32_t record);
  uint64_t FileDataSize(uint32_t record);
  uint32_t GetFileNameStream(uint32_t record, uint8_t* destination);
  void WriteNonResidentAttribute(FileRecord& record, uint8_t*& position, uint32_t type,
                                 const char16_t* name, uint32_t firstCluster, uint64_t size);
  static uint8_t ClustersPerUnitCode(uint32_t sectors, uint32_t sectorsPerCluster);
  static uint32_t PadToMultiple(uint32_t a, uint32_t b);
  static void BuildUpCaseTable(char16_t* table);

  // Readers look for the backup boot sector either at the boot sector's
  // total sector count or at the partition's last sector. Format and copy
  // end the count at the clusters; a restored boot sector keeps the count
  // of the volume it came from. When the count is not the last sector the
  // backup goes to both (outside the progress count, which covers the last
  // sector only); a count that ends inside the clusters is ignored.
  static void WriteBackupAtTotalSectors(NTFSProcessor& volume, const uint8_t* boot);

  // Bitmap clusters of a layout with `clusters` clusters.
  uint32_t BitmapClusters(uint32_t clusters) const {
    return (((clusters - 1) / sectorsPerBlock) >> 12) + 1;
  }
  uint32_t RecordBytes() const { return recordSectors * ntfs::kSectorBytes; }
  uint32_t ClusterBytes() const { return sectorsPerBlock * ntfs::kSectorBytes; }

  uint32_t mftCluster = 0;
  uint32_t mftMirrCluster = 0;
  uint32_t recordSectors = 0;
  uint32_t mftRecords = 0;
  uint32_t mirrorRecords = 0;
  uint32_t freeRecords = 0;
  uint32_t hiddenSectors = 0;
  StoredRunlist mftRunlist;
  Bitmap usedClusters;
  uint32_t extraLinks = 0;
  NTFSProcessor* copyTarget = nullptr;  // not owned
  std::unique_ptr<BitmapRankIndex> usedRank;
  bool remapping = false;
  uint32_t usedCount = 0;
  Bitmap recordsToUpdate;
  uint32_t overlapStart = 0;
  uint32_t overlapEnd = 0;
  uint32_t usedBelowOverlap = 0;
  uint32_t freeInOverlap = 0;
  uint32_t bootClusters = 0;
  uint32_t mftFirstRunRecords = 0;
  bool fixedStart = true;
  uint32_t logClusters = 0;
  uint64_t formatTime = 0;
  bool midVolumeBackup = false;

 private:
  // The record walk of a full check without cached results.
  void WalkRecords();
  uint32_t UsedBelow(uint32_t cluster) const;
  uint32_t ClearPosition(uint32_t first, uint32_t nth) const;
};

// A new, unattached NTFS processor (entry 4 of ProcessorCreators, stored
// there by RegisterNTFSProcessor of generic/iface.h).
FSProcessor* CreateNTFSProcessor();

}  // namespace volcore
