// thread_record.h --- per-thread records of the driver object and the out-of-memory handler object
#pragma once

#include <cstdint>

#include "driver/framework/kernel_object.h"
#include "driver/framework/memory.h"

namespace svx {

// The objects of one VMM thread, kept in the driver object's list of thread
// records and deleted when VMM reports that the thread cannot run any more.
class ThreadRecord : public ObjectList {
 public:
  // Registers the record with the driver object; null without one (or
  // without memory).
  static ThreadRecord* Make(uint32_t thread);
  uint32_t thread() const { return thread_; }

  explicit ThreadRecord(uint32_t thread) : thread_(thread) {}

 private:
  uint32_t thread_;
};

// The thread's out-of-memory handler, inside its record.
class ThreadNewHandler : public KernelObject {
 public:
  ThreadNewHandler() : KernelObject(kTypeNewHandler) {}
  OutOfMemoryHandler handler = nullptr;
};

// The record of `thread` in the driver object's list, or null.
ThreadRecord* FindThreadRecord(uint32_t thread);

}  // namespace svx
