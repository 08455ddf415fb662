// device.h --- an object that receives requests, with an optional worker thread of its own
#pragma once

#include <cstdint>

#include "driver/device/request.h"
#include "driver/framework/kernel_object.h"
#include "driver/framework/queued_worker.h"

namespace svx {

class Device;

// The worker of one device: requests queued to it are dispatched on its
// thread. Nothing in this driver queues to the bus, its adapters or the
// control device, so their workers stay idle until stopped.
class DeviceWorker : public QueuedWorker {
 public:
  explicit DeviceWorker(Device* device) : device_(device) {}
  ~DeviceWorker() override { Finish(); }

 protected:
  void Run() override;

 private:
  Device* device_;
};

class Device : public ObjectList {
 public:
  // With `withWorker` the device owns a started DeviceWorker.
  explicit Device(bool withWorker);
  // Stops the worker and waits until its thread has ended.
  ~Device() override;
  // 0, or 8 when the worker could not be made or started.
  uint32_t error() const { return error_; }

  // One handler per request kind; each answers 50 unless overridden.
  virtual uint32_t OnDeviceControl(Request*) { return kUnsupported; }
  virtual uint32_t OnCreate(Request*) { return kUnsupported; }
  virtual uint32_t OnCleanup(Request*) { return kUnsupported; }
  virtual uint32_t OnClose(Request*) { return kUnsupported; }
  virtual uint32_t OnRead(Request*) { return kUnsupported; }
  virtual uint32_t OnWrite(Request*) { return kUnsupported; }
  virtual uint32_t OnFlush(Request*) { return kUnsupported; }
  virtual uint32_t OnInternalDeviceControl(Request*) { return kUnsupported; }
  virtual uint32_t OnSystemControl(Request*) { return kUnsupported; }
  virtual uint32_t OnPower(Request*) { return kUnsupported; }
  virtual uint32_t OnPnp(Request*) { return kUnsupported; }
  virtual uint32_t OnShutdown(Request*) { return kUnsupported; }
  virtual uint32_t OnOtherKind(Request*) { return kUnsupported; }
  virtual uint32_t OnForwarded(Request*) { return kUnsupported; }
  virtual uint32_t Reserved() { return 0; }
  // Non-zero: the worker drops the request undispatched.
  virtual uint32_t PreDispatch(Request*) { return 0; }
  // 0x30000001 and 0x30000002 pass the request down, 0x30000004 queues it to
  // the worker (997); anything else completes and deletes it.
  virtual uint32_t HandleResult(uint32_t result, Request* request);
  // Completes the request with 50.
  virtual uint32_t PassDown(Request* request);
  virtual uint32_t QueueRequest(Request* request);

  // The handler of the request's kind.
  uint32_t Dispatch(Request* request);
  DeviceWorker* worker() const { return worker_; }

 protected:
  static constexpr uint32_t kUnsupported = 50;

 private:
  uint32_t reserved_ = 0;
  DeviceWorker* worker_ = nullptr;
  uint32_t error_ = 0;
};

}  // namespace svx
