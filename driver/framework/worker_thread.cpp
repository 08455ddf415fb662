// worker_thread.cpp --- ring-0 worker threads
#include "driver/framework/worker_thread.h"

#include "driver/driver_object.h"
#include "driver/framework/status.h"
#include "driver/framework/sync_object.h"
#include "platform/ring0/ring0.h"

namespace svx {

// Runs a ring-0 thread whose end is reported through the semaphore ended_: Entry signals it after
// Run returns, and Finish waits for it.
WorkerThread::WorkerThread() : ended_(Create<Semaphore>(0)) {}

WorkerThread::~WorkerThread() {
  Finish();
  delete ended_;
}

uint32_t WorkerThread::Start() {
  // A worker that is only waiting in the pending list counts as started, so it is not added twice.
  if (thread_ || pending_) return kThreadStarted;
  if (vmm::GetSystemInitState() > vmm::kKernel32InitState) {
    if (!ended_ || ended_->CheckValid() != kOk) return kErrNotEnoughMemory;
    thread_ = vwin32::CreateRing0Thread(&WorkerThread::Entry, kStackSize, this);
    return thread_ ? kOk : kErrNotEnoughMemory;
  }
  DriverObject* driver = DriverObject::Current();
  if (!driver) return kNoDriverObject;
  pending_ = true;
  driver->pendingWorkers().Add(this);
  return kOk;
}

void WorkerThread::Entry(void* self) {
  auto* worker = static_cast<WorkerThread*>(self);
  if (DriverObject* driver = DriverObject::Current()) driver->runningWorkers().Add(worker);
  worker->Run();
  worker->stopped_ = true;
  worker->ended_->Signal();
}

void WorkerThread::Finish() {
  if (!thread_) return;
  // A thread waiting here for its own end would never wake.
  if (thread_ == vmm::GetCurThreadHandle()) return;
  Stop();
  ended_->Wait(0);
  // Derived and base destructors may both call Finish, so the used-up signal is put back.
  ended_->Signal();  // a later Finish returns at once
}

}  // namespace svx
