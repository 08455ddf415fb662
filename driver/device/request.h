// request.h --- a request a device handles, by the NT-style kind that picks its handler
#pragma once

#include <cstdint>

#include "driver/framework/kernel_object.h"

namespace svx {

// NT major function numbers the devices dispatch on.
enum RequestKind : uint8_t {
  kRequestCreate = 0,
  kRequestClose = 2,
  kRequestRead = 3,
  kRequestWrite = 4,
  kRequestFlush = 9,
  kRequestDeviceControl = 14,
  kRequestInternalDeviceControl = 15,
  kRequestShutdown = 16,
  kRequestCleanup = 18,
  kRequestPower = 22,
  kRequestSystemControl = 23,
  kRequestPnp = 27,
};

class Request : public KernelObject {
 public:
  virtual uint8_t Kind() const = 0;
  // Ends the request with `result`: its sender hears it.
  virtual void Complete(uint32_t result) {}
};

}  // namespace svx
