// io_request.cpp --- IOP access and completion
#include "driver/target/io_request.h"

#include "driver/framework/status.h"
#include "platform/ring0/ring0.h"

namespace svx {

// Translates driver answers into IORS codes and completes IOPs; a result without a case becomes
// IORS_DEVICE_ERROR. A request reads its IOP's fields on demand, so those accessors need a
// non-null IOP.
uint16_t IorsOf(uint32_t result) {
  switch (result) {
    case kOk: return ios::IORS_SUCCESS;
    case kErrInvalidHandle:
    case kErrNotSupported:
    case kErrInvalidParameter: return ios::IORS_INVALID_COMMAND;
    case kErrBadCommand: return ios::IORS_NO_DEVICE;
    case kErrNotReady: return ios::IORS_NOT_READY;
    case kErrBusy: return ios::IORS_BUSY;
    default: return ios::IORS_DEVICE_ERROR;
  }
}

void CompleteIop(uint8_t* iop, uint16_t iors) {
  r0::Put16(iop, ios::kIopIor + ios::kIorStatus, iors);
  // Entries are 8 bytes and are popped downwards: 0x1018 becomes 0x1010. The new position is
  // stored before the call, so a routine that completes the IOP again reaches the next entry.
  const uint32_t entry = r0::Get32(iop, ios::kIopCallback) - 8;
  r0::Put32(iop, ios::kIopCallback, entry);
  const void* callback = r0::Span(entry, 8);
  if (!callback) return;
  if (ios::IopCallback routine = ios::CallbackOf(r0::Get32(callback, 0))) routine(iop);
}

void IoRequest::Complete(uint32_t result) {
  // The stop mark has no IOP, so completing it does nothing.
  if (iop_) CompleteIop(iop_, IorsOf(result));
}

uint16_t IoRequest::function() const { return r0::Get16(iop_, ios::kIopIor + ios::kIorFunction); }
uint32_t IoRequest::flags() const { return r0::Get32(iop_, ios::kIopIor + ios::kIorFlags); }
uint32_t IoRequest::buffer() const { return r0::Get32(iop_, ios::kIopIor + ios::kIorBuffer); }

uint8_t* IoRequest::srb() const {
  // Null has two causes; ExecuteRequest tells them apart by testing the flag again.
  if (!(flags() & ios::IORF_SRB_VALID)) return nullptr;
  return static_cast<uint8_t*>(r0::Span(r0::Get32(iop_, ios::kIopSrb), ios::kSrbSize));
}

}  // namespace svx
