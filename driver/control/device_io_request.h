// device_io_request.h --- one W32_DEVICEIOCONTROL call as a request of the control device
#pragma once

#include <cstdint>

#include "driver/device/request.h"

namespace svx {

class Device;

// Over VWIN32's DIOCParams (null: code 0, no input).
class DeviceIoRequest : public Request {
 public:
  DeviceIoRequest(Device* device, uint8_t* params) : device_(device), params_(params) {}
  uint8_t Kind() const override { return kRequestDeviceControl; }

  uint32_t code() const;
  uint32_t inputSize() const;
  uint32_t input() const;  // the client's address
  Device* device() const { return device_; }

 private:
  Device* device_;
  uint8_t* params_;
};

}  // namespace svx
