// sector_file.cpp --- buffered, block-aligned ring-0 file I/O
#include "driver/files/sector_file.h"

#include <algorithm>
#include <cstring>

#include "driver/framework/status.h"
#include "platform/ring0/ring0.h"

namespace svx {

// Serves transfers of any position and length through one buffer that holds one aligned block of
// the file. ReadAt and WriteAt give ForEachBlock a copy step, and it calls Load for each block
// touched. Writes only change the buffer and mark it dirty; the data reaches the file at the next
// Load, at Flush or at destruction. The destructor must flush before it deletes the buffer and
// before the base class closes the handle.
SectorFile::~SectorFile() {
  Flush();
  delete buffer_;
}

uint32_t SectorFile::SectorSizeOf(const char16_t* name) {
  if (!name || name[0] == 0 || name[1] != u':') return 512;
  // Clearing bit 5 makes 'c' into 'C', which becomes drive number 3 below.
  const char16_t letter = name[0] & ~0x20;
  if (letter < u'A' || letter > u'Z') return 512;
  ifsmgr::Registers r;
  r.eax = ifsmgr::R0_GETDISKFREESPACE;
  r.edx = static_cast<uint32_t>(letter - u'A' + 1);
  ifsmgr::Ring0_FileIO(r);
  const uint32_t bytes = r.ecx & 0xFFFF;
  // A power of two shares no bit with itself less one: 2048 & 2047 is 0, but 1536 & 1535 is 1024,
  // so 1536 falls back to 512.
  if (r.carry || bytes == 0 || (bytes & (bytes - 1))) return 512;
  return bytes;
}

uint32_t SectorFile::Open(const char16_t* name, const OpenParameters& p, uint32_t bufferSize) {
  OpenParameters uncached = p;
  uncached.options = 15;
  if (const uint32_t r = Ring0File::Open(name, uncached)) return r;
  sectorSize_ = SectorSizeOf(name);
  if (const uint32_t r = Ring0File::GetSize(&size_)) return r;
  if (bufferSize == 0 || bufferSize % sectorSize_) return kErrInvalidParameter;
  buffer_ = Create<AlignedBuffer>(bufferSize, sectorSize_ - 1);
  if (!buffer_ || buffer_->error()) return kErrNotEnoughMemory;
  if (const uint32_t r = buffer_->Lock()) return r;
  bufferSize_ = bufferSize;
  return Load(0);
}

uint32_t SectorFile::Load(uint64_t position) {
  if (dirty_) {
    if (const uint32_t r = Flush()) {
      // The block is given up when it cannot be written back; its changes are dropped and the
      // caller gets the error.
      buffered_ = kEmpty;
      dirty_ = 0;
      return r;
    }
  }
  if (position == buffered_) return kOk;
  if (position % bufferSize_) return kErrInvalidParameter;
  uint32_t got = 0;
  if (size_) {
    // The base ReadAt moves position_, which must keep the caller's place and not the block's.
    const uint64_t keep = position_;
    const uint32_t r = Ring0File::ReadAt(position, buffer_->data(), bufferSize_, &got);
    position_ = keep;
    if (r != kOk && r != ifsmgr::kErrHandleEof) {
      buffered_ = kEmpty;
      return r;
    }
  }
  // Zeros follow the bytes read, so a block at or past the end of the file is usable and can be
  // written into.
  std::memset(buffer_->data() + got, 0, bufferSize_ - got);
  buffered_ = position;
  dirty_ = 0;
  return kOk;
}

template <typename F>
uint32_t SectorFile::ForEachBlock(uint64_t position, uint32_t count, uint32_t* done, F copy) {
  *done = 0;
  if (!buffer_) return kErrInvalidHandle;
  if (position + count > 0x100000000ull) return kErrInvalidParameter;
  uint64_t p = position;
  uint32_t left = count;
  while (left) {
    // Example with a buffer of 131072: 200 bytes at 131000 take 72 from block 0 at offset 131000,
    // then 128 from block 131072 at offset 0.
    const uint64_t block = p - p % bufferSize_;
    if (const uint32_t r = Load(block)) return r;
    const auto offset = static_cast<uint32_t>(p - block);
    const uint32_t n = std::min(bufferSize_ - offset, left);
    copy(offset, *done, n);
    p += n;
    left -= n;
    *done += n;
  }
  // Reached only when all blocks succeed; after an error the position stays, while done tells how
  // much was copied.
  position_ = position + count;
  return kOk;
}

uint32_t SectorFile::ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (!buffer && count) return kErrInvalidParameter;
  auto* out = static_cast<uint8_t*>(buffer);
  return ForEachBlock(position, count, done, [&](uint32_t offset, uint32_t at, uint32_t n) {
    std::memcpy(out + at, buffer_->data() + offset, n);
  });
}

uint32_t SectorFile::WriteAt(uint64_t position, const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (!buffer && count) return kErrInvalidParameter;
  auto* in = static_cast<const uint8_t*>(buffer);
  const uint32_t r = ForEachBlock(position, count, done, [&](uint32_t offset, uint32_t at, uint32_t n) {
    std::memcpy(buffer_->data() + offset, in + at, n);
    // Marks the end of the changed bytes; Flush writes from the buffer's start up to there.
    dirty_ = std::max(dirty_, offset + n);
  });
  if (r == kOk) size_ = std::max(size_, position + count);
  return r;
}

uint32_t SectorFile::Flush() {
  if (!dirty_ || buffered_ == kEmpty) return kOk;
  // Rounds up to whole sectors, 513 to 1024 with sectors of 512. It stays inside the buffer, whose
  // size is a multiple of the sector size.
  const uint32_t length = (dirty_ + sectorSize_ - 1) / sectorSize_ * sectorSize_;
  uint32_t written = 0;
  const uint64_t keep = position_;
  const uint32_t r = Ring0File::WriteAt(buffered_, buffer_->data(), length, &written);
  position_ = keep;
  if (r == kOk) dirty_ = 0;
  return r;
}

uint32_t SectorFile::GetSize(uint64_t* size) {
  *size = size_;
  return kOk;
}

}  // namespace svx
