// ring0_file.h --- files opened with IFSMgr's ring-0 calls
#pragma once

#include <cstdint>

#include "driver/framework/dual_string.h"
#include "driver/framework/memory.h"

namespace svx {

// NT-style open parameters, mapped to IFSMgr's before the call.
struct OpenParameters {
  uint32_t access;       // bit 0 read, bit 1 write, bit 2 read and write
  uint32_t share;        // bit 0 share reading, bit 1 share writing
  uint32_t disposition;  // 1 create or replace, 2 open, 3 replace, 4 create new
  uint32_t attributes;   // bit 0 (normal) required
  uint32_t options;      // bit 2 flag 0x100, bit 3 uncached
};

// IFSMgr's register values for the parameters, or false (87) when they
// cannot be mapped.
struct MappedOpen {
  uint16_t bx;
  uint8_t action;
  uint8_t openFlags;
  bool uncached;
};
bool MapOpenParameters(const OpenParameters& p, MappedOpen* out);

// Positions are 64-bit, but IFSMgr takes 32: a transfer that would reach
// past 4 GiB is refused, never wrapped.
class Ring0File : public HeapObject {
 public:
  Ring0File() = default;
  virtual ~Ring0File();
  Ring0File(const Ring0File&) = delete;
  Ring0File& operator=(const Ring0File&) = delete;

  // 0, 87 for parameters that cannot be mapped, else IFSMgr's error.
  uint32_t Open(const char16_t* name, const OpenParameters& p);
  void Close();

  virtual uint32_t Read(void* buffer, uint32_t count, uint32_t* done);
  // `buffer` must be arena memory (the call takes its 32-bit address).
  virtual uint32_t ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* done);
  virtual uint32_t Write(const void* buffer, uint32_t count, uint32_t* done);
  virtual uint32_t WriteAt(uint64_t position, const void* buffer, uint32_t count, uint32_t* done);
  virtual uint32_t GetSize(uint64_t* size);
  virtual uint32_t Unsupported() { return 50; }
  // 122 when `size` is below the name's length, 87 for a null buffer or size 0.
  virtual uint32_t GetName(char* buffer, uint32_t size);
  virtual uint64_t Tell() const { return position_; }

  uint32_t handle() const { return handle_; }
  bool uncached() const { return uncached_; }

 protected:
  uint32_t Transfer(uint32_t function, uint64_t position, const void* buffer, uint32_t count,
                    uint32_t* done);

  uint32_t handle_ = 0;
  uint64_t position_ = 0;
  DualString name_;
  bool uncached_ = false;
};

}  // namespace svx
