// ntfs_file.cpp --- attribute lists: loading, checking and resolving entries
#include "ntfs/ntfs_file.h"

#include "ntfs/runlist_reader.h"

namespace volcore {

using namespace ntfs;

// Loads a base record's attribute list, checks it, and then finds attributes that may sit in other
// records. A resident list is used in place inside the base record; a non-resident one is read
// into ownedList_. FindAttr and EnumAttrs walk the checked entries and hand matches to Resolve,
// which loads a foreign record into the single shared extension. A pointer into extension
// therefore lasts only until a later Resolve loads another record. Without a list, both go
// straight to the base record.
NTFSProcessor::File::File(FileRecord* base) : base(base), extension(base->processor) {
  if (!base->InUse() || !base->IsBase()) Fail(ErrFileReference);
  const uint8_t* a = base->FindAttr(kTypeAttributeList, 0);
  if (!a) return;
  NTFSProcessor* p = base->processor;
  if (AttrNonResident(a)) {
    const uint64_t size = le::get64(a + kAttrRealSize);
    if (AttrFlags(a) != 0 || size == 0 || size > 0x80000000ull) Fail(ErrAttributeList);
    // The runs must hold the whole list; checking before the buffer is sized
    // keeps a hostile size from allocating more than the volume could hold.
    uint64_t covered = 0;
    {
      RunlistReader runs(p->blockCount, a);
      uint32_t cluster, length;
      while (runs.Next(cluster, length)) {
        // A hole has no cluster on disk to read the list from.
        if (cluster == kNoCluster) Fail(ErrAttributeList);
        covered += static_cast<uint64_t>(length) * p->ClusterBytes();
      }
    }
    if (covered < size) Fail(ErrAttributeList);
    // Whole sectors are read, so 1000 bytes need a 1024-byte buffer; listLength keeps the exact
    // size.
    ownedList_.resize((size + kSectorBytes - 1) & ~uint64_t{kSectorBytes - 1});
    uint32_t sectorsLeft = static_cast<uint32_t>(ownedList_.size() / kSectorBytes);
    uint8_t* out = ownedList_.data();
    RunlistReader runs(p->blockCount, a);
    uint32_t cluster, length;
    while (sectorsLeft && runs.Next(cluster, length)) {
      const uint64_t runSectors = static_cast<uint64_t>(length) * p->sectorsPerBlock;
      // The last run may reach past the list: with 2 sectors left and an 8-sector run, only 2 are
      // read.
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sectorsLeft, runSectors));
      p->ReadSectors(cluster * p->sectorsPerBlock, n, out);
      out += n * kSectorBytes;
      sectorsLeft -= n;
    }
    list = ownedList_.data();
    listLength = static_cast<uint32_t>(size);
    ownsList = true;
  } else {
    list = Value(a);
    // An empty resident value leaves listLength at 0, so HasList() then answers false.
    listLength = ValueLength(a);
  }
  uint32_t pos = 0;
  uint32_t previousType = 0;
  while (listLength - pos > 25) {
    const uint8_t* e = list + pos;
    const uint32_t length = le::get16(e + kListLength);
    const uint32_t type = le::get32(e + kListType);
    const uint64_t ref = le::get64(e + kListReference);
    // The lookups stop at the first larger type, so types may not decrease, and Resolve keeps only
    // 32 bits of the record number.
    if (length > listLength - pos || length < kListMinLength + 2u * e[kListNameLength] ||
        type < previousType || (RefRecord(ref) >> 32) != 0)
      Fail(ErrAttributeList);
    if (RefRecord(ref) == base->number) base->CheckFileRef(ref);
    previousType = type;
    pos += length;
  }
  // A tail of 1 to 25 bytes ends the loop and is rejected here.
  if (pos != listLength) Fail(ErrAttributeList);
}

uint8_t* NTFSProcessor::File::Resolve(const uint8_t* entry, FileRecord** holder) {
  const uint32_t record = static_cast<uint32_t>(RefRecord(le::get64(entry + kListReference)));
  FileRecord* r = base;
  if (record != base->number) {
    extension.Read(record);
    r = &extension;
  }
  if (holder) *holder = r;
  return r->FindListedAttr(entry);
}

uint8_t* NTFSProcessor::File::FindAttr(uint32_t type, uint32_t vcn, FileRecord** holder) {
  // The list attribute itself is sought in the base record, never through its own entries.
  if (!HasList() || type == kTypeAttributeList) {
    if (holder) *holder = base;
    return base->FindAttr(type, vcn);
  }
  for (uint32_t pos = 0; listLength - pos > 25; pos += le::get16(list + pos + kListLength)) {
    const uint8_t* e = list + pos;
    const uint32_t t = le::get32(e + kListType);
    if (t < type) continue;
    if (t > type) break;
    if (e[kListNameLength] == 0 && static_cast<uint32_t>(le::get64(e + kListStartVcn)) == vcn)
      return Resolve(e, holder);
  }
  return nullptr;
}

void NTFSProcessor::File::EnumAttrs(uint32_t type, NtfsAttrCallback callback, void* user) {
  if (!HasList() || type == kTypeAttributeList) {
    base->EnumAttrs(type, callback, user);
    return;
  }
  for (uint32_t pos = 0; listLength - pos > 25; pos += le::get16(list + pos + kListLength)) {
    const uint8_t* e = list + pos;
    const uint32_t t = le::get32(e + kListType);
    if (t < type) continue;
    if (t > type) break;
    // The callback must finish with its pointer before returning, as the next entry may reload
    // extension.
    if (!callback(Resolve(e, nullptr), user)) return;
  }
}

}  // namespace volcore
