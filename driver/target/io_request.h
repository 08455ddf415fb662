// io_request.h --- one IOS I/O packet wrapped as a request of a target
#pragma once

#include <cstdint>

#include "driver/device/request.h"

namespace svx {

// The IORS status IOS hears for a driver answer.
uint16_t IorsOf(uint32_t result);
// Writes the status into the IOP's request block and calls its next
// callback; the IOP belongs to IOS afterwards.
void CompleteIop(uint8_t* iop, uint16_t iors);

// Wraps an IOP (null: the stop mark of a target's worker). The IOP's request
// block (IOR) starts at IOP offset 100; its SRB counts only with IOR flag
// 0x8000, a scatter/gather list only with IOR flag 2.
class IoRequest : public Request {
 public:
  explicit IoRequest(uint8_t* iop) : iop_(iop) {}
  uint8_t Kind() const override { return kRequestInternalDeviceControl; }
  // Completes the IOP with the IORS status of `result`.
  void Complete(uint32_t result) override;

  uint8_t* iop() const { return iop_; }
  uint16_t function() const;
  uint32_t flags() const;
  // The IOR's buffer or scatter/gather list address.
  uint32_t buffer() const;
  // The SRB when the IOR says it is valid and it lies in the arena; else null.
  uint8_t* srb() const;
  uint32_t queued() const { return queued_; }
  void MarkQueued() { ++queued_; }

 private:
  uint8_t* iop_;
  uint32_t queued_ = 0;  // times queued to a worker
};

}  // namespace svx
