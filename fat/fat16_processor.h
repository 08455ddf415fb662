// fat16_processor.h --- volcore::FAT16Processor, FAT12 and FAT16 volumes (kind 5)
//
// One class serves both: the entry width follows the cluster count (12 bits
// below 4085 clusters, 16 bits from there on), as in every FAT driver.
#pragma once

#include <memory>

#include "fat/fat_processor.h"

namespace volcore {

class FAT16Processor : public FATProcessor {
 public:
  FAT16Processor();
  ~FAT16Processor() override;

  uint8_t GetType() const override { return kFsFat16; }
  void Open() override;
  void Check(bool quick, bool fromImage, const PartitionInformation* cached) override;
  void CalculateParameters(const FormatParameters& params, FSProcessor* source) override;
  void SavePartitionInfo(PartitionInformation& out) override;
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
  uint32_t FATSectorsNeeded(uint32_t clusters) const override;
  uint32_t ComputeClusterCount(const FormatParameters& params, FATProcessor* source, bool& capped) override;

  // Writes FAT copy `copy` from nextLink.
  void WriteFAT(uint32_t copy);
  // True when the table has 12-bit entries.
  bool IsFat12() const;

  std::unique_ptr<uint8_t[]> rootBuffer;
};

// Creator stored in entry 5 of the processor table.
FSProcessor* CreateFAT16Processor();

}  // namespace volcore
