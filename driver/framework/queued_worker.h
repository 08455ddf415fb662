// queued_worker.h --- a worker thread that takes objects queued to it in arrival order
#pragma once

#include <cstdint>

#include "driver/framework/worker_thread.h"

namespace svx {

class Semaphore;

// Queue wakes the thread; Stop sets the stop flag and wakes it. The queue
// owns what waits in it: items left when the worker goes are deleted.
class QueuedWorker : public WorkerThread {
 public:
  QueuedWorker();
  ~QueuedWorker() override;
  // 0, or 8 when the queue or the semaphore could not be made.
  uint32_t error() const;
  void Queue(KernelObject* item);
  void Stop() override;

 protected:
  void WaitForWork();
  // The front of the queue, taken out of it; null when empty.
  KernelObject* Take();

 private:
  ObjectList* queue_;
  Semaphore* wake_;
};

}  // namespace svx
