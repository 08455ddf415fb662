// runlist_reader.cpp --- decoding NTFS run lists
#include "ntfs/runlist_reader.h"

#include "library/endian.h"
#include "ntfs/ntfs_errors.h"
#include "ntfs/ntfs_layout.h"

namespace volcore {

// Decodes a run list one run at a time, without changing the attribute. The constructor finds the
// list's bounds, and each Next call reads a header byte and uses ReadRunField for the length and
// the cluster distance. The running cluster number carries over between calls, so runs must be
// read in order. Malformed lists end in an exception, a finished one in false.
uint32_t ReadRunField(const uint8_t* bytes, uint32_t size, uint32_t base) {
  if (size < 1 || size > 5) ntfs::Fail(ntfs::kRunlistCorrupted);
  if (size == 5 && bytes[4] != 0x00 && bytes[4] != 0xFF) ntfs::Fail(ntfs::kRunlistCorrupted);
  uint64_t raw = 0;
  for (uint32_t i = 0; i < size; ++i) raw |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  // Sign-extend from the field's top bit.
  const uint32_t bits = 8 * size;
  // The field is shifted to the top and back to copy its sign: the single byte F6 becomes -10.
  int64_t field = static_cast<int64_t>(raw << (64 - bits)) >> (64 - bits);
  const int64_t sum = static_cast<int64_t>(base) + field;
  if (sum < 0 || sum > 0xFFFFFFFFll) ntfs::Fail(ntfs::kRunlistCorrupted);
  return static_cast<uint32_t>(sum);
}

RunlistReader::RunlistReader(uint32_t clusterCount, const uint8_t* attribute)
    : clusterCount_(clusterCount) {
  if (attribute[ntfs::kAttrNonResident] == 0) ntfs::FailInternal(ntfs::kOnlyNonResidentHasRunlist);
  const uint32_t length = le::get32(attribute + ntfs::kAttrLength);
  const uint16_t offset = le::get16(attribute + ntfs::kAttrRunlistOffset);
  // The record reader checked offset < length; stay safe for callers that
  // hand in attributes built in memory.
  if (offset >= length) ntfs::Fail(ntfs::kRunlistCorrupted);
  cursor_ = attribute + offset;
  remaining_ = length - offset;
}

bool RunlistReader::Next(uint32_t& cluster, uint32_t& length) {
  if (remaining_ == 0) ntfs::Fail(ntfs::kRunlistCorrupted);
  const uint8_t header = cursor_[0];
  // The cursor stays on the terminator, so further calls return false again.
  if (header == 0) return false;
  const uint32_t lengthSize = header & 0x0F;
  const uint32_t offsetSize = header >> 4;
  // The terminating 0 must still fit behind the run.
  if (1 + lengthSize + offsetSize >= remaining_) ntfs::Fail(ntfs::kRunlistCorrupted);
  // Lengths are read as signed too, so a one-byte 80 means -128 and is rejected as a negative sum.
  length = ReadRunField(cursor_ + 1, lengthSize, 0);
  if (length == 0) ntfs::Fail(ntfs::kRunlistCorrupted);
  if (offsetSize == 0) {
    cluster = ntfs::kNoCluster;
  } else {
    // The base is kept one higher so that a running LCN of -1 is representable as 0. From the
    // initial 1, a distance of 100 gives 101 and cluster 100.
    running_ = ReadRunField(cursor_ + 1 + lengthSize, offsetSize, running_);
    cluster = running_ - 1;
    // At 0 the subtraction has wrapped to 0xFFFFFFFF, so the run is reported as sparse and skips
    // the range check.
    if (running_ != 0) {
      if (cluster >= clusterCount_ ||
          static_cast<uint64_t>(cluster) + length > clusterCount_)
        ntfs::Fail(ntfs::kRunlistCorrupted);
    }
  }
  cursor_ += 1 + lengthSize + offsetSize;
  remaining_ -= 1 + lengthSize + offsetSize;
  return true;
}

}  // namespace volcore
