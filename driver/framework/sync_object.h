// sync_object.h --- mutexes, semaphores and clients' Win32 events over VMM and VWIN32
#pragma once

#include <cstdint>

#include "driver/framework/memory.h"

namespace svx {

class UserSyncObject;

class SyncObject : public HeapObject {
 public:
  SyncObject(uint8_t mode, uint32_t handle) : mode_(mode), handle_(handle) {}
  virtual ~SyncObject() = default;
  SyncObject(const SyncObject&) = delete;
  SyncObject& operator=(const SyncObject&) = delete;

  // 0 with a handle, 6 without.
  virtual uint32_t CheckValid() const;
  virtual uint32_t Wait(uint32_t timeout);
  virtual uint32_t Signal();

  uint8_t mode() const { return mode_; }
  uint32_t handle() const { return handle_; }

 protected:
  uint8_t mode_;
  uint32_t handle_;
};

// Mode 0: a VMM mutex (re-entrant for its owner; waits ignore the timeout).
class Mutex : public SyncObject {
 public:
  Mutex();
  ~Mutex() override;
  uint32_t Wait(uint32_t timeout) override;
  uint32_t Signal() override;
};

// A VMM semaphore; waits ignore the timeout.
class Semaphore : public SyncObject {
 public:
  explicit Semaphore(int32_t count);
  ~Semaphore() override;
  uint32_t Wait(uint32_t timeout) override;
  uint32_t Signal() override;
};

// Mode 1: a ring-0 handle of a client's Win32 event, closed with the object.
// Mode 0 behaves as a semaphore.
class Win32Event : public SyncObject {
 public:
  explicit Win32Event(uint32_t ring0Handle);  // mode 1
  Win32Event();                               // mode 0
  ~Win32Event() override;
  uint32_t Wait(uint32_t timeout) override;
  uint32_t Signal() override;
};

}  // namespace svx
