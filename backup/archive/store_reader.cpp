// store_reader.cpp --- parsing record stores; every byte of the block is untrusted
#include "backup/archive/record_store.h"

#include <cstring>

#include "engine/base/error.h"
#include "library/endian.h"

namespace volcore {

// Parses a packed record store into a table of ids and value pointers, then answers lookups from
// it. The constructor checks the whole block first, so lookups need no further bounds checks. Find
// marks each record it returns, and CheckAllUsed, called after all lookups, rejects a store with a
// record nobody asked for. Values are not copied: the block must outlive the reader.
StoreReader::StoreReader(const uint8_t* block, size_t length) {
  if (length == 0 || block == nullptr) throw Error(ErrImageCorrupted);
  size_t pos = 0;
  while (pos < length) {
    if (length - pos < 3) throw Error(ErrImageCorrupted);
    uint16_t id = le::get16(block + pos);
    // Ids must rise strictly. This rules out duplicates and is what the binary search in Find
    // depends on.
    if (!records_.empty() && id <= records_.back().id) throw Error(ErrImageCorrupted);
    size_t value_length = block[pos + 2];
    size_t header = 3;
    if (value_length & 0x80) {
      if (length - pos < 4) throw Error(ErrImageCorrupted);
      value_length = ((value_length & 0x7F) << 8) | block[pos + 3];
      header = 4;
    }
    // The header bytes are known to be present here, so the subtraction cannot wrap.
    if (value_length > length - pos - header) throw Error(ErrImageCorrupted);
    records_.push_back({id, static_cast<uint16_t>(value_length), block + pos + header});
    pos += header + value_length;
  }
  used_.Resize(static_cast<uint32_t>(records_.size()));
}

bool StoreReader::Find(uint32_t id, const uint8_t** value, size_t* length) {
  size_t lo = 0, hi = records_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (records_[mid].id == id) {
      used_.Set(static_cast<uint32_t>(mid));
      if (value) *value = records_[mid].value;
      if (length) *length = records_[mid].length;
      return true;
    }
    if (records_[mid].id < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return false;
}

bool StoreReader::Get(uint32_t id, void* field, size_t size) {
  const uint8_t* value;
  size_t length;
  if (!Find(id, &value, &length)) {
    std::memset(field, 0, size);
    return false;
  }
  // A longer value would lose bytes in this field, so it is refused; a shorter one is filled up
  // with the zeros that StoreBuilder::Add trimmed.
  if (length > size) throw Error(ErrImageVersion);
  std::memcpy(field, value, length);
  std::memset(static_cast<uint8_t*>(field) + length, 0, size - length);
  return true;
}

void StoreReader::CheckAllUsed() const {
  for (uint32_t i = 0; i < records_.size(); ++i)
    if (!used_.Test(i)) throw Error(ErrImageVersion);
}

}  // namespace volcore
