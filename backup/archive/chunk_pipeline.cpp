// chunk_pipeline.cpp --- the ordered worker pool of the data streams
#include "backup/archive/chunk_pipeline.h"

#include <algorithm>
#include <cstdlib>

#include "platform/win32/processors.h"

namespace volcore {

namespace {

// Buffers in flight stay under this, whatever the chunk size: 32 MiB chunks
// on many cores would otherwise hold gigabytes.
constexpr size_t kPipelineBudget = 96u << 20;

}  // namespace

// The environment variable can only lower the count, and text that is not wholly a positive number
// is ignored: with 8 processors and setting 0, "4" gives 4 but "4x" leaves 8.
size_t PipelineThreads(size_t setting) {
  size_t n = setting ? setting : win32::UsableProcessorCount();
  if (const char* cap = std::getenv("STAVEMARK_THREADS")) {
    char* end = nullptr;
    unsigned long value = std::strtoul(cap, &end, 10);
    if (end != cap && *end == 0 && value > 0) n = std::min<size_t>(n, value);
  }
  return std::min<size_t>(n, 64);
}

// Two slots per worker, as far as the budget allows, but never fewer than two once there are
// workers. Eight workers get 16 slots of 4 MiB, but only 3 of 32 MiB.
size_t PipelineSlots(size_t workers, size_t slotBytes) {
  if (workers == 0) return 1;
  size_t fit = kPipelineBudget / std::max<size_t>(slotBytes, 1);
  return std::max<size_t>(2, std::min(2 * workers, fit));
}

ChunkPipeline::ChunkPipeline(size_t workers, size_t slots, Work work)
    : work_(std::move(work)), slots_(std::max<size_t>(slots, 1)) {
  threads_.reserve(workers);
  try {
    for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this, i] { Run(i); });
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable thread ends
    // the program, so threads already started are joined here.
    Stop();
    throw;
  }
}

ChunkPipeline::~ChunkPipeline() { Stop(); }

void ChunkPipeline::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    // Queued slots are dropped, while work already running is finished before its thread is
    // joined.
    queue_.clear();
  }
  queued_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void ChunkPipeline::RunSlot(size_t slot, size_t worker) {
  std::exception_ptr error;
  try {
    work_(slot, worker);
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  slots_[slot].error = error;
  slots_[slot].state = State::kDone;
}

void ChunkPipeline::Run(size_t worker) {
  for (;;) {
    size_t slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      slot = queue_.front();
      queue_.pop_front();
    }
    RunSlot(slot, worker);
    done_.notify_all();
  }
}

void ChunkPipeline::Submit() {
  const size_t slot = NextSlot();
  ++count_;
  // Without threads the work runs on the caller, and the slot is done when this returns.
  if (threads_.empty()) {
    slots_[slot].state = State::kQueued;
    RunSlot(slot, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[slot].state = State::kQueued;
    slots_[slot].error = nullptr;
    queue_.push_back(slot);
  }
  queued_.notify_one();
}

// The error takes a slot in order, so OldestDone throws it only after the earlier slots have been
// released.
void ChunkPipeline::SubmitFailed(std::exception_ptr error) {
  const size_t slot = NextSlot();
  ++count_;
  std::lock_guard<std::mutex> lock(mutex_);
  slots_[slot].state = State::kDone;
  slots_[slot].error = error;
}

bool ChunkPipeline::OldestDone(bool wait) {
  if (count_ == 0) return false;
  Slot& s = slots_[head_];
  std::unique_lock<std::mutex> lock(mutex_);
  if (wait) done_.wait(lock, [&] { return s.state == State::kDone; });
  if (s.state != State::kDone) return false;
  // The slot stays at the head after a throw, so asking again throws again until Release is
  // called.
  if (s.error) std::rethrow_exception(s.error);
  return true;
}

void ChunkPipeline::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_[head_] = Slot{};
  head_ = (head_ + 1) % slots_.size();
  --count_;
}

}  // namespace volcore
