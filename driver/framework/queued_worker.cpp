// queued_worker.cpp --- a worker fed through a queue and a semaphore
#include "driver/framework/queued_worker.h"

#include "driver/framework/status.h"
#include "driver/framework/sync_object.h"

namespace svx {

// Hands objects to a worker thread: Queue adds one and signals the semaphore, WaitForWork uses up
// a signal, and Take removes the front object.
QueuedWorker::QueuedWorker() : queue_(Create<ObjectList>()), wake_(Create<Semaphore>(0)) {}

QueuedWorker::~QueuedWorker() {
  // Finish must run here, while the virtual Stop still signals wake_ and the thread can still use
  // the queue.
  Finish();
  delete queue_;
  delete wake_;
}

uint32_t QueuedWorker::error() const {
  return queue_ && wake_ && wake_->CheckValid() == kOk ? kOk : kErrNotEnoughMemory;
}

void QueuedWorker::Queue(KernelObject* item) {
  // Added before the signal, so the woken thread finds the item.
  queue_->Add(item);
  wake_->Signal();
}

void QueuedWorker::Stop() {
  WorkerThread::Stop();
  if (wake_) wake_->Signal();
}

void QueuedWorker::WaitForWork() { wake_->Wait(0); }

KernelObject* QueuedWorker::Take() {
  KernelObject* first;
  {
    ListLock hold(*queue_);
    first = queue_->First();
  }
  return first ? queue_->Remove(first) : nullptr;
}

}  // namespace svx
