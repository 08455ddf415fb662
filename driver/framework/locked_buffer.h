// locked_buffer.h --- heap buffers that can be page-locked, and sector-aligned ones
#pragma once

#include <cstdint>

#include "driver/framework/memory.h"

namespace svx {

class LockedBuffer : public HeapObject {
 public:
  LockedBuffer() = default;
  // Allocates `size` bytes; error() is 8 when that failed.
  explicit LockedBuffer(uint32_t size);
  virtual ~LockedBuffer();
  LockedBuffer(const LockedBuffer&) = delete;
  LockedBuffer& operator=(const LockedBuffer&) = delete;

  // Locks the pages under [data, data + size); nothing when locked already.
  // 0, 87 for an empty buffer, 5 when locking fails.
  uint32_t Lock();
  // 5 when unlocking fails.
  uint32_t Unlock();
  // Unlocks (stopping with 5 on failure), frees owned data, empties.
  uint32_t Release();

  uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  uint32_t lockedAddress() const { return locked_; }
  uint32_t error() const { return error_; }

  // Pages covering `size` bytes from `address`.
  static uint32_t PageCount(uint32_t address, uint32_t size) {
    return static_cast<uint32_t>(((address & 0xFFFull) + size + 4095) >> 12);
  }

 protected:
  uint8_t* data_ = nullptr;
  uint32_t locked_ = 0;
  uint32_t size_ = 0;
  bool ownsData_ = false;
  uint32_t error_ = 0;
};

// A buffer whose start is aligned to a power of two (mask = alignment - 1):
// it allocates size + mask bytes and uses the first aligned address.
class AlignedBuffer : public LockedBuffer {
 public:
  AlignedBuffer(uint32_t size, uint32_t mask);
  ~AlignedBuffer() override;

 private:
  uint8_t* raw_ = nullptr;
};

}  // namespace svx
