// memory.cpp --- the driver's heap, thread records and out-of-memory handlers
//
// The handler itself sits in the same per-thread slot as the archive
// reader's volcore::NewHandler, so that an allocation failure inside the
// reader (which brackets its work with that scope object) surfaces as its
// "Not enough memory" error, and two threads never swap each other's handler.
#include "driver/framework/memory.h"

#include "driver/driver_object.h"
#include "driver/framework/thread_record.h"
#include "engine/base/thread_new_handler.h"
#include "platform/ring0/ring0.h"

namespace svx {

void* AllocateMemory(uint32_t size) {
  if (size == 0) return nullptr;
  void* p = vmm::HeapAllocate(size, 0);
  if (!p && DriverObject::Current()) {
    if (OutOfMemoryHandler h = GetThreadNewHandler()) h();
  }
  return p;
}

void FreeMemory(void* p) {
  if (p) vmm::HeapFree(p, 0);
}

ThreadRecord* ThreadRecord::Make(uint32_t thread) {
  DriverObject* driver = DriverObject::Current();
  if (!driver) return nullptr;
  ThreadRecord* record = Create<ThreadRecord>(thread);
  if (record) driver->threadRecords().Add(record);
  return record;
}

ThreadRecord* FindThreadRecord(uint32_t thread) {
  DriverObject* driver = DriverObject::Current();
  if (!driver) return nullptr;
  ObjectList& records = driver->threadRecords();
  ListLock hold(records);
  for (KernelObject* o = records.First(); o; o = records.Next(o))
    if (static_cast<ThreadRecord*>(o)->thread() == thread) return static_cast<ThreadRecord*>(o);
  return nullptr;
}

namespace {

ThreadNewHandler* HandlerObject(ThreadRecord& record) {
  {
    ListLock hold(record);
    for (KernelObject* o = record.First(); o; o = record.Next(o))
      if (o->type() == kTypeNewHandler) return static_cast<ThreadNewHandler*>(o);
  }
  ThreadNewHandler* h = Create<ThreadNewHandler>();
  if (h) record.Add(h);
  return h;
}

}  // namespace

OutOfMemoryHandler SetNewHandler(OutOfMemoryHandler handler) {
  const uint32_t thread = vmm::GetCurThreadHandle();
  ThreadRecord* record = FindThreadRecord(thread);
  if (!record) record = ThreadRecord::Make(thread);
  ThreadNewHandler* slot = record ? HandlerObject(*record) : nullptr;
  if (!slot) {
    if (handler) handler();
    return nullptr;
  }
  slot->handler = handler;
  return volcore::SetThreadNewHandler(handler);
}

OutOfMemoryHandler GetThreadNewHandler() { return volcore::GetThreadNewHandler(); }

}  // namespace svx
