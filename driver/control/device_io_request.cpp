// device_io_request.cpp --- fields of VWIN32's DIOCParams
#include "driver/control/device_io_request.h"

#include "platform/ring0/ring0.h"

namespace svx {

// Reads the control code, input size and input address from the DIOCParams block at each call;
// without a block all three answer 0.
uint32_t DeviceIoRequest::code() const { return params_ ? r0::Get32(params_, vwin32::kDiocCode) : 0; }
uint32_t DeviceIoRequest::inputSize() const { return params_ ? r0::Get32(params_, vwin32::kDiocInputSize) : 0; }
uint32_t DeviceIoRequest::input() const { return params_ ? r0::Get32(params_, vwin32::kDiocInput) : 0; }

}  // namespace svx
