// locked_buffer.cpp --- page-locked and aligned buffers
#include "driver/framework/locked_buffer.h"

#include "driver/framework/status.h"
#include "platform/ring0/ring0.h"

namespace svx {

// Owns a heap block whose pages can be locked and reached through a global alias address. Lock
// sets locked_, which is both that address and the sign that the pages are locked; Release unlocks
// before it frees. AlignedBuffer points data_ inside a larger block and frees that block itself.
LockedBuffer::LockedBuffer(uint32_t size) {
  data_ = static_cast<uint8_t*>(AllocateMemory(size));
  if (!data_) {
    error_ = kErrNotEnoughMemory;
    return;
  }
  size_ = size;
  ownsData_ = true;
}

LockedBuffer::~LockedBuffer() { Release(); }

uint32_t LockedBuffer::Lock() {
  if (locked_) return kOk;
  if (!data_ || !size_) return kErrInvalidParameter;
  const uint32_t address = r0::Address(data_);
  // An address ending in F80 with size 0x100 crosses a page end: (0xF80 + 0x100 + 0xFFF) >> 12 is
  // 2 pages. The alias is that of the first page, so the offset 0xF80 is added back.
  const uint32_t alias = vmm::LinPageLock(address >> 12, PageCount(address, size_), vmm::PAGEMAPGLOBAL);
  if (!alias) return kErrAccessDenied;
  locked_ = alias + (address & 0xFFF);
  return kOk;
}

uint32_t LockedBuffer::Unlock() {
  if (!locked_) return kOk;
  // Page and count are worked out anew, so data_ and size_ must not change while locked.
  const uint32_t address = r0::Address(data_);
  if (!vmm::LinPageUnLock(address >> 12, PageCount(address, size_), vmm::PAGEMAPGLOBAL))
    return kErrAccessDenied;
  locked_ = 0;
  return kOk;
}

uint32_t LockedBuffer::Release() {
  // If unlocking fails, the block is kept, as its pages are still locked.
  if (locked_ && Unlock() != kOk) return kErrAccessDenied;
  if (ownsData_) FreeMemory(data_);
  data_ = nullptr;
  size_ = 0;
  ownsData_ = false;
  return kOk;
}

AlignedBuffer::AlignedBuffer(uint32_t size, uint32_t mask) {
  if (static_cast<uint64_t>(size) + mask > 0xFFFFFFFFull) {
    error_ = kErrNotEnoughMemory;
    return;
  }
  raw_ = static_cast<uint8_t*>(AllocateMemory(size + mask));
  if (!raw_) {
    error_ = kErrNotEnoughMemory;
    return;
  }
  const uint32_t address = r0::Address(raw_);
  // With mask 0x1FF, a block at 0xC0001234 is moved up by 0x1CC to 0xC0001400. The shift is at
  // most mask, so size bytes still fit.
  data_ = raw_ + (((address + mask) & ~mask) - address);
  size_ = size;
}

AlignedBuffer::~AlignedBuffer() {
  Release();
  FreeMemory(raw_);
}

}  // namespace svx
