// fat32_processor.h --- volcore::FAT32Processor, FAT32 volumes (kind 6)
#pragma once

#include "fat/fat_processor.h"

namespace volcore {

// Adapts the shared FAT code to FAT32, where the root directory is an ordinary cluster chain and
// the boot area has a backup. Open or LoadPartitionInfo sets the geometry first; the table and
// directory overrides, called from the shared check and copy code, then work from it.
class FAT32Processor : public FATProcessor {
 public:
  FAT32Processor() = default;

  // CopyFrom compares this kind with peerKind: when they match, the source's boot sectors are kept
  // instead of the templates.
  uint8_t GetType() const override { return kFsFat32; }
  void Open() override;
  void CalculateParameters(const FormatParameters& params, FSProcessor* source) override;
  void LoadPartitionInfo(const PartitionInformation& in) override;

  void LoadRootDirectory() override;
  int32_t GetEntryFirstBlock(const uint8_t* entry) const override;
  void ReadFAT(CompactBlockArray& table, uint32_t copy) override;
  void ReadSpecialRoot(uint8_t* destination, uint32_t count, const BlockArray* map) override;
  void WriteSpecialRoot(const uint8_t* entries, uint32_t count) override;
  void WriteVolumeLabel() override;
  void InitNewLayout() override;
  void WriteSystemArea() override;
  void UpdateBlockBitmap(uint32_t first, uint32_t count, const uint8_t* sectors) override;
  void WriteBackupBootSector(const uint8_t* sector) override;
  uint32_t FATSectorsNeeded(uint32_t clusters) const override;
  uint32_t ComputeClusterCount(const FormatParameters& params, FATProcessor* source, bool& capped) override;

  // Writes FAT copy `copy` from nextLink.
  void WriteFAT(uint32_t copy);
};

// Creator stored in entry 6 of the processor table.
FSProcessor* CreateFAT32Processor();

}  // namespace volcore
