// worker_thread.h --- ring-0 worker threads
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/framework/kernel_object.h"

namespace svx {

class Semaphore;

// One ring-0 thread running Run. Started before Kernel32 is initialised it
// waits in the driver object's pending list. A derived worker's destructor
// calls Finish first, so that the thread never runs into a half-destroyed
// object.
class WorkerThread : public KernelObject {
 public:
  static constexpr uint32_t kStackSize = 4096;

  WorkerThread();
  ~WorkerThread() override;

  // 0 (started or pending), 0xE0000003 when started already, 8 when no
  // thread came back.
  uint32_t Start();
  // Starts a worker that waited for Kernel32 (driver object only).
  uint32_t StartPending() {
    pending_ = false;
    return Start();
  }
  virtual bool IsStopped() const { return stopped_; }
  // Asks the thread to end; derived workers also wake it.
  virtual void Stop() { stopRequested_ = true; }
  // Stops the thread and waits until Run has returned (not from the thread
  // itself). Safe to call more than once.
  void Finish();

  uint32_t thread() const { return thread_; }
  bool stopRequested() const { return stopRequested_; }

 protected:
  virtual void Run() {}

 private:
  static void Entry(void* self);
  uint32_t thread_ = 0;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> stopRequested_{false};
  bool pending_ = false;
  Semaphore* ended_ = nullptr;  // signalled when Run returns
};

}  // namespace svx
