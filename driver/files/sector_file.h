// sector_file.h --- a ring-0 file read and written through one sector-aligned, page-locked buffer
#pragma once

#include <cstdint>

#include "driver/files/ring0_file.h"
#include "driver/framework/locked_buffer.h"

namespace svx {

// Uncached ring-0 I/O moves whole buffers: every read of the file is one
// buffer-sized read at a multiple of the buffer size, into memory aligned to
// the drive's sector size and page-locked.
class SectorFile : public Ring0File {
 public:
  SectorFile() = default;
  ~SectorFile() override;

  // Opens uncached (options 15), finds the sector size, reads the size,
  // allocates and locks the buffer and loads the block at 0. 0, 8 without
  // memory, else the open's or the read's error.
  uint32_t Open(const char16_t* name, const OpenParameters& p, uint32_t bufferSize);

  uint32_t ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* done) override;
  uint32_t WriteAt(uint64_t position, const void* buffer, uint32_t count, uint32_t* done) override;
  uint32_t GetSize(uint64_t* size) override;
  // Writes the dirty part back.
  uint32_t Flush();

  uint32_t sectorSize() const { return sectorSize_; }
  const AlignedBuffer* buffer() const { return buffer_; }

  // The sector size for a volume name: the drive's for "X:...", 512 for a
  // share or when the drive does not tell.
  static uint32_t SectorSizeOf(const char16_t* name);

 private:
  static constexpr uint64_t kEmpty = ~0ull;
  uint32_t Load(uint64_t position);
  // Loads each block of [position, position + count) in turn and hands
  // copy(offset in the buffer, bytes done so far, length) its part.
  template <typename F>
  uint32_t ForEachBlock(uint64_t position, uint32_t count, uint32_t* done, F copy);

  uint32_t bufferSize_ = 0;
  AlignedBuffer* buffer_ = nullptr;
  uint64_t buffered_ = kEmpty;
  uint32_t dirty_ = 0;
  uint64_t size_ = 0;  // at opening, grown by writes
  uint32_t sectorSize_ = 512;
};

}  // namespace svx
