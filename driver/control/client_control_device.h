// client_control_device.h --- the device clients open: function decoding, client processes, user objects
#pragma once

#include <cstdint>

#include "driver/device/device.h"
#include "driver/framework/user_objects.h"

namespace svx {

class DeviceIoRequest;
class ClientProcess;

// Decodes the two functions of the interface (function field of the code:
// 0x901 query, 0x902 command) and reads their records from the client's
// memory; any other function answers 87.
class ControlDeviceBase : public Device {
 public:
  ControlDeviceBase() : Device(true) {}
  uint32_t OnCreate(Request*) override { return 0; }
  uint32_t OnClose(Request*) override { return 0; }
  uint32_t OnDeviceControl(Request* request) override;
  // `record` is the client's query record (24 bytes) or command record (12).
  virtual uint32_t Query(DeviceIoRequest* request, const uint8_t* record) { return kUnsupported; }
  virtual uint32_t Command(DeviceIoRequest* request, const uint8_t* record) { return kUnsupported; }
};

// One ClientProcess per process that opened the driver; its Command serves
// the user objects (types 1 to 9). Only one exists: the first registers as
// the driver's control device, a second one fails with 0xE0000002.
class ClientControlDevice : public ControlDeviceBase, public UserObjectDirectory {
 public:
  explicit ClientControlDevice(uint32_t* error);
  ~ClientControlDevice() override;

  // DIOC_OPEN: 6 when the process has opened the driver already, 8 no memory.
  uint32_t OnCreate(Request* request) override;
  // DIOC_CLOSEHANDLE: the process's user objects go; 0.
  uint32_t OnClose(Request* request) override;
  uint32_t Command(DeviceIoRequest* request, const uint8_t* record) override;

  UserObject* Use(uint32_t handle, uint32_t type) override;
  void Done(UserObject* object) override;

 private:
  // Under the clients' lock.
  ClientProcess* FindLocked(uint32_t process);
  uint32_t UserCommand(uint32_t type, uint8_t* param);
  uint32_t Close(uint32_t handle);
  uint32_t Add(UserObject* object, uint8_t* handleField);

  ObjectList clients_;
  bool registered_ = false;
};

// Reads `n` bytes of the client's memory at `address` as the caller's
// pointer; null when they are not all the calling process's.
uint8_t* ClientBytes(uint32_t address, uint32_t n);

}  // namespace svx
