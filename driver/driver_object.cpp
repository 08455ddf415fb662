// driver_object.cpp --- the driver object and IOS registration
#include "driver/driver_object.h"

#include <atomic>

#include "driver/device/device.h"
#include "driver/framework/status.h"
#include "driver/framework/thread_record.h"
#include "driver/framework/worker_thread.h"
#include "platform/ring0/ring0.h"

namespace svx {

namespace {
// Publishes one driver object through a global atomic pointer and turns system events into actions
// on its workers and thread records. The constructor also hooks system broadcasts; the static hook
// gets the object back from its context argument and sends a session end to OnEndSession, other
// messages to OnBroadcast. Pending workers start once Kernel32 is up. The IOS variant adds
// registration at dynamic init.
std::atomic<DriverObject*> current{nullptr};
constexpr uint32_t kWmEndSession = 0x16;
}  // namespace

DriverObject* DriverObject::Current() { return current.load(); }

DriverObject::DriverObject() {
  DriverObject* none = nullptr;
  // Takes effect only while no object is published, so a second object would not displace the
  // first.
  current.compare_exchange_strong(none, this);
  broadcastHook_ = shell::HookSystemBroadcast(&DriverObject::BroadcastHook, this);
}

DriverObject::~DriverObject() {
  delete controlDevice_.load();  // its destructor clears the reference
  if (broadcastHook_) shell::UnhookSystemBroadcast(broadcastHook_);
  // Workers first: their threads may still use the records.
  pendingWorkers_.DeleteAll();
  runningWorkers_.DeleteAll();
  threadRecords_.DeleteAll();
  DeleteAll();
  DriverObject* self = this;
  current.compare_exchange_strong(self, nullptr);
}

uint32_t DriverObject::BroadcastHook(uint32_t message, uint32_t wParam, uint32_t lParam, void* self) {
  auto* driver = static_cast<DriverObject*>(self);
  if (message == kWmEndSession) return driver->OnEndSession(wParam, lParam);
  return driver->OnBroadcast(message, wParam, lParam);
}

bool DriverObject::SetControlDevice(Device* device) {
  Device* none = nullptr;
  return controlDevice_.compare_exchange_strong(none, device);
}

// Clears the pointer only if it holds this very device, so one that SetControlDevice refused
// cannot unset the accepted one.
void DriverObject::ClearControlDevice(Device* device) { controlDevice_.compare_exchange_strong(device, nullptr); }

uint32_t DriverObject::OnKernel32Initialized() {
  while (KernelObject* first = pendingWorkers_.First()) {
    pendingWorkers_.Remove(first);
    static_cast<WorkerThread*>(first)->StartPending();
  }
  return kOk;
}

uint32_t DriverObject::OnEndSession(uint32_t ending, uint32_t flags) {
  // Flags 0x80000000 is negative as a signed value, so a log-off stops no worker.
  if (ending && static_cast<int32_t>(flags) >= 0) {
    while (KernelObject* first = runningWorkers_.First()) {
      runningWorkers_.Remove(first);
      auto* worker = static_cast<WorkerThread*>(first);
      if (!worker->IsStopped()) worker->Stop();
    }
  }
  return 1;
}

uint32_t DriverObject::OnThreadNotExecuteable(uint32_t thread) {
  if (ThreadRecord* record = FindThreadRecord(thread)) delete record;
  return kOk;
}

uint32_t IosDriver::OnDynamicInit() {
  // The outcome comes back in the packet's result field, which the lines below read.
  ios::Register(&drp_);
  if (drp_.result == ios::kRegisterLoaded) {
    canUnload_ = false;
    return kOk;
  }
  return drp_.result == ios::kRegisterAbort ? kErrInvalidParameter : kOk;
}

}  // namespace svx
