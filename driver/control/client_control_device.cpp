// client_control_device.cpp --- opening and closing, function decoding, user objects
//
// Notes:
// - Every address a client passes becomes memory only through the check
//   against the calling process's memory (r0::ClientSpan), with the size
//   that goes with it; outside it the answer is 87 and nothing is touched.
// - Handles are looked up by value in the calling process's list, then
//   checked for kind: a handle is never read as memory.
#include "driver/control/client_control_device.h"

#include "driver/control/device_io_request.h"
#include "driver/driver_object.h"
#include "driver/framework/status.h"
#include "platform/ring0/ring0.h"

namespace svx {

namespace {

// Turns a client's device-control call into a query or a command, and keeps the objects created by
// each process that opened the device. The base class checks the function and the record, then the
// derived class checks the parameter and carries out the command. Code that works on an object
// brackets the work with Use and Done, which count its users. One lock guards the process list,
// the object lists, the user counts and the closed flags. It is not held while an object is waited
// on, so a handle can be closed during use and the last Done then deletes the object.
constexpr uint32_t kQueryFunction = 0x901;
constexpr uint32_t kCommandFunction = 0x902;
constexpr uint32_t kQueryRecord = 24;
// Three 32-bit fields: the type at 0, the parameter's address at 4 and its size at 8.
constexpr uint32_t kCommandRecord = 12;

// Smallest parameter of user-object types 1 to 9.
constexpr uint32_t kParameterSize[10] = {0, 4, 12, 12, 12, 8, 8, 8, 4, 4};

}  // namespace

uint8_t* ClientBytes(uint32_t address, uint32_t n) { return static_cast<uint8_t*>(r0::ClientSpan(address, n)); }

uint32_t ControlDeviceBase::OnDeviceControl(Request* request) {
  auto* r = static_cast<DeviceIoRequest*>(request);
  // A control code holds its function in bits 2 to 13, above the two method bits. The low bits
  // 0x2408 give 0x2408 >> 2 = 0x902, a command.
  const uint32_t function = (r->code() >> 2) & 0xFFF;
  if (function == kCommandFunction) {
    if (r->inputSize() < kCommandRecord) return kErrInvalidParameter;
    const uint8_t* record = ClientBytes(r->input(), kCommandRecord);
    return record ? Command(r, record) : kErrInvalidParameter;
  }
  if (function == kQueryFunction) {
    if (r->inputSize() < kQueryRecord) return kErrInvalidParameter;
    const uint8_t* record = ClientBytes(r->input(), kQueryRecord);
    return record ? Query(r, record) : kErrInvalidParameter;
  }
  return kErrInvalidParameter;
}

ClientControlDevice::ClientControlDevice(uint32_t* error) {
  *error = Device::error();
  if (*error) return;
  DriverObject* driver = DriverObject::Current();
  if (!driver) {
    *error = kNoDriverObject;
    return;
  }
  if (!driver->SetControlDevice(this)) {
    *error = kSecondControlDevice;
    return;
  }
  // Stays false on the failures above, so that the destructor of a refused second device does not
  // clear the registration of the first.
  registered_ = true;
}

ClientControlDevice::~ClientControlDevice() {
  if (registered_)
    if (DriverObject* driver = DriverObject::Current()) driver->ClearControlDevice(this);
  ListLock hold(clients_);
  clients_.DeleteAll();
}

ClientProcess* ClientControlDevice::FindLocked(uint32_t process) {
  for (KernelObject* o = clients_.First(); o; o = clients_.Next(o))
    if (static_cast<ClientProcess*>(o)->process() == process) return static_cast<ClientProcess*>(o);
  return nullptr;
}

uint32_t ClientControlDevice::OnCreate(Request*) {
  const uint32_t process = vwin32::GetCurrentProcessHandle();
  ListLock hold(clients_);
  // OnClose drops the process's whole entry, so with two opens the first close would take away the
  // objects of the other.
  if (FindLocked(process)) return kErrInvalidHandle;
  ClientProcess* client = Create<ClientProcess>(process);
  if (!client) return kErrNotEnoughMemory;
  clients_.Add(client);
  return kOk;
}

uint32_t ClientControlDevice::OnClose(Request*) {
  ListLock hold(clients_);
  if (ClientProcess* client = FindLocked(vwin32::GetCurrentProcessHandle())) {
    clients_.Remove(client);
    delete client;  // objects in use are left to their last user
  }
  return kOk;
}

UserObject* ClientControlDevice::Use(uint32_t handle, uint32_t type) {
  ListLock hold(clients_);
  ClientProcess* client = FindLocked(vwin32::GetCurrentProcessHandle());
  if (!client || !handle) return nullptr;
  ObjectList& objects = client->objects();
  for (KernelObject* o = objects.First(); o; o = objects.Next(o)) {
    auto* object = static_cast<UserObject*>(o);
    if (object->handle() != handle) continue;
    // A handle of the wrong kind ends the search; callers cannot tell it from an unknown one.
    if (object->type() != type) return nullptr;
    // Counted under the lock that found the object, so that Close cannot delete it between lookup
    // and use. The caller owes one Done.
    ++object->users;
    return object;
  }
  return nullptr;
}

void ClientControlDevice::Done(UserObject* object) {
  bool gone;
  {
    ListLock hold(clients_);
    // Count and flag are tested in one step under the lock. With two users of a closed object, the
    // first Done leaves 1 and the second reaches 0 and deletes. No new user can appear, because
    // Close has taken the object out of the list.
    gone = --object->users == 0 && object->closed;
  }
  if (gone) delete object;
}

uint32_t ClientControlDevice::Close(uint32_t handle) {
  ListLock hold(clients_);
  ClientProcess* client = FindLocked(vwin32::GetCurrentProcessHandle());
  if (!client) return kErrInvalidHandle;
  ObjectList& objects = client->objects();
  for (KernelObject* o = objects.First(); o; o = objects.Next(o)) {
    auto* object = static_cast<UserObject*>(o);
    if (object->handle() != handle) continue;
    // The handle stops working at once, even if the object lives on until its last user is done.
    objects.Remove(object);
    if (object->users) object->closed = true;
    else delete object;
    return kOk;
  }
  return kErrInvalidHandle;
}

// Takes ownership: when the process has no entry the object is deleted here, so callers must not
// touch it after the call.
uint32_t ClientControlDevice::Add(UserObject* object, uint8_t* handleField) {
  ListLock hold(clients_);
  ClientProcess* client = FindLocked(vwin32::GetCurrentProcessHandle());
  if (!client) {
    delete object;
    return kErrInvalidHandle;
  }
  client->objects().Add(object);
  r0::Put32(handleField, 0, object->handle());
  return kOk;
}

uint32_t ClientControlDevice::Command(DeviceIoRequest*, const uint8_t* record) {
  const uint32_t type = r0::Get32(record, 0);
  // Must come before the table is indexed, which ends at type 9.
  if (type == 0 || type > 9) return kErrNotSupported;
  // A larger size is accepted, but just the smallest size is mapped and used.
  if (r0::Get32(record, 8) < kParameterSize[type]) return kErrInvalidParameter;
  uint8_t* param = ClientBytes(r0::Get32(record, 4), kParameterSize[type]);
  if (!param) return kErrInvalidParameter;
  return UserCommand(type, param);
}

uint32_t ClientControlDevice::UserCommand(uint32_t type, uint8_t* param) {
  {
    // Released before the switch, because the cases take the lock themselves or may wait. Add
    // looks the process up again, since it may have closed in between.
    ListLock hold(clients_);
    if (!FindLocked(vwin32::GetCurrentProcessHandle())) return kErrInvalidHandle;
  }
  switch (type) {
    case 1: return Close(r0::Get32(param, 0));
    case 2: {
      SharedBuffer* buffer = Create<SharedBuffer>();
      if (!buffer) return kErrNotEnoughMemory;
      // The size comes in at offset 4; the record's address goes out at 0 and the handle at 8,
      // which makes up the 12 bytes of the table.
      if (const uint32_t r = buffer->Allocate(r0::Get32(param, 4))) {
        delete buffer;
        return r;
      }
      r0::Put32(param, 0, buffer->recordAddress());
      return Add(buffer, param + 8);
    }
    case 3:
    case 4: {
      UserObject* object = Use(r0::Get32(param, 8), kTypeSharedBuffer);
      if (!object) return kErrInvalidHandle;
      // Type 4 still checks the handle first, so a bad handle answers 6 rather than 50.
      const uint32_t r = type == 3 ? static_cast<SharedBuffer*>(object)->Resize(r0::Get32(param, 4)) : kErrNotSupported;
      Done(object);
      return r;
    }
    case 5:
    case 6:
    case 7: {
      SyncObject* sync = nullptr;
      if (type == 5) {
        // Checks that the handle names a sync object of this process. The mutex is given the
        // directory and the handle, not this pointer.
        UserObject* inner = Use(r0::Get32(param, 0), kTypeUserSync);
        if (!inner) return kErrInvalidHandle;
        Done(inner);
        sync = Create<UserMutex>(static_cast<UserObjectDirectory*>(this), r0::Get32(param, 0));
      } else if (type == 6) {
        sync = Create<Semaphore>(static_cast<int32_t>(r0::Get32(param, 0)));
      } else {
        sync = Create<Win32Event>(r0::Get32(param, 0));
      }
      // A semaphore or mutex without a handle could not be made; an event
      // without one was never handed over.
      const uint32_t r = sync ? sync->CheckValid() : kErrNotEnoughMemory;
      if (r != kOk) {
        delete sync;
        // An event's own error reaches the client; for the other two any failure becomes 8.
        return type == 7 ? r : kErrNotEnoughMemory;
      }
      UserSyncObject* object = Create<UserSyncObject>(sync);
      if (!object) {
        delete sync;
        return kErrNotEnoughMemory;
      }
      return Add(object, param + 4);
    }
    case 8:
    case 9: {
      UserObject* object = Use(r0::Get32(param, 0), kTypeUserSync);
      if (!object) return kErrInvalidHandle;
      SyncObject* sync = static_cast<UserSyncObject*>(object)->sync();
      // Runs without the clients' lock, so that another call can signal the object or close its
      // handle meanwhile. The count taken by Use keeps it alive until Done.
      const uint32_t r = type == 8 ? sync->Wait(0xFFFFFFFF) : sync->Signal();
      Done(object);
      return r;
    }
  }
  return kErrNotSupported;
}

}  // namespace svx
