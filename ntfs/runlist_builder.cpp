// runlist_builder.cpp --- encoding NTFS run lists
#include "ntfs/runlist_builder.h"

#include "ntfs/ntfs_errors.h"
#include "ntfs/ntfs_layout.h"

namespace volcore {

// Encodes runs as a header byte, a length field and a signed distance from the previous non-sparse
// cluster. AddRun holds back one pending run so that neighbours can merge into it, Flush encodes
// it, and Close flushes the last one and ends the list. The bytes are complete only after Close,
// and no run may be added after that.
uint32_t EncodeRunField(uint32_t value, uint32_t base, uint8_t* out) {
  const uint32_t d = value - base;
  const bool negative = value < base;
  // For negative distances ~d is the distance minus one, so -128 gives 127 and fits one byte,
  // while +128 needs two to keep its sign bit clear.
  const uint32_t magnitude = negative ? ~d : d;
  uint32_t size = 5;
  if (magnitude <= 0x7F) size = 1;
  else if (magnitude <= 0x7FFF) size = 2;
  else if (magnitude <= 0x7FFFFF) size = 3;
  else if (magnitude <= 0x7FFFFFFF) size = 4;
  if (out) {
    for (uint32_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(d >> (8 * i));
    out[4] = negative ? 0xFF : 0x00;
  }
  return size;
}

NtfsRunlistBuilder::NtfsRunlistBuilder(uint32_t capacity) : data_(capacity), room_(capacity) {}

void NtfsRunlistBuilder::AddRun(uint32_t cluster, uint32_t length) {
  if (closed_) ntfs::FailInternal(ntfs::kRunlistAlreadyClosed);
  if (length == 0) ntfs::FailInternal(ntfs::kAddEmptyRun);
  if (pendingLength_ != 0) {
    const bool bothSparse = cluster == ntfs::kNoCluster && pendingCluster_ == ntfs::kNoCluster;
    const bool continues = pendingCluster_ != ntfs::kNoCluster && cluster != ntfs::kNoCluster &&
                           cluster == pendingCluster_ + pendingLength_;
    if (bothSparse || continues) {
      pendingLength_ += length;
      return;
    }
    Flush();
  }
  pendingCluster_ = cluster;
  pendingLength_ = length;
}

void NtfsRunlistBuilder::Flush() {
  if (pendingLength_ == 0) return;
  uint8_t lengthField[5];
  uint8_t offsetField[5];
  const uint32_t l = EncodeRunField(pendingLength_, 0, lengthField);
  uint32_t o = 0;
  if (pendingCluster_ != ntfs::kNoCluster) {
    // Sparse runs have no offset field and leave previousCluster_ alone, so the next distance
    // skips over them.
    o = EncodeRunField(pendingCluster_, previousCluster_, offsetField);
    previousCluster_ = pendingCluster_;
  }
  // One byte always stays free for the terminator.
  if (1 + l + o >= room_) ntfs::FailFullCopying(ntfs::kRunlistOverflowed);
  // For example, 5 clusters at 100 followed by 300 at 90 become 11 05 64, then 12 2C 01 F6 in hex;
  // F6 is the distance -10.
  uint8_t* p = data_.data() + length_;
  *p++ = static_cast<uint8_t>(l + 16 * o);
  for (uint32_t i = 0; i < l; ++i) *p++ = lengthField[i];
  for (uint32_t i = 0; i < o; ++i) *p++ = offsetField[i];
  length_ += 1 + l + o;
  room_ -= 1 + l + o;
  pendingLength_ = 0;
}

void NtfsRunlistBuilder::Close() {
  if (closed_) ntfs::FailInternal(ntfs::kRunlistClosedTwice);
  Flush();
  if (room_ == 0) ntfs::FailFullCopying(ntfs::kRunlistOverflowed);
  data_[length_++] = 0;
  --room_;
  closed_ = true;
}

}  // namespace volcore
