// store_builder.cpp --- writing record stores
#include "backup/archive/record_store.h"

#include <algorithm>
#include <cstring>

#include "backup/archive/backup_errors.h"
#include "library/endian.h"

namespace volcore {

// Collects records in the order they are added and writes them out sorted by id. Add drops
// trailing zero bytes, puts a 3- or 4-byte header before the value and notes the record's offset;
// the integer forms go through it as little-endian bytes. Pack sorts only the offsets and leaves
// the buffer as it is. Its destination must have room for all bytes added so far.
StoreBuilder::StoreBuilder() { buffer_.reserve(4096); }

void StoreBuilder::Add(uint32_t id, const void* data, size_t length, bool force) {
  if (id > 0xFFFF) throw Error(ErrStoreInvalidId);
  const uint8_t* value = static_cast<const uint8_t*>(data);
  while (length > 0 && value[length - 1] == 0) --length;
  // An all-zero value is left out, since StoreReader::Get answers zeros for an id it does not
  // find. With `force` it becomes a record of length 0, which marks the id as present.
  if (length == 0 && !force) return;
  if (length > kMaxRecordLength) throw Error(ErrStoreRecordTooLong);

  size_t at = buffer_.size();
  offsets_.push_back(static_cast<uint32_t>(at));
  size_t header = length < 128 ? 3 : 4;
  buffer_.resize(at + header + length);
  uint8_t* out = buffer_.data() + at;
  le::put16(out, static_cast<uint16_t>(id));
  if (length < 128) {
    out[2] = static_cast<uint8_t>(length);
  } else {
    // The top bit marks a two-byte length, high part first: 300 (0x12C) is stored as 0x81 0x2C.
    out[2] = static_cast<uint8_t>((length >> 8) | 0x80);
    out[3] = static_cast<uint8_t>(length & 0xFF);
  }
  if (length) std::memcpy(out + header, value, length);
}

void StoreBuilder::AddU32(uint32_t id, uint32_t value, bool force) {
  uint8_t field[4];
  le::put32(field, value);
  Add(id, field, sizeof field, force);
}

void StoreBuilder::AddU64(uint32_t id, uint64_t value, bool force) {
  uint8_t field[8];
  le::put64(field, value);
  Add(id, field, sizeof field, force);
}

void StoreBuilder::Pack(uint8_t* destination) const {
  const uint8_t* base = buffer_.data();
  std::vector<uint32_t> order(offsets_);
  std::sort(order.begin(), order.end(), [base](uint32_t a, uint32_t b) {
    return le::get16(base + a) < le::get16(base + b);
  });
  // A record's size: the next record (in added order) or the buffer's end.
  auto size_of = [&](uint32_t off) {
    const uint8_t* r = base + off;
    size_t length = (r[2] & 0x80) ? ((r[2] & 0x7F) << 8) | r[3] : r[2];
    return (r[2] & 0x80 ? 4 : 3) + length;
  };
  for (size_t i = 0; i < order.size(); ++i) {
    // Sorting brings equal ids together, so comparing neighbours finds every duplicate. Records
    // before it have already been copied when this throws.
    if (i > 0 && le::get16(base + order[i]) == le::get16(base + order[i - 1]))
      throw Error(ErrStoreDuplicateId);
    size_t size = size_of(order[i]);
    std::memcpy(destination, base + order[i], size);
    destination += size;
  }
}

}  // namespace volcore
