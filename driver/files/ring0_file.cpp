// ring0_file.cpp --- files over IFSMgr_Ring0_FileIO
#include "driver/files/ring0_file.h"

#include "driver/framework/status.h"
#include "platform/ring0/ring0.h"

namespace svx {

// Translates NT-style open parameters into register values and runs file calls through
// Ring0_FileIO. Open comes first, since it stores the handle and the caching mode that transfers
// use. For opens, transfers and size queries a set carry means failure, with the error in the low
// 16 bits of eax. Read and Write pass the stored position to the virtual ReadAt and WriteAt, so a
// subclass's versions take over; the base versions end in Transfer, which moves the position.
bool MapOpenParameters(const OpenParameters& p, MappedOpen* out) {
  if ((p.access & 7) == 0) return false;
  // The higher bit wins: access 3 gives mode 1 and access 7 gives mode 2.
  const uint16_t mode = (p.access & 4) ? 2 : (p.access & 2) ? 1 : 0;
  if (p.share & ~3u) return false;
  static constexpr uint16_t kShare[4] = {0x10, 0x20, 0x30, 0x40};
  const uint16_t share = kShare[p.share];
  uint8_t action;
  switch (p.disposition) {
    case 1: action = 0x12; break;
    case 2: action = 0x01; break;
    case 3: action = 0x02; break;
    case 4: action = 0x10; break;
    default: return false;
  }
  if (!(p.attributes & 1)) return false;
  // Example: options 15 with access 1 and share 3 give flags 0x6180, openFlags 0x81 and bx 0x71C0.
  const uint16_t flags = (p.options & 4) ? 0x6180 : 0x6080;
  out->uncached = (p.options & 8) != 0;
  out->openFlags = static_cast<uint8_t>(((flags & 0x100) ? 0x01 : 0) | (out->uncached ? 0x80 : 0));
  out->bx = static_cast<uint16_t>(mode | share | flags | 0x1000);
  out->action = action;
  return true;
}

Ring0File::~Ring0File() { Close(); }

uint32_t Ring0File::Open(const char16_t* name, const OpenParameters& p) {
  MappedOpen m;
  if (!name || !MapOpenParameters(p, &m)) return kErrInvalidParameter;
  // Must live until the call returns, because esi carries only the address of its narrow text.
  DualString oem(name);
  const char* narrow = oem.Narrow();
  if (!narrow) return kErrNotEnoughMemory;
  ifsmgr::Registers r;
  r.eax = ifsmgr::R0_OPENCREATFILE;
  r.ebx = m.bx;
  r.ecx = 0;
  // Action in the low byte, open flags in the next: action 0x01 with flags 0x81 gives 0x8101.
  r.edx = m.action | (static_cast<uint32_t>(m.openFlags) << 8);
  r.esi = r0::Address(narrow);
  ifsmgr::Ring0_FileIO(r);
  if (r.carry) return r.eax & 0xFFFF;
  handle_ = r.eax;
  uncached_ = m.uncached;
  position_ = 0;
  if (!name_.length()) name_.SetNarrow(narrow);
  return kOk;
}

void Ring0File::Close() {
  if (!handle_) return;
  ifsmgr::Registers r;
  r.eax = ifsmgr::R0_CLOSEFILE;
  r.ebx = handle_;
  ifsmgr::Ring0_FileIO(r);
  handle_ = 0;
}

uint32_t Ring0File::Transfer(uint32_t function, uint64_t position, const void* buffer,
                             uint32_t count, uint32_t* done) {
  *done = 0;
  if (!buffer && count) return kErrInvalidParameter;
  if (!handle_) return kErrInvalidHandle;
  // The sum is 64-bit, so it cannot wrap at 4 GiB: position 0xFFFFFFFF passes with count 1 and is
  // refused with count 2. The cast for edx below therefore loses nothing.
  if (position + count > 0x100000000ull) return kErrInvalidParameter;
  if (count) {
    ifsmgr::Registers r;
    r.eax = function | (uncached_ ? ifsmgr::R0_NO_CACHE : 0);
    r.ebx = handle_;
    r.ecx = count;
    r.edx = static_cast<uint32_t>(position);
    r.esi = r0::Address(buffer);
    if (!r.esi) return kErrInvalidParameter;
    ifsmgr::Ring0_FileIO(r);
    if (r.carry) return r.eax & 0xFFFF;
    *done = r.ecx;
  }
  // Advances by the bytes really moved, which may be fewer than asked; with count 0 this is a
  // plain seek.
  position_ = position + *done;
  return kOk;
}

uint32_t Ring0File::Read(void* buffer, uint32_t count, uint32_t* done) {
  return ReadAt(position_, buffer, count, done);
}

uint32_t Ring0File::ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* done) {
  return Transfer(ifsmgr::R0_READFILE, position, buffer, count, done);
}

uint32_t Ring0File::Write(const void* buffer, uint32_t count, uint32_t* done) {
  return WriteAt(position_, buffer, count, done);
}

uint32_t Ring0File::WriteAt(uint64_t position, const void* buffer, uint32_t count, uint32_t* done) {
  return Transfer(ifsmgr::R0_WRITEFILE, position, buffer, count, done);
}

uint32_t Ring0File::GetSize(uint64_t* size) {
  *size = 0;
  if (!handle_) return kErrInvalidHandle;
  ifsmgr::Registers r;
  r.eax = ifsmgr::R0_GETFILESIZE;
  r.ebx = handle_;
  ifsmgr::Ring0_FileIO(r);
  if (r.carry) return r.eax & 0xFFFF;
  *size = r.eax;
  return kOk;
}

uint32_t Ring0File::GetName(char* buffer, uint32_t size) {
  const char* name = name_.Narrow();
  const uint32_t length = name ? name_.length() : 0;
  // The length leaves out the NUL, which is written only if it fits: a name of 8 characters is
  // refused at size 7, copied without a NUL at 8 and with one at 9.
  if (size < length) return kErrInsufficientBuffer;
  if (!buffer || size == 0) return kErrInvalidParameter;
  for (uint32_t i = 0; i < length && i < size; ++i) buffer[i] = name[i];
  if (length < size) buffer[length] = 0;
  return kOk;
}

}  // namespace svx
