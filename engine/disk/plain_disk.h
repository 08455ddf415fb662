// plain_disk.h --- plain_disk (a disk with partition tables) and local_disk (one of this machine)
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/device.h"

namespace volcore {

class table_holder;

// Boot location kept in a master boot record's private record.
struct BootRecordBytes {
  uint32_t sector = 0;
  uint8_t drive = 0;  // BIOS number; valid when >= 0x80
  uint8_t extra[2] = {};
};

class plain_disk : public stddisk {
 public:
  plain_disk();
  // Frees the trees (current and baseline) and the BIOS parameters.
  ~plain_disk() override;

  void saveProbeState() override;
  void detachHolders() override;
  void releasePartitions() override;
  void restoreProbeState() override;
  uint32_t imagingMark() override { return imagingMark_; }
  const uint8_t* biosParameters() override { return biosParameters_.get(); }
  uint32_t auxValue() override { return 0; }
  bool hasOverlay() override { return overlay_; }
  holder* rootTable() override;
  uint8_t* bootRecord() override { return bootRecord_; }
  holder** rootTableSlot() override { return &rootTable_; }
  holder** baselineRootSlot() override { return &baselineRoot_; }
  uint8_t overlayType() override { return overlayType_; }
  uint8_t useLbaTypes() override { return useLbaTypes_; }
  bool hasExtendedSize() override { return hasExtendedSize_; }
  bool isPresent() override { return true; }
  bool canAddLogical() override { return canAddLogical_; }
  bool preferLogical() override { return preferLogical_; }
  bool hasBootRecord() override { return hasBootRecord_; }
  bool hasFreeSlot() override { return hasFreeSlot_; }
  void setImagingMark(uint32_t v) override { imagingMark_ = v; }
  void setOverlay(bool on) override { overlay_ = on; }
  void setCanAddLogical(bool on) override { canAddLogical_ = on; }
  void setPreferLogical(bool on) override { preferLogical_ = on; }
  void setHasBootRecord(bool on) override { hasBootRecord_ = on; }
  void setHasFreeSlot(bool on) override { hasFreeSlot_ = on; }
  void setOverlayType(uint8_t t) override { overlayType_ = t; }
  void setUseLbaTypes(uint8_t v) override { useLbaTypes_ = v; }
  virtual void setRootTable(holder* root) { rootTable_ = root; }

  // Keeps a copy of the 33-byte extended BIOS parameters block.
  void setBiosParameters(const uint8_t* block33);
  // The boot location of the private record as fields.
  BootRecordBytes bootLocation() const;
  void setBootLocation(const BootRecordBytes& b);

  bool hasExtendedSize_ = false;
  uint32_t extendedLastSector = 0;
  uint32_t chsLastSector = 0;

 private:
  std::unique_ptr<uint8_t[]> biosParameters_;
  uint32_t imagingMark_ = 0;
  bool overlay_ = false;
  bool canAddLogical_ = false, preferLogical_ = false, hasFreeSlot_ = false;
  holder* rootTable_ = nullptr;
  holder* baselineRoot_ = nullptr;
  uint8_t bootRecord_[8] = {};  // u32 sector, drive, two bytes, spare
  bool hasBootRecord_ = false;
  uint8_t savedOverlayType_ = 0xBB, savedUseLbaTypes_ = 2;
  uint8_t overlayType_ = 0xBB, useLbaTypes_ = 2;
};

// A disk of this machine.
class local_disk : public plain_disk {
 public:
  local_disk();
};

// Derives the CHS size from the geometry and, when the extended BIOS block
// reports 512-byte sectors, takes its larger size. False without a geometry.
bool applyBiosGeometry(plain_disk& disk);

}  // namespace volcore
