// chunk_pipeline.h --- chunks compressed or expanded on worker threads, taken back in stream order
//
// The caller owns one buffer set per slot. It fills the next free slot and
// submits it; a worker runs the work on that slot; the caller takes the slots
// back oldest first, so whatever it writes stays in stream order whatever the
// number of workers. With no workers the work runs on the caller at Submit,
// which is the single-threaded path.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace volcore {

class ChunkPipeline {
 public:
  // work(slot, worker): worker is 0 .. max(workers, 1) - 1, so per-worker
  // state (a zlib stream) can be kept by index.
  using Work = std::function<void(size_t slot, size_t worker)>;

  ChunkPipeline(size_t workers, size_t slots, Work work);
  // Stops the workers: a running job ends first, queued ones are dropped.
  ~ChunkPipeline();
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  size_t Slots() const { return slots_.size(); }
  bool Full() const { return count_ == slots_.size(); }
  bool Empty() const { return count_ == 0; }
  // The slot the next Submit hands over; valid while not Full.
  size_t NextSlot() const { return (head_ + count_) % slots_.size(); }
  size_t Oldest() const { return head_; }

  void Submit();
  // Takes the next slot as a job that failed before it could be handed over
  // (its input could not be read): OldestDone rethrows `error` in its turn.
  void SubmitFailed(std::exception_ptr error);
  // True when the oldest submitted job is done; `wait` blocks until it is.
  // Rethrows what the job threw (the slot stays taken: the stream is broken).
  bool OldestDone(bool wait);
  // Frees the oldest slot after the caller has used its result.
  void Release();

 private:
  enum class State { kFree, kQueued, kDone };
  struct Slot {
    State state = State::kFree;
    std::exception_ptr error;
  };

  void Stop();
  void Run(size_t worker);
  void RunSlot(size_t slot, size_t worker);

  Work work_;
  std::vector<Slot> slots_;
  size_t head_ = 0, count_ = 0;
  std::mutex mutex_;
  std::condition_variable queued_, done_;
  std::deque<size_t> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The worker count for a stream: `setting` (0: one per processor the process
// may run on, by its affinity mask) capped by the environment variable
// STAVEMARK_THREADS when it holds a positive number. 1 means no worker threads.
size_t PipelineThreads(size_t setting);

// Slots in flight for `workers` threads with `slotBytes` of buffers each: two
// per worker, fewer when that would pass the memory budget, never under two.
size_t PipelineSlots(size_t workers, size_t slotBytes);

}  // namespace volcore
