// user_objects.cpp --- shared buffers, user sync objects and client processes
#include "driver/framework/user_objects.h"

#include "driver/framework/locked_buffer.h"
#include "driver/framework/status.h"
#include "platform/ring0/ring0.h"

namespace svx {

// Manages what a client process creates: shared buffers with a small record the client can read,
// and synchronisation objects found by handle. SharedBuffer fills its record only once the block
// is locked. UserMutex looks its target up at each call and brackets the work with Use and Done.
uint32_t UserObject::handle() const { return r0::Address(this); }

SharedBuffer::SharedBuffer() : UserObject(kTypeSharedBuffer), record_(static_cast<uint8_t*>(AllocateMemory(8))) {
  if (record_) r0::Put32(record_, 0, 0), r0::Put32(record_, 4, 0);
}

SharedBuffer::~SharedBuffer() {
  Free();
  FreeMemory(record_);
}

uint32_t SharedBuffer::recordAddress() const { return r0::Address(record_); }

void SharedBuffer::Free() {
  delete buffer_;  // unlocks and frees
  buffer_ = nullptr;
  if (record_) r0::Put32(record_, 0, 0), r0::Put32(record_, 4, 0);
}

uint32_t SharedBuffer::Allocate(uint32_t size) {
  if (!record_) return kErrNotEnoughMemory;
  // The old block goes first, so each failure below leaves the record at {0, 0}.
  Free();
  LockedBuffer* b = Create<LockedBuffer>(size);
  if (!b || b->error()) {
    delete b;
    return kErrNotEnoughMemory;
  }
  if (const uint32_t r = b->Lock()) {
    delete b;
    return r == kErrInvalidParameter ? kErrNotEnoughMemory : r;
  }
  buffer_ = b;
  r0::Put32(record_, 0, b->size());
  r0::Put32(record_, 4, b->lockedAddress());
  return kOk;
}

uint32_t SharedBuffer::Resize(uint32_t size) {
  // Contents are not carried over, and after a failed Resize there is no block left for another
  // one.
  if (!buffer_ || !buffer_->data()) return kErrInvalidParameter;
  return Allocate(size);
}

ClientProcess::~ClientProcess() {
  for (;;) {
    KernelObject* last;
    {
      ListLock hold(objects_);
      last = objects_.First();
      if (!last) break;
      // An object in use has to leave the list here, because the destructor of objects_ deletes
      // whatever it still holds. Remove takes the lock a second time, which the re-entrant mutex
      // allows.
      objects_.Remove(last);
    }
    auto* object = static_cast<UserObject*>(last);
    // The control device's client lock is held by the caller: users cannot change.
    if (object->users) object->closed = true;
    else delete object;
  }
}

uint32_t UserMutex::Wait(uint32_t) {
  UserObject* inner = directory_->Use(handle_, kTypeUserSync);
  if (!inner) return kErrInvalidHandle;
  SyncObject* sync = static_cast<UserSyncObject*>(inner)->sync();
  if (sync->Wait(0) == kOk) sync->Signal();
  const uint32_t r = sync->Wait(0xFFFFFFFF);
  directory_->Done(inner);
  return r;
}

uint32_t UserMutex::Signal() {
  UserObject* inner = directory_->Use(handle_, kTypeUserSync);
  if (!inner) return kErrInvalidHandle;
  // The result is kept before Done, after which the object may be gone.
  const uint32_t r = static_cast<UserSyncObject*>(inner)->sync()->Signal();
  directory_->Done(inner);
  return r;
}

}  // namespace svx
