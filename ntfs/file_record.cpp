// file_record.cpp --- reading, checking, changing and writing one MFT record
#include "ntfs/file_record.h"

#include <algorithm>
#include <cstring>

namespace volcore {

using namespace ntfs;

NTFSProcessor::FileRecord::FileRecord(NTFSProcessor* processor)
    : processor(processor), buffer(processor->RecordBytes()) {}

void NTFSProcessor::FileRecord::Read(uint32_t n, const uint8_t* image) {
  // The shortcut compares the number only, so `image` is ignored when that record is already
  // loaded. Callers that want fresh bytes call Invalidate first.
  if (valid && number == n) return;
  valid = false;
  if (image)
    std::memcpy(buffer.data(), image, buffer.size());
  else
    processor->AccessFileRecord(false, buffer.data(), n);
  if (std::memcmp(buffer.data(), "FILE", 4) != 0) throw NoFileRecordMagic();
  // On disk the last two bytes of each sector are replaced by a check value, so the real bytes
  // must be put back before other fields are read.
  if (!ApplyFixups(buffer.data(), kRecUsaMinOffset, processor->recordSectors))
    Fail(kFileRecordCorrupted);
  number = n;
  valid = true;
  try {
    if (le::get32(&buffer[kRecBytesAllocated]) != buffer.size()) Fail(kFileRecordCorrupted);
    // The attributes of an unused record are not checked; Atributes refuses such a record, so they
    // are not walked either.
    if (le::get16(&buffer[kRecFlags]) & kRecFlagInUse) CheckAttributes();
  } catch (...) {
    // The checks run after valid was set, so a failure has to take it back, or the next Read of
    // this number would accept the bad record.
    valid = false;
    throw;
  }
}

// Every attribute header must lie inside the bytes in use before any code
// reads its fields: the record comes from the disk.
void NTFSProcessor::FileRecord::CheckAttributes() {
  // End of the update sequence array, which has one 16-bit entry per sector and one more: 6 bytes
  // for a two-sector record. Attributes may not start inside it.
  const uint32_t u = kRecUsaMinOffset + 2 * (processor->recordSectors + 1);
  const uint32_t inUse = le::get32(&buffer[kRecBytesInUse]);
  const uint32_t allocated = le::get32(&buffer[kRecBytesAllocated]);
  const uint32_t first = le::get16(&buffer[kRecAttrOffset]);
  if (inUse < u + 4 || inUse > allocated || first < u || first > inUse - 4)
    Fail(kFileRecordCorrupted);
  // The last position where a 4-byte type still fits. Since no length may exceed `remaining`, pos
  // cannot pass it and the type at pos can always be read.
  const uint32_t end = inUse - 4;
  uint32_t pos = first;
  uint32_t previousType = 0;
  for (;;) {
    const uint8_t* a = &buffer[pos];
    const uint32_t type = AttrType(a);
    if (type == kAttrEnd) break;
    const uint32_t remaining = end - pos;
    // 16 bytes cover the header fields that both attribute forms share. Types must not descend,
    // because the searches below stop at the first larger type.
    if (remaining < 16 || type < previousType) Fail(kFileRecordCorrupted);
    previousType = type;
    const uint32_t length = AttrLength(a);
    if (length > remaining) Fail(kFileRecordCorrupted);
    const uint32_t nameLength = AttrNameLength(a);
    const uint32_t nameOffset = le::get16(a + kAttrNameOffset);
    if (AttrNonResident(a)) {
      uint32_t headerEnd = kNonResidentHeader;
      if (nameLength) {
        if (nameOffset < kNonResidentHeader) Fail(kFileRecordCorrupted);
        // Names have two bytes per character: four characters at offset 64 end at 72, where the
        // run list may start at the earliest.
        headerEnd = nameOffset + 2 * nameLength;
      }
      // This also refuses a length of zero, so the walk always moves forward; the resident branch
      // has the same test.
      if (length < headerEnd) Fail(kFileRecordCorrupted);
      const uint32_t runs = le::get16(a + kAttrRunlistOffset);
      // The run list must have at least one byte inside the attribute.
      if (runs < headerEnd || runs >= length) Fail(kFileRecordCorrupted);
      if (le::get64(a + kAttrStartVcn) == 0 &&
          le::get64(a + kAttrInitializedSize) > le::get64(a + kAttrAllocatedSize))
        Fail(kFileRecordCorrupted);
      // Compression works on units of at most 4 KiB clusters. Sparse and
      // encrypted attributes are valid with any cluster size.
      if ((AttrFlags(a) & kAttrFlagCompressionMask) != 0 && processor->sectorsPerBlock > 8)
        Fail(kFileRecordCorrupted);
    } else {
      if (remaining < kResidentHeader) Fail(kFileRecordCorrupted);
      uint32_t headerEnd = kResidentHeader;
      if (nameLength) {
        if (nameOffset < kResidentHeader) Fail(kFileRecordCorrupted);
        headerEnd = nameOffset + 2 * nameLength;
      }
      if (length < headerEnd) Fail(kFileRecordCorrupted);
      const uint32_t valueOffset = le::get16(a + kAttrValueOffset);
      // An offset equal to the length is allowed and leaves room for an empty value only. The test
      // also keeps the subtraction in the next one from wrapping.
      if (valueOffset < headerEnd || valueOffset > length) Fail(kFileRecordCorrupted);
      if (ValueLength(a) > length - valueOffset) Fail(kFileRecordCorrupted);
    }
    pos += length;
  }
}

uint8_t* NTFSProcessor::FileRecord::Header() {
  if (!valid) FailInternal(kRecordNotInitialized);
  return buffer.data();
}

uint8_t* NTFSProcessor::FileRecord::Atributes() {
  if (!InUse()) FailInternal(kAttributesOfUnused);
  return buffer.data() + le::get16(&buffer[kRecAttrOffset]);
}

// The result points into the buffer. A later ResizeAttr can move what it points to, and Save ends
// its use.
uint8_t* NTFSProcessor::FileRecord::FindAttr(uint32_t type, uint32_t vcn) {
  if (type == kAttrEnd) FailInternal(kFindAttrType);
  for (uint8_t* a = Atributes(); AttrType(a) != kAttrEnd && AttrType(a) <= type;
       a += AttrLength(a)) {
    if (AttrType(a) == type && AttrNameLength(a) == 0 && AttrStartVcn(a) == vcn) return a;
  }
  return nullptr;
}

void NTFSProcessor::FileRecord::EnumAttrs(uint32_t type, NtfsAttrCallback callback, void* user) {
  if (type == kAttrEnd) FailInternal(kEnumAttrsType);
  for (uint8_t* a = Atributes(); AttrType(a) != kAttrEnd && AttrType(a) <= type;
       a += AttrLength(a)) {
    if (AttrType(a) == type && !callback(a, user)) return;
  }
}

void NTFSProcessor::FileRecord::CheckFileRef(uint64_t reference) {
  // A wrong record number is a mistake of the caller, hence an internal error; a stale sequence
  // number is damage on the volume.
  if (RefRecord(reference) != number) FailInternal(kCheckFileRefCall);
  if (!InUse() || le::get16(Header() + kRecSequence) != RefSequence(reference))
    Fail(ErrFileReference);
}

uint8_t* NTFSProcessor::FileRecord::FindListedAttr(const uint8_t* entry) {
  CheckFileRef(le::get64(entry + kListReference));
  const uint32_t type = le::get32(entry + kListType);
  if (type == kAttrEnd) Fail(ErrAttributeList);
  const uint16_t id = le::get16(entry + kListAttrId);
  const uint32_t vcn = static_cast<uint32_t>(le::get64(entry + kListStartVcn));
  const uint8_t nameLength = entry[kListNameLength];
  for (uint8_t* a = Atributes(); AttrType(a) != kAttrEnd && AttrType(a) <= type;
       a += AttrLength(a)) {
    // The id, starting VCN and name length must all match before the name is compared, byte for
    // byte and so with regard to case.
    if (AttrType(a) != type || le::get16(a + kAttrId) != id || AttrStartVcn(a) != vcn ||
        AttrNameLength(a) != nameLength)
      continue;
    if (nameLength == 0 ||
        std::memcmp(a + le::get16(a + kAttrNameOffset), entry + kListName, 2u * nameLength) == 0)
      return a;
  }
  Fail(ErrAttributeList);
}

void NTFSProcessor::FileRecord::InitNew(uint32_t n) {
  std::fill(buffer.begin(), buffer.end(), 0);
  uint8_t* h = buffer.data();
  std::memcpy(h, "FILE", 4);
  le::put16(h + kRecUsaOffset, kRecUsaMinOffset);
  le::put16(h + kRecUsaCount, static_cast<uint16_t>(processor->recordSectors + 1));
  // The low 16 bits of the record number serve as sequence number, with 1 in place of 0: record 5
  // gets 5, record 65536 gets 1.
  const uint16_t sequence = static_cast<uint16_t>(n);
  le::put16(h + kRecSequence, sequence ? sequence : 1);
  le::put16(h + kRecFlags, kRecFlagInUse);
  // The first attribute starts on a multiple of 8 behind the update sequence array. Two sectors
  // per record give 6 + 49 = 55, cut to 48; eight give 18 + 49 = 67, cut to 64.
  const uint32_t first = (2 * (processor->recordSectors + 1) + 49) & ~7u;
  le::put16(h + kRecAttrOffset, static_cast<uint16_t>(first));
  // The end marker takes 8 bytes: its type and four zero bytes.
  le::put32(h + kRecBytesInUse, first + 8);
  le::put32(h + kRecBytesAllocated, static_cast<uint32_t>(buffer.size()));
  le::put16(h + kRecNextAttrId, 1);
  le::put32(h + first, kAttrEnd);
  number = n;
  valid = true;
}

void NTFSProcessor::FileRecord::ResizeAttr(uint8_t* attribute, uint32_t newLength) {
  uint8_t* h = Header();
  newLength = (newLength + 7) & ~7u;
  // The end marker has no length field. Counting it as 0 opens the new space in front of it, and
  // the caller then fills in the type.
  const uint32_t oldLength = AttrType(attribute) == kAttrEnd ? 0 : AttrLength(attribute);
  if (newLength == oldLength) return;
  const uint32_t inUse = le::get32(h + kRecBytesInUse);
  const uint32_t allocated = le::get32(h + kRecBytesAllocated);
  const int64_t grown = static_cast<int64_t>(inUse) + newLength - oldLength;
  // Tested before anything moves, so an overflow leaves the record as it was. Growing an attribute
  // from 72 to 100 bytes rounds up to 104, so a record with 400 bytes in use needs 432.
  if (grown > allocated) FailFullCopying(kRecordOverflowed);
  const uint32_t at = static_cast<uint32_t>(attribute - h);
  const uint32_t tail = inUse - (at + oldLength);
  std::memmove(h + at + newLength, h + at + oldLength, tail);
  if (newLength > oldLength) std::memset(h + at + oldLength, 0, newLength - oldLength);
  // After a removal the next attribute stands here already, and its length must not be
  // overwritten.
  if (newLength != 0) le::put32(attribute + kAttrLength, newLength);
  le::put32(h + kRecBytesInUse, static_cast<uint32_t>(grown));
}

void NTFSProcessor::FileRecord::Save(uint8_t* image) {
  if (!valid) FailInternal(kSaveInvalidRecord);
  uint8_t* h = buffer.data();
  const uint32_t inUse = le::get32(h + kRecBytesInUse);
  std::fill(buffer.begin() + std::min<size_t>(inUse, buffer.size()), buffer.end(), 0);
  // Cleared before the fixups alter the buffer and before the write, so a failed write does not
  // leave a record that passes as loaded.
  valid = false;
  PrepareFixups(h);
  if (image)
    std::memcpy(image, h, buffer.size());
  else
    processor->AccessFileRecord(true, h, number);
}

}  // namespace volcore
