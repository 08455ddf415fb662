// user_objects.h --- what a client process creates through the driver: shared buffers and sync objects
#pragma once

#include <cstdint>

#include "driver/framework/kernel_object.h"
#include "driver/framework/sync_object.h"

namespace svx {

class LockedBuffer;

// A user object in its process's list. Its handle is its address. A call
// that waits on or signals it counts as a user; a close while it is in use
// unlinks it at once and the last user deletes it.
class UserObject : public KernelObject {
 public:
  explicit UserObject(uint32_t type) : KernelObject(type) {}
  uint32_t handle() const;

  uint32_t users = 0;   // changed under the control device's client lock
  bool closed = false;  // unlinked while in use
};

// A page-locked block of a client-chosen size and its record {u32 size,
// u32 global address of the locked data}, whose address the client gets.
class SharedBuffer : public UserObject {
 public:
  SharedBuffer();
  ~SharedBuffer() override;
  // 0; 8 no memory; 5 locking failed (the block is gone again).
  uint32_t Allocate(uint32_t size);
  // Frees the block and takes a new one; on failure the record reads {0, 0}.
  // 87 when there is no block to replace.
  uint32_t Resize(uint32_t size);
  uint32_t recordAddress() const;

 private:
  void Free();
  LockedBuffer* buffer_ = nullptr;
  uint8_t* record_;
};

// Holds one synchronisation object and deletes it with itself.
class UserSyncObject : public UserObject {
 public:
  explicit UserSyncObject(SyncObject* sync) : UserObject(kTypeUserSync), sync_(sync) {}
  ~UserSyncObject() override { delete sync_; }
  SyncObject* sync() const { return sync_; }

 private:
  SyncObject* sync_;
};

// One Win32 process that opened the driver, with the user objects it made.
class ClientProcess : public KernelObject {
 public:
  explicit ClientProcess(uint32_t process) : process_(process) {}
  // Deletes its objects; one in use is left to its last user.
  ~ClientProcess() override;
  uint32_t process() const { return process_; }
  ObjectList& objects() { return objects_; }

 private:
  uint32_t process_;
  ObjectList objects_;
};

// Where a user mutex finds the object it stands for: by handle, in the
// calling process's list, each time it is used.
class UserObjectDirectory {
 public:
  // The user object of the calling process with that handle and type, with
  // one more user; null when there is none.
  virtual UserObject* Use(uint32_t handle, uint32_t type) = 0;
  virtual void Done(UserObject* object) = 0;

 protected:
  ~UserObjectDirectory() = default;
};

// Mode 1 of the mutex: a view of another user synchronisation object. 6 once
// that object is closed.
class UserMutex : public SyncObject {
 public:
  UserMutex(UserObjectDirectory* directory, uint32_t inner) : SyncObject(1, inner), directory_(directory) {}
  // Takes the object at once when it is free (giving it back), then waits
  // on it without limit.
  uint32_t Wait(uint32_t timeout) override;
  uint32_t Signal() override;

 private:
  UserObjectDirectory* directory_;
};

}  // namespace svx
