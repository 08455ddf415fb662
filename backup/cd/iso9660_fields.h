// iso9660_fields.h --- ISO 9660 numbers, descriptor and directory-record offsets, records and path tables
//
// Shared by every writer of ISO 9660 sectors: the backup sessions and the
// bootable rescue CD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "library/endian.h"

namespace backupmedia::iso9660 {

// ISO 9660 numbers: big-endian, and both-endian (little-endian then big-endian).
inline void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void PutBoth16(uint8_t* p, uint16_t v) {
  le::put16(p, v);
  PutBe16(p + 2, v);
}
inline void PutBoth32(uint8_t* p, uint32_t v) {
  le::put32(p, v);
  PutBe32(p + 4, v);
}
// The value of a both-endian field whose halves agree.
inline bool GetBoth16(const uint8_t* p, uint16_t* v) {
  *v = le::get16(p);
  return *v == GetBe16(p + 2);
}
inline bool GetBoth32(const uint8_t* p, uint32_t* v) {
  *v = le::get32(p);
  return *v == GetBe32(p + 4);
}

// Primary volume descriptor.
namespace pvd {
constexpr size_t kType = 0, kId = 1, kVersion = 6, kSystemId = 8, kVolumeId = 40, kSpaceSize = 80,
                 kSetSize = 120, kSequence = 124, kBlockSize = 128, kPathTableSize = 132,
                 kPathL = 140, kPathLOptional = 144, kPathM = 148, kPathMOptional = 152, kRoot = 156,
                 kVolumeSetId = 190, kCreation = 813, kModification = 830, kExpiration = 847,
                 kEffective = 864, kStructureVersion = 881, kApplicationUse = 883;
}  // namespace pvd

// Directory record.
namespace dr {
constexpr size_t kLength = 0, kExtended = 1, kExtent = 2, kDataLength = 10, kDate = 18, kFlags = 25,
                 kUnitSize = 26, kGap = 27, kSequence = 28, kIdLength = 32, kId = 33;
constexpr size_t kRootLength = 34;
constexpr uint8_t kDirectory = 2;
}  // namespace dr

// One record: the root directory only.
constexpr uint32_t kPathTableSize = 10;

// One directory record at `p` (zero-padded to an even length); answers its length.
inline size_t PutRecord(uint8_t* p, uint32_t extent, uint32_t length, const uint8_t date[7], uint8_t flags,
                 const std::string& id) {
  size_t n = id.size();
  size_t total = 33 + n + (n % 2 == 0 ? 1 : 0);
  std::memset(p, 0, total);
  p[dr::kLength] = static_cast<uint8_t>(total);
  PutBoth32(p + dr::kExtent, extent);
  PutBoth32(p + dr::kDataLength, length);
  std::memcpy(p + dr::kDate, date, 7);
  p[dr::kFlags] = flags;
  PutBoth16(p + dr::kSequence, 1);
  p[dr::kIdLength] = static_cast<uint8_t>(n);
  std::memcpy(p + dr::kId, id.data(), n);
  return total;
}

// The path table's one record: the root directory at `rootExtent`.
inline void PutPathTable(uint8_t* p, uint32_t rootExtent, bool bigEndian) {
  p[0] = 1;
  if (bigEndian) {
    PutBe32(p + 2, rootExtent);
    PutBe16(p + 6, 1);
  } else {
    le::put32(p + 2, rootExtent);
    le::put16(p + 6, 1);
  }
}

// A whole primary volume descriptor sector: blank identifiers, one volume of
// `spaceSize` 2048-byte sectors, path tables at `pathL` and `pathM`, the root
// directory at `root`, every date from the 7-byte recording time `stamp`.
void PutPrimaryDescriptor(uint8_t* sector, uint32_t spaceSize, uint32_t pathL, uint32_t pathM, uint32_t root,
                          const uint8_t stamp[7]);
// A whole volume descriptor set terminator sector.
void PutTerminator(uint8_t* sector);

}  // namespace backupmedia::iso9660
