// device.cpp --- request dispatch by kind and the device's worker
#include "driver/device/device.h"

#include "driver/framework/status.h"

namespace svx {

namespace {
// Routes a request to the handler for its kind and turns the handler's answer into the request's
// fate. The worker thread takes queued requests, offers each to PreDispatch, and feeds Dispatch's
// answer to HandleResult, which completes, passes down or queues it again. After HandleResult the
// caller no longer owns the request.
constexpr uint32_t kPassDown = 0x30000001;
constexpr uint32_t kPassDownKeep = 0x30000002;
constexpr uint32_t kIoPending = 997;
}  // namespace

void DeviceWorker::Run() {
  for (;;) {
    WaitForWork();
    if (stopRequested()) return;
    // The queue is emptied before the next wait, so a stop is noticed between batches, not between
    // two requests.
    while (KernelObject* first = Take()) {
      auto* request = static_cast<Request*>(first);
      if (device_->PreDispatch(request)) {
        delete request;
        continue;
      }
      device_->HandleResult(device_->Dispatch(request), request);
    }
  }
}

Device::Device(bool withWorker) {
  if (!withWorker) return;
  worker_ = Create<DeviceWorker>(this);
  // A null worker cannot be asked for its error, hence the order; a worker that failed stays owned
  // until the destructor.
  if (!worker_ || worker_->error() || worker_->Start() != kOk) error_ = kErrNotEnoughMemory;
}

Device::~Device() { delete worker_; }

uint32_t Device::HandleResult(uint32_t result, Request* request) {
  if (result == kPassDown || result == kPassDownKeep) {
    const uint32_t r = PassDown(request);
    return r == kOk && result == kPassDownKeep ? result : r;
  }
  if (result == kQueued) return QueueRequest(request);
  request->Complete(result);
  delete request;
  return result;
}

uint32_t Device::PassDown(Request* request) {
  request->Complete(kUnsupported);
  delete request;
  return kUnsupported;
}

uint32_t Device::QueueRequest(Request* request) {
  if (!worker_) return PassDown(request);
  // From here the worker may run and delete the request at any moment, so it must not be touched
  // again.
  worker_->Queue(request);
  return kIoPending;
}

uint32_t Device::Dispatch(Request* request) {
  switch (request->Kind()) {
    case kRequestCreate: return OnCreate(request);
    case kRequestClose: return OnClose(request);
    case kRequestRead: return OnRead(request);
    case kRequestWrite: return OnWrite(request);
    case kRequestFlush: return OnFlush(request);
    case kRequestDeviceControl: return OnDeviceControl(request);
    case kRequestInternalDeviceControl: return OnInternalDeviceControl(request);
    case kRequestShutdown: return OnShutdown(request);
    case kRequestCleanup: return OnCleanup(request);
    case kRequestPower: return OnPower(request);
    case kRequestSystemControl: return OnSystemControl(request);
    case kRequestPnp: return OnPnp(request);
    default: return OnOtherKind(request);
  }
}

}  // namespace svx
