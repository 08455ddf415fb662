// swap_processor.h --- volcore::LinuxSwapProcessor, Linux swap areas (kind 7)
//
// A swap area holds nothing worth keeping: its image is the header page, and
// a moved, resized or restored area gets a new header for its size. The
// header's UUID and label (bytes 1036..1067, where Linux keeps them) are
// carried over, so that fstab entries naming them still find the area.
#pragma once

#include <cstdint>

#include "generic/fs.h"

namespace volcore {

class LinuxSwapProcessor : public FSProcessor {
 public:
  LinuxSwapProcessor();

  uint8_t GetType() const override { return kFsLinuxSwap; }
  void Open() override;
  void Check(bool, bool, const PartitionInformation*) override {}
  void CalculateParameters(const FormatParameters& params, FSProcessor* source) override;
  void CopyFrom(FSProcessor& source) override;
  void Format() override;
  void CopyUsedSectors(FSProcessor& output) override;

  static constexpr uint32_t kPageBytes = 4096;
  // Bytes 1036..1067 of a version-2 header: the UUID and the label.
  static constexpr uint32_t kIdentityOffset = 1036;
  static constexpr uint32_t kIdentityBytes = 32;

 private:
  uint32_t SectorsPerPage() const { return kPageBytes / sectorSize; }
  // The identity bytes the next Format writes (from the source of a copy).
  uint8_t identity_[kIdentityBytes] = {};
};

FSProcessor* CreateLinuxSwapProcessor();

}  // namespace volcore
