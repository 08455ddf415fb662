// target_device.h --- a SCSI target on the virtual bus: its worker and the execution of IOS requests
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/device/device.h"
#include "driver/framework/queued_worker.h"

namespace svx {

class IoRequest;
class TargetDevice;

// Executes a target's queued requests in arrival order on its own thread.
// A request without an IOP is the stop mark: the loop ends once the queue
// before it is done.
class TargetWorker : public QueuedWorker {
 public:
  explicit TargetWorker(TargetDevice* target) : target_(target) {}
  ~TargetWorker() override { Finish(); }
  // Queues the stop mark behind the waiting requests.
  void Stop() override;

 protected:
  void Run() override;

 private:
  TargetDevice* target_;
};

// The target's entry in the driver's device list, where IOS's requests find
// it by DCB.
class TargetRegistration : public KernelObject {
 public:
  explicit TargetRegistration(TargetDevice* target) : target_(target) {}
  TargetDevice* target() const { return target_; }

 private:
  TargetDevice* target_;
};

// One address of the bus. Creating it starts its worker and, only then,
// registers it in the driver's device list. Its most derived class calls
// Retire first thing in its destructor: no request may reach a half-destroyed
// target.
class TargetDevice : public Device {
 public:
  explicit TargetDevice(uint32_t id);
  ~TargetDevice() override;
  // 0, or 8 when the worker or the registration could not be made.
  uint32_t error() const { return error_; }

  virtual uint32_t Configure(uint8_t* dcb) = 0;
  virtual uint32_t UpdateDcbFlags(uint8_t* aep) = 0;
  // Runs the request on the calling thread: completes it, or answers
  // 0x30000004 having queued it to the worker (then it is no longer the
  // caller's). The caller deletes a completed request.
  virtual uint32_t ExecuteRequest(IoRequest* request);
  virtual void CompleteRequest(uint32_t result, IoRequest* request);
  virtual uint32_t PendRequest(IoRequest* request);
  // 170 when the DCB's busy bit is set already; sets it otherwise.
  virtual uint32_t AcquireBusy();
  virtual void ReleaseBusy();
  virtual uint32_t ExecuteCdb(IoRequest* request);
  virtual uint32_t TestUnitReady() = 0;
  virtual uint32_t ReadBlocks(IoRequest* request, uint32_t lba, uint32_t count, void* buffer, uint32_t size) = 0;
  virtual uint32_t ExecuteOtherCdb(IoRequest* request) = 0;
  // Requests without a CDB, by IOR function: read, write, 39, any other.
  virtual uint32_t IosRead(IoRequest*) = 0;
  virtual uint32_t IosWrite(IoRequest*) = 0;
  virtual uint32_t IosFunction39(IoRequest*) = 0;
  virtual uint32_t IosOther(IoRequest*) = 0;

  // 0 when the disk's volume is free to go (or it has none), 5 otherwise.
  virtual uint32_t TryLockVolume() { return 0; }
  // Power events: close and reopen the medium behind the target.
  virtual void CloseImage() {}
  virtual uint32_t ReopenImage() { return 0; }

  // Unregisters the target and stops its worker, waiting for its thread.
  void Retire();

  uint8_t* dcb() const { return dcb_.load(); }
  uint32_t id() const { return id_; }
  bool present() const { return present_.load(); }
  void ClearPresent() { present_ = false; }

 protected:
  // Marks the SRB failed with a sense key and additional sense code.
  static void MarkError(uint8_t* srb, uint8_t key, uint8_t asc);
  std::atomic<uint8_t*> dcb_{nullptr};

 private:
  uint32_t Read10(IoRequest* request, uint8_t* srb);

  TargetRegistration* registration_ = nullptr;
  uint32_t id_;
  std::atomic<bool> present_{true};
  TargetWorker* worker_ = nullptr;
  uint32_t error_ = 0;
};

// The SCSI defaults: no device, nothing readable, every other CDB rejected.
class ScsiTargetDevice : public TargetDevice {
 public:
  using TargetDevice::TargetDevice;

  uint32_t Configure(uint8_t* dcb) override;
  uint32_t UpdateDcbFlags(uint8_t*) override { return 0; }
  uint32_t TestUnitReady() override;
  uint32_t ReadBlocks(IoRequest*, uint32_t, uint32_t, void*, uint32_t) override;
  uint32_t ExecuteOtherCdb(IoRequest* request) override;
  uint32_t IosRead(IoRequest*) override;
  uint32_t IosWrite(IoRequest*) override;
  uint32_t IosFunction39(IoRequest*) override;
  uint32_t IosOther(IoRequest*) override;
  // Vendor (8 characters), product (16) and revision, NUL-terminated; 20 here.
  virtual uint32_t GetInquiryStrings(char* vendor, char* product, char* revision);
};

}  // namespace svx
