// driver_object.h --- the one driver object: thread records, workers, system hooks, IOS registration
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/framework/kernel_object.h"

namespace ios {
struct DRP;
}

namespace svx {

class Device;

// Built once by the control procedure's static initialisation; every part of
// the driver reaches it through Current().
class DriverObject : public ObjectList {
 public:
  // The driver object, or null.
  static DriverObject* Current();

  DriverObject();
  ~DriverObject() override;

  virtual uint32_t OnDynamicInit() { return 0; }
  virtual uint32_t OnDynamicExit() { return 0; }
  virtual uint32_t OnSysCriticalInit(uint32_t vm, uint32_t commandTail, uint32_t reference) { return 0; }
  // Starts every worker that waited for Kernel32; 0.
  virtual uint32_t OnKernel32Initialized();
  virtual uint32_t OnVmInit(uint32_t vm) { return 0; }
  virtual uint32_t OnDestroyVm(uint32_t vm) { return 0; }
  virtual uint32_t OnOtherMessage(uint32_t message, uint32_t ebx, uint32_t ecx, uint32_t edx,
                                  uint32_t edi, uint32_t esi) {
    return 0;
  }
  // When the session ends (not a log-off: flags bit 31) every running worker
  // leaves the running list and is told to stop; 1.
  virtual uint32_t OnEndSession(uint32_t ending, uint32_t flags);
  virtual uint32_t OnBroadcast(uint32_t message, uint32_t wParam, uint32_t lParam) { return 1; }
  // Deletes the thread's record.
  virtual uint32_t OnThreadNotExecuteable(uint32_t thread);

  // The one control device: set by its constructor (false when one is set
  // already), cleared by its destructor.
  bool SetControlDevice(Device* device);
  void ClearControlDevice(Device* device);
  Device* controlDevice() const { return controlDevice_.load(); }

  ObjectList& threadRecords() { return threadRecords_; }
  ObjectList& pendingWorkers() { return pendingWorkers_; }
  ObjectList& runningWorkers() { return runningWorkers_; }
  bool canUnload() const { return canUnload_; }

 protected:
  bool canUnload_ = true;

 private:
  static uint32_t BroadcastHook(uint32_t message, uint32_t wParam, uint32_t lParam, void* self);

  ObjectList threadRecords_;
  uint32_t broadcastHook_ = 0;
  std::atomic<Device*> controlDevice_{nullptr};
  ObjectList pendingWorkers_;
  ObjectList runningWorkers_;
};

// A port driver of IOS: OnDynamicInit registers the driver registration
// packet. Result 1 (stay resident) keeps the driver from unloading.
class IosDriver : public DriverObject {
 public:
  explicit IosDriver(ios::DRP& drp) : drp_(drp) {}
  uint32_t OnDynamicInit() override;

 protected:
  ios::DRP& drp_;
};

}  // namespace svx
