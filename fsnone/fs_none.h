// fs_none.h --- volcore::NoFSProcessor: a partition as a plain run of sectors (kind 0)
#pragma once

#include <cstdint>

#include "generic/fs.h"

namespace volcore {

inline constexpr ErrorEntry ErrNoFsBadPartitionInfo{1, "Internal error: invalid partition information in fsnone\\fs_none"};

// Every sector is a used block. Used for unknown file systems, as the output
// side of imaging, and for raw copies and moves. Its one piece of file-system
// knowledge: after a move or restore it rewrites the geometry and
// hidden-sectors fields of a FAT or NTFS boot sector.
class NoFSProcessor : public FSProcessor {
 public:
  uint8_t GetType() const override { return kFsNone; }
  void Open() override;
  void Check(bool quick, bool fromImage, const PartitionInformation* cached) override;
  void CalculateParameters(const FormatParameters& params, FSProcessor* source) override;
  void CopyFrom(FSProcessor& source) override;
  void Format() override;
  void CopyUsedSectors(FSProcessor& output) override;
  void FinishRestore(const FormatParameters& params) override;
  void LoadPartitionInfo(const PartitionInformation& in) override;
  void GetSnapshotMap(NumberArray& regions, Bitmap& used) override;

  uint8_t fixBootSector = 0;   // sector 0 is a FAT/NTFS boot sector that follows the partition
  uint32_t hiddenSectors = 0;  // value for its hidden-sectors field

 private:
  // Writes geometry and hidden sectors into a boot sector in `sector` (when
  // fixBootSector is set).
  void PatchBootSector(uint8_t* sector) const;
  // Reads the partition's first sector, patches it and writes it back.
  void FixBootSectorOnDisk();
  // Copy chunk size in sectors of the larger of the two sector sizes.
  static uint32_t ChunkSectors(uint32_t largerSectorSize);
  void FollowBootRecord(const FSProcessor& source);
};

// Allocates one NoFSProcessor (entry 0 of ProcessorCreators).
FSProcessor* CreateNoFSProcessor();
// Stores CreateNoFSProcessor in entry 0; done when the engine session starts.
void RegisterNoFSProcessor();

}  // namespace volcore
