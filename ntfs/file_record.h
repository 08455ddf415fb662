// file_record.h --- NTFSProcessor::FileRecord, one MFT record in memory
#pragma once

#include <cstdint>
#include <vector>

#include "library/endian.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_processor.h"

namespace volcore {

// Attribute callback of EnumAttrs: answers false to stop.
using NtfsAttrCallback = bool (*)(const uint8_t* attribute, void* user);

class NTFSProcessor::FileRecord {
 public:
  // Allocates the record buffer (recordSectors x 512 bytes) of `processor`.
  explicit FileRecord(NTFSProcessor* processor);

  // Loads record `number` from the volume, or from `image` (the record's bytes
  // inside a buffer of clusters). Nothing happens when that record is loaded
  // and valid. Throws NoFileRecordMagic and "File record corrupted"; on any
  // failure the record is not valid.
  void Read(uint32_t number, const uint8_t* image = nullptr);
  // The buffer; internal error when not valid.
  uint8_t* Header();
  // The first attribute; internal error when the record is not in use.
  uint8_t* Atributes();
  // First unnamed attribute of `type` starting at `vcn` (resident: 0), or null.
  uint8_t* FindAttr(uint32_t type, uint32_t vcn);
  // Calls `callback` for each attribute of `type` (named too) until it answers false.
  void EnumAttrs(uint32_t type, NtfsAttrCallback callback, void* user);
  // The attribute an attribute-list entry names; "Attribute list corrupted" when none.
  uint8_t* FindListedAttr(const uint8_t* entry);
  // The reference must name this in-use record with its sequence number.
  void CheckFileRef(uint64_t reference);
  // Makes the buffer a new, empty, in-use record `number`.
  void InitNew(uint32_t number);
  // Gives `attribute` (or, at the end marker, a new attribute) `newLength`
  // bytes (rounded up to 8); 0 removes it. FullCopyingRequired on overflow.
  void ResizeAttr(uint8_t* attribute, uint32_t newLength);
  // Writes the record back to the volume, or into `image`; afterwards the
  // record is not valid until read again.
  void Save(uint8_t* image = nullptr);

  uint16_t Flags() { return le::get16(Header() + ntfs::kRecFlags); }
  bool InUse() { return Flags() & ntfs::kRecFlagInUse; }
  // Record number of the base record (this one's for a base record).
  uint32_t BaseNumber() {
    const uint64_t ref = le::get64(Header() + ntfs::kRecBaseRef);
    return ref == 0 ? number : static_cast<uint32_t>(ntfs::RefRecord(ref));
  }
  bool IsBase() { return le::get64(Header() + ntfs::kRecBaseRef) == 0; }
  uint32_t BytesInUse() { return le::get32(Header() + ntfs::kRecBytesInUse); }
  void Invalidate() { valid = false; }

  NTFSProcessor* processor;
  uint32_t number = 0;
  std::vector<uint8_t> buffer;
  bool valid = false;

 private:
  void CheckAttributes();
};

// Attribute helpers over validated attribute headers.
namespace ntfs {
inline uint32_t AttrType(const uint8_t* a) { return le::get32(a + kAttrType); }
inline uint32_t AttrLength(const uint8_t* a) { return le::get32(a + kAttrLength); }
inline bool AttrNonResident(const uint8_t* a) { return a[kAttrNonResident] != 0; }
inline uint8_t AttrNameLength(const uint8_t* a) { return a[kAttrNameLength]; }
inline uint16_t AttrFlags(const uint8_t* a) { return le::get16(a + kAttrFlags); }
// Starting VCN (low 32 bits) of a non-resident attribute; 0 for a resident one.
inline uint32_t AttrStartVcn(const uint8_t* a) {
  return AttrNonResident(a) ? static_cast<uint32_t>(le::get64(a + kAttrStartVcn)) : 0;
}
inline uint32_t ValueLength(const uint8_t* a) { return le::get32(a + kAttrValueLength); }
inline uint8_t* Value(uint8_t* a) { return a + le::get16(a + kAttrValueOffset); }
inline const uint8_t* Value(const uint8_t* a) { return a + le::get16(a + kAttrValueOffset); }
}  // namespace ntfs

}  // namespace volcore
