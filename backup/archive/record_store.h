// record_store.h --- the archive's record stores: id-tagged records, zero bytes trimmed
//
// Layout: records back to back in strictly ascending id order, each
//   u16 id | length (1 byte when L < 128, else 2 bytes: (L >> 8) | 0x80, L & 0xFF) | L value bytes
// The value is the field with its trailing zero bytes removed; L <= 0x7FFF.
// A store carries no count or length of its own; its keeper records the length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/bitmap.h"

namespace volcore {

constexpr uint32_t kMaxRecordLength = 0x7FFF;

// Writes one store. Records may be added in any id order; Pack sorts them.
class StoreBuilder {
 public:
  StoreBuilder();

  // Appends a record. Trailing zero bytes of the value are dropped; an all-zero
  // value is stored (with length 0) only when force is set. Throws the internal
  // errors for an id above 0xFFFF or a trimmed value above 0x7FFF bytes.
  void Add(uint32_t id, const void* data, size_t length, bool force = false);

  // Convenience: a little-endian integer field of the given width.
  void AddU32(uint32_t id, uint32_t value, bool force = false);
  void AddU64(uint32_t id, uint64_t value, bool force = false);

  // Bytes that Pack writes.
  size_t PackedSize() const { return buffer_.size(); }

  // Writes the records sorted by id to destination (PackedSize bytes). Throws
  // the internal error when two records share an id.
  void Pack(uint8_t* destination) const;

 private:
  std::vector<uint8_t> buffer_;    // encoded records in the order added
  std::vector<uint32_t> offsets_;  // where each record begins in buffer_
};

// Reads one store held in the caller's buffer, which must outlive the reader.
// Calling order: construct (parse), Get/Find every id this format version
// knows, then CheckAllUsed.
class StoreReader {
 public:
  // Checks and indexes the store; throws "Image corrupted" when the layout is broken.
  StoreReader(const uint8_t* block, size_t length);

  // Looks a record up and marks it used. Answers false when absent.
  bool Find(uint32_t id, const uint8_t** value = nullptr, size_t* length = nullptr);

  // Copies the record into a field of `size` bytes and zero-fills the rest;
  // false (field all zero) when absent. A value longer than the field throws
  // "Unsupported image version".
  bool Get(uint32_t id, void* field, size_t size);

  // Throws "Unsupported image version" when a record was never looked up.
  void CheckAllUsed() const;

  size_t RecordCount() const { return records_.size(); }

 private:
  struct Record {
    uint16_t id;
    uint16_t length;
    const uint8_t* value;
  };
  std::vector<Record> records_;
  Bitmap used_;
};

}  // namespace volcore
