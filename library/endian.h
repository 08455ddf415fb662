// endian.h --- little-endian field access for on-disk and archive records
//
// Every multi-byte field that is stored (boot sectors, partition tables,
// superblocks, archive records) is read and written through these helpers,
// from a byte pointer, so byte order is visible at each access and no
// buffer is ever cast to a struct.
#pragma once

#include <cstdint>
#include <cstring>

namespace le {

inline uint16_t get16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t get32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t get64(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint64_t>(get32(b)) | (static_cast<uint64_t>(get32(b + 4)) << 32);
}
inline void put16(void* p, uint16_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put64(void* p, uint64_t v) {
  put32(p, static_cast<uint32_t>(v));
  put32(static_cast<uint8_t*>(p) + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace le
