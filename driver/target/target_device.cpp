// target_device.cpp --- executing IOS requests on a SCSI target
//
// Notes:
// - A READ(10) that is not marked synchronous is not decompressed on IOS's
//   thread: the first pass answers 0x30000004 and the whole request runs
//   again on the target's worker.
// - Every sum over client-given numbers (LBA + count, count << block shift,
//   scatter/gather positions) is done in 64 bits and refused with 87 past
//   32 bits; buffers become memory only through the arena's checked span.
#include "driver/target/target_device.h"

#include "driver/framework/status.h"
#include "driver/ios_port_driver.h"
#include "driver/target/io_request.h"
#include "platform/ring0/ring0.h"

namespace svx {

namespace {

// Runs IOS requests against a target, on IOS's thread or on the target's worker. ExecuteRequest
// takes the busy flag, dispatches by SRB or function code, then either completes the request or
// queues it for a second pass through the same path. Whoever calls it deletes the request unless
// the answer is kQueued. ScsiTargetDevice supplies refusing defaults for derived targets to
// override.
constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kRead10 = 0x28;

uint32_t BigEndian32(const uint8_t* p) {
  // The casts keep a first byte of 0x80 or more from overflowing a signed int. Bytes 00 00 01 02
  // give 258.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

void TargetWorker::Stop() {
  if (error() == kOk)
    if (IoRequest* mark = Create<IoRequest>(nullptr)) Queue(mark);
  QueuedWorker::Stop();  // without a mark the loop still ends on the stop flag
}

void TargetWorker::Run() {
  for (;;) {
    WaitForWork();
    bool end = false;
    while (KernelObject* first = Take()) {
      auto* request = static_cast<IoRequest*>(first);
      if (!request->iop()) {
        delete request;
        // The loop keeps taking after the mark, so requests still in the queue are executed and
        // completed before the thread ends.
        end = true;
        continue;
      }
      if (target_->ExecuteRequest(request) != kQueued) delete request;
    }
    // The flag covers a mark that could not be created.
    if (end || stopRequested()) return;
  }
}

TargetDevice::TargetDevice(uint32_t id) : Device(false), id_(id) {
  auto* driver = dynamic_cast<IosPortDriver*>(DriverObject::Current());
  worker_ = Create<TargetWorker>(this);
  // Failures are kept in error_, and the destructor frees whatever was made. Registration comes
  // last, so IOS cannot reach the target before its worker has started.
  if (!driver) error_ = kNoDriverObject;
  else if (!worker_ || worker_->error() || worker_->Start() != kOk) error_ = kErrNotEnoughMemory;
  else if (!(registration_ = Create<TargetRegistration>(this))) error_ = kErrNotEnoughMemory;
  else driver->devices().Add(registration_);
}

TargetDevice::~TargetDevice() { Retire(); }

void TargetDevice::Retire() {
  // Unregistering waits for a request IOS is handing over under the list's lock.
  delete registration_;
  // Cleared so that a second call, from the base destructor, deletes only null pointers. The
  // worker goes after the registration, when IOS can no longer hand over requests that would need
  // it.
  registration_ = nullptr;
  delete worker_;
  worker_ = nullptr;
}

uint32_t TargetDevice::ExecuteRequest(IoRequest* request) {
  if (AcquireBusy() != kOk) {
    CompleteRequest(kErrBusy, request);
    return kErrBusy;
  }
  uint32_t r;
  if (uint8_t* srb = request->srb()) {
    // The CDB code takes its buffer address from the SRB, so the IOR's address is copied there
    // first.
    r0::Put32(srb, ios::kSrbDataBuffer, request->buffer());
    r = ExecuteCdb(request);
  } else if (request->flags() & ios::IORF_SRB_VALID) {
    r = kErrInvalidParameter;  // an SRB outside the arena
  } else {
    switch (request->function()) {
      case 0: r = IosRead(request); break;
      case 1: r = IosWrite(request); break;
      case 39: r = IosFunction39(request); break;
      default: r = IosOther(request); break;
    }
  }
  // Released before queuing or completing: the worker takes the flag again for its own pass, and a
  // completion callback may issue the next request at once.
  ReleaseBusy();
  if (r == kQueued) return PendRequest(request);
  CompleteRequest(r, request);
  return r;
}

void TargetDevice::CompleteRequest(uint32_t result, IoRequest* request) { request->Complete(result); }

uint32_t TargetDevice::PendRequest(IoRequest* request) {
  // Everything is written before Queue, because the worker may run and delete the request as soon
  // as it is queued.
  request->MarkQueued();
  if (uint8_t* srb = request->srb()) r0::Put8(srb, ios::kSrbStatus, ios::SRB_STATUS_PENDING);
  if (!worker_) {
    CompleteRequest(kErrNotReady, request);
    return kErrNotReady;
  }
  worker_->Queue(request);
  return kQueued;
}

uint32_t TargetDevice::AcquireBusy() {
  uint8_t* d = dcb();
  if (!d) return kOk;
  // Setting the bit and reading its old value is one atomic step, so of two callers only the one
  // that found it clear proceeds. A target without a DCB has no flag and is never busy.
  const uint32_t before = ios::DeviceFlags(d).fetch_or(ios::DCB_DEV_BUSY);
  return before & ios::DCB_DEV_BUSY ? kErrBusy : kOk;
}

void TargetDevice::ReleaseBusy() {
  if (uint8_t* d = dcb()) ios::DeviceFlags(d).fetch_and(~ios::DCB_DEV_BUSY);
}

void TargetDevice::MarkError(uint8_t* srb, uint8_t key, uint8_t asc) {
  r0::Put8(srb, ios::kSrbStatus, ios::SRB_STATUS_ERROR_SENSE);
  r0::Put8(srb, ios::kSrbScsiStatus, 2);  // check condition
  const uint8_t length = r0::Get8(srb, ios::kSrbSenseLength);
  auto* sense = static_cast<uint8_t*>(r0::Span(r0::Get32(srb, ios::kSrbSenseBuffer), length));
  // Byte 12 is the last one written, so 13 bytes are needed. A shorter buffer still leaves both
  // status bytes set.
  if (!sense || length < 13) return;
  // Keeps the top bit and sets the fixed-format code: 0x80 becomes 0xF0. The next line likewise
  // keeps the high half of byte 2.
  sense[0] = static_cast<uint8_t>((sense[0] & 0x80) | 0x70);
  sense[2] = static_cast<uint8_t>((sense[2] & 0xF0) | (key & 0x0F));
  sense[12] = asc;
}

uint32_t TargetDevice::ExecuteCdb(IoRequest* request) {
  uint8_t* srb = request->srb();
  // Starts from success, which also clears the pending status left by a first pass.
  r0::Put8(srb, ios::kSrbStatus, ios::SRB_STATUS_SUCCESS);
  r0::Put8(srb, ios::kSrbScsiStatus, 0);
  if (r0::Get8(srb, ios::kSrbFunction) != 0) {
    MarkError(srb, 5, 0x20);
    return kErrNotSupported;
  }
  const uint8_t opcode = r0::Get8(srb, ios::kSrbCdb);
  uint32_t r;
  if (opcode == kTestUnitReady) r = TestUnitReady();
  else if (opcode == kRead10) r = Read10(request, srb);
  else return ExecuteOtherCdb(request);
  if (r == kQueued) {
    r0::Put8(srb, ios::kSrbStatus, ios::SRB_STATUS_PENDING);
    return r;
  }
  // Key 2 is "not ready"; every failed test or read gets it, whatever the error code.
  if (r != kOk) MarkError(srb, 2, 4);
  return r;
}

uint32_t TargetDevice::Read10(IoRequest* request, uint8_t* srb) {
  const uint8_t* cdb = srb + ios::kSrbCdb;
  uint64_t lba = BigEndian32(cdb + 2);
  if (!(request->flags() & ios::IORF_SCATTER_GATHER)) {
    const uint32_t count = static_cast<uint32_t>(cdb[7]) << 8 | cdb[8];
    const uint32_t size = r0::Get32(srb, ios::kSrbDataLength);
    void* buffer = r0::Span(r0::Get32(srb, ios::kSrbDataBuffer), size);
    if (!buffer) return kErrInvalidParameter;
    return ReadBlocks(request, static_cast<uint32_t>(lba), count, buffer, size);
  }
  uint8_t* d = dcb();
  // Without a DCB blocks count as 512 bytes (1 << 9).
  const uint8_t shift = d ? r0::Get8(d, ios::kDcbBlockShift) : 9;
  // A 32-bit count shifted by at most 31 still fits in 64 bits.
  if (shift > 31) return kErrInvalidParameter;
  // Walks 8-byte elements of count and address until a zero count; the CDB's own count is not used
  // here. The 64-bit position cannot wrap, and 0xFFFFFFF7 is the last start whose element stays
  // within 32 bits.
  for (uint64_t at = request->buffer();; at += 8) {
    const void* element = at <= 0xFFFFFFF7u ? r0::Span(static_cast<uint32_t>(at), 8) : nullptr;
    if (!element) return kErrInvalidParameter;
    const uint32_t count = r0::Get32(element, 0);
    if (count == 0) return kOk;
    const uint64_t bytes = static_cast<uint64_t>(count) << shift;
    // With shift 9, a count of 8 is 4096 bytes, while 0x800000 is exactly 2^32 and is refused.
    if (bytes > 0xFFFFFFFFu || lba + count > 0xFFFFFFFFu) return kErrInvalidParameter;
    void* buffer = r0::Span(r0::Get32(element, 4), static_cast<uint32_t>(bytes));
    if (!buffer) return kErrInvalidParameter;
    // kQueued leaves here too. A disk gives it on the first element, before any data moves, so the
    // worker can restart the list from the beginning.
    if (const uint32_t r = ReadBlocks(request, static_cast<uint32_t>(lba), count, buffer, static_cast<uint32_t>(bytes)))
      return r;
    lba += count;
  }
}

uint32_t ScsiTargetDevice::Configure(uint8_t* dcb) {
  dcb_ = dcb;
  return kOk;
}
uint32_t ScsiTargetDevice::TestUnitReady() { return kErrBadCommand; }
uint32_t ScsiTargetDevice::ReadBlocks(IoRequest*, uint32_t, uint32_t, void*, uint32_t) { return kErrNotSupported; }
uint32_t ScsiTargetDevice::ExecuteOtherCdb(IoRequest* request) {
  // The SRB is non-null here, as ExecuteCdb is entered only with one.
  MarkError(request->srb(), 5, 0x20);
  return kErrNotSupported;
}
// These refusals reach IOS as IORS_INVALID_COMMAND, so without overrides only requests carrying an
// SRB can succeed.
uint32_t ScsiTargetDevice::IosRead(IoRequest*) { return kErrNotSupported; }
uint32_t ScsiTargetDevice::IosWrite(IoRequest*) { return kErrNotSupported; }
uint32_t ScsiTargetDevice::IosFunction39(IoRequest*) { return kErrNotSupported; }
uint32_t ScsiTargetDevice::IosOther(IoRequest*) { return kErrNotSupported; }
uint32_t ScsiTargetDevice::GetInquiryStrings(char*, char*, char*) { return kErrBadCommand; }

}  // namespace svx
