// bus_adapter.h --- one adapter of the bus: its targets and their addresses
#pragma once

#include <cstdint>

#include "driver/device/device.h"

namespace svx {

class TargetDevice;

// An address is adapter << 16 | target << 8 | LUN. `limits` holds the
// highest target (low byte) and the highest LUN (high byte).
class BusAdapter : public Device {
 public:
  static constexpr uint32_t kNoAddress = 0xFFFFFFFF;

  // `mode` is the bus type: 1 addresses by target and LUN, else by flat unit numbers.
  BusAdapter(uint8_t number, uint8_t mode, uint16_t limits);
  ~BusAdapter() override;

  virtual void CreateTargets() {}
  // The lowest address of this adapter that no target uses; 0xFFFFFFFF when none.
  uint32_t AllocateAddress();
  // Keeps the target when byte 2 of its id is this adapter's number; else 20.
  uint32_t AttachTarget(TargetDevice* target);
  // True while `target` is one of this adapter's, with a DCB when `configured`.
  bool Holds(const TargetDevice* target, bool configured);
  bool HasDcb(const uint8_t* dcb);
  // The address a DCB names.
  uint32_t AddressOf(const uint8_t* dcb) const;

  // IOS's events for one DCB.
  uint32_t FillInquiryData(uint8_t* dcb);
  uint32_t ConfigureTarget(uint8_t* dcb);
  uint32_t MarkDcb(uint8_t* dcb);
  uint32_t RemoveTarget(uint8_t* dcb);
  uint32_t AssociateTarget(uint8_t* aep, uint8_t* dcb);

  // 20 for an unknown id; 5 when its volume is in use; else the target is
  // no longer present and IOS will drop it.
  uint32_t DismountDisk(uint32_t id);
  void DeleteAllTargets();
  // false closes every target's image, true reopens them.
  void SetImagesOpen(bool open);

  uint8_t number() const { return number_; }
  ObjectList& targets() { return targets_; }

 private:
  // Under the targets' lock.
  TargetDevice* FindLocked(uint32_t id);
  TargetDevice* FindDcbLocked(const uint8_t* dcb);

  uint8_t number_;
  ObjectList targets_;
  uint8_t mode_;
  uint16_t limits_;
};

// A bus's child object as the adapter it is.
inline BusAdapter* AsAdapter(KernelObject* o) { return static_cast<BusAdapter*>(o); }

}  // namespace svx
