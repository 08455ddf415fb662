// record_tables.cpp --- partition, restore-option and disk records to record ids and back
#include <cstring>

#include "backup/archive/archive_records.h"
#include "backup/archive/backup_errors.h"
#include "backup/archive/transpose.h"
#include "library/endian.h"

namespace volcore {

namespace {

// Kind ids; note kind 2 (ext3) is id 12 and kind 3 (ext2) id 11.
constexpr uint32_t kKindIds[8] = {9, 10, 12, 11, 13, 14, 15, 16};

// A zero byte leaves no record, because Add drops all-zero values unless forced; GetByte turns the
// absence back into 0.
void AddByte(StoreBuilder& s, uint32_t id, uint8_t v) { s.Add(id, &v, 1); }
// The presence of the id is the whole value, so the empty record has to be forced.
void AddFlag(StoreBuilder& s, uint32_t id) { s.Add(id, nullptr, 0, true); }

// Relies on Get to zero-fill what trimming removed: 512 is stored as the two bytes 00 02 and comes
// back as 512, and an absent record reads as 0. A value longer than the field throws.
uint32_t GetU32(StoreReader& s, uint32_t id) {
  uint8_t f[4];
  s.Get(id, f, sizeof f);
  return le::get32(f);
}
uint64_t GetU64(StoreReader& s, uint32_t id) {
  uint8_t f[8];
  s.Get(id, f, sizeof f);
  return le::get64(f);
}
uint8_t GetByte(StoreReader& s, uint32_t id) {
  uint8_t v;
  s.Get(id, &v, 1);
  return v;
}

// The twelve u32 stored under ids 37..48, at offsets 176..220.
uint32_t* CounterField(PartitionInformation& r, int i) {
  // i must be 0..11. Cases 5 to 10 fall to the default and reach module196[0..5], so id 42 is
  // module196[0]. Writer and reader share this mapping, which keeps ids and fields paired.
  switch (i) {
    case 0: return &r.badBlocks;
    case 1: return &r.module180;
    case 2: return &r.fileCount;
    case 3: return &r.directoryCount;
    case 4: return &r.module192;
    case 11: return &r.module220;
    default: return &r.module196[i - 5];
  }
}

// u32 module fields stored under ids 22, 27, 29..33.
struct ModuleId {
  uint32_t id;
  uint32_t PartitionInformation::*field;
};
// Drives both the writer and the reader; changing an id here would make existing archives read
// wrongly or be refused.
constexpr ModuleId kModuleIds[] = {
    {22, &PartitionInformation::module48}, {27, &PartitionInformation::module56},
    {29, &PartitionInformation::module64}, {30, &PartitionInformation::module68},
    {31, &PartitionInformation::module72}, {32, &PartitionInformation::module76},
    {33, &PartitionInformation::module80},
};

}  // namespace

// The order of the calls is free, since Pack sorts by id, but each id may occur only once. The
// kind is tested first because it indexes kKindIds.
void WritePartitionRecord(const PartitionInformation& r, StoreBuilder& s) {
  if (r.kind > 7) throw Error(ErrUnknownFsType);
  AddFlag(s, kKindIds[r.kind]);
  s.AddU32(2, r.sectorSize);
  s.AddU32(17, r.startSector);
  s.AddU32(18, r.sectorCount);
  s.AddU32(19, r.fsSectors);
  s.AddU32(3, r.sectorsPerBlock);
  s.AddU32(20, r.blockCount);
  s.AddU32(21, r.freeBlocks);
  for (const ModuleId& m : kModuleIds) s.AddU32(m.id, r.*m.field);
  AddByte(s, 28, r.module60);
  s.Add(34, r.label, sizeof r.label);
  s.Add(35, r.volumeId, sizeof r.volumeId);
  s.AddU64(36, r.dataBytes);
  // CounterField takes a non-const record so that the reader can assign through it; here the
  // fields are only read.
  PartitionInformation& w = const_cast<PartitionInformation&>(r);
  for (int i = 0; i < 12; ++i) s.AddU32(37 + i, *CounterField(w, i));
  AddByte(s, 5, static_cast<uint8_t>(r.module260));
  // The flag is inverted: id 8 means not checked, and its absence means checked.
  if (!r.checked) AddFlag(s, 8);
  // Flag bits 0..3 become ids 23..26, so flags of 5 store ids 23 and 25. Higher bits are not kept.
  for (int bit = 0; bit < 4; ++bit)
    if (r.flags & (1u << bit)) AddFlag(s, 23 + bit);
  // The address is stored relative to the partition start, and only when it lies inside the
  // partition; the 64-bit sum cannot wrap. Start 2048 and address 2054 store 6. The record is
  // forced because an offset of 0 differs from no address at all.
  if (r.startSector <= r.bootSectorAddress &&
      uint64_t{r.bootSectorAddress} < uint64_t{r.startSector} + r.sectorCount)
    s.AddU32(91, r.bootSectorAddress - r.startSector, true);
  switch (r.kind) {
    case kFsExt3:
    case kFsExt2:
      s.AddU32(49, r.module224[0]);
      s.AddU32(51, r.module224[1]);
      if (r.module224[2] & 0xFF) AddFlag(s, 50);
      break;
    case kFsNtfs:
      s.AddU32(52, r.module224[0]);
      if (r.module224[1] & 0xFF) AddFlag(s, 53);
      break;
    case kFsFat16:
    case kFsFat32: {
      uint8_t planes[32];
      for (int i = 0; i < 8; ++i) le::put32(planes + 4 * i, r.module224[i]);
      // The reader undoes this with the dimensions swapped, 8 by 4, so the two calls must change
      // together. Add then trims the zero bytes that end up last.
      TransposeBytes(planes, 4, 8);
      s.Add(54, planes, sizeof planes);
      AddByte(s, 55, r.module256);
      break;
    }
    default:
      break;
  }
}

// Only the ids of the kind found are looked up further down, so a second kind id, or fields of
// another kind, stay unused and fail the caller's CheckAllUsed.
void ReadPartitionRecord(PartitionInformation& r, StoreReader& s) {
  InitPartitionInfo(r);
  // Probe order 9, 10, 11, 12, ...: the first present id gives the kind.
  static constexpr struct {
    uint32_t id;
    uint8_t kind;
  } kProbe[] = {{9, 0}, {10, 1}, {11, 3}, {12, 2}, {13, 4}, {14, 5}, {15, 6}, {16, 7}};
  bool found = false;
  for (const auto& p : kProbe) {
    if (s.Find(p.id)) {
      r.kind = p.kind;
      found = true;
      break;
    }
  }
  if (!found) throw Error(ErrImageVersion);
  r.sectorSize = GetU32(s, 2);
  r.startSector = GetU32(s, 17);
  r.sectorCount = GetU32(s, 18);
  r.fsSectors = GetU32(s, 19);
  r.sectorsPerBlock = GetU32(s, 3);
  r.blockCount = GetU32(s, 20);
  r.freeBlocks = GetU32(s, 21);
  for (const ModuleId& m : kModuleIds) r.*m.field = GetU32(s, m.id);
  r.module60 = GetByte(s, 28);
  s.Get(34, r.label, sizeof r.label);
  s.Get(35, r.volumeId, sizeof r.volumeId);
  r.dataBytes = GetU64(s, 36);
  for (int i = 0; i < 12; ++i) *CounterField(r, i) = GetU32(s, 37 + i);
  r.module260 = GetByte(s, 5);
  r.checked = s.Find(8) ? 0 : 1;
  for (int bit = 0; bit < 4; ++bit)
    if (s.Find(23 + bit)) r.flags |= 1u << bit;
  uint8_t boot[4];
  // Needs startSector, read above: a stored 6 with start 2048 gives 2054. Without the record the
  // field keeps what InitPartitionInfo set.
  if (s.Get(91, boot, sizeof boot)) r.bootSectorAddress = le::get32(boot) + r.startSector;
  switch (r.kind) {
    case kFsNtfs:
      r.module224[0] = GetU32(s, 52);
      // Only zero or not zero was stored, so any set low byte comes back as 1.
      if (s.Find(53)) r.module224[1] = 1;
      break;
    case kFsFat16:
    case kFsFat32: {
      uint8_t planes[32];
      s.Get(54, planes, sizeof planes);
      TransposeBytes(planes, 8, 4);
      for (int i = 0; i < 8; ++i) r.module224[i] = le::get32(planes + 4 * i);
      r.module256 = GetByte(s, 55);
      break;
    }
    case kFsExt3:
    case kFsExt2:
      r.module224[0] = GetU32(s, 49);
      r.module224[1] = GetU32(s, 51);
      if (s.Find(50)) r.module224[2] = 1;
      break;
    default:
      break;
  }
}

void WriteRestoreOptions(const RestoreOptions& o, StoreBuilder& s) {
  if (o.sectorMode) AddFlag(s, 90);
  if (o.isPrimary) AddFlag(s, 56);
  if (o.isActive) AddFlag(s, 57);
  switch (o.slotKind) {
    case 0: break;
    case 1: AddFlag(s, 58); break;
    case 2: AddFlag(s, 59); break;
    default: throw Error(ErrUnknownHideMode);
  }
  AddByte(s, 60, o.type);
  // Forced, because a letter value of 0 must stay distinct from kNoLetter, which is expressed by
  // having no record. The numbers below follow the same rule.
  for (int f = 0; f < 8; ++f)
    if (o.letters[f] != kNoLetter) s.Add(61 + f, &o.letters[f], 1, true);
  for (int n = 0; n < 3; ++n)
    if (o.numbers[n] != kNoNumber) s.AddU32(69 + n, o.numbers[n], true);
}

void ReadRestoreOptions(RestoreOptions& o, StoreReader& s) {
  std::memset(&o, 0, sizeof o);
  // The presets carry the meaning of absent records, so they must be in place before the lookups.
  std::memset(o.letters, kNoLetter, sizeof o.letters);
  for (uint32_t& n : o.numbers) n = kNoNumber;
  o.sectorMode = s.Find(90);
  o.isPrimary = s.Find(56);
  o.isActive = s.Find(57);
  if (s.Find(58))
    o.slotKind = 1;
  else if (s.Find(59))
    o.slotKind = 2;
  o.type = GetByte(s, 60);
  // Find comes first because GetByte alone answers 0 both for a stored 0 and for no record.
  for (int f = 0; f < 8; ++f)
    if (s.Find(61 + f)) o.letters[f] = GetByte(s, 61 + f);
  for (int n = 0; n < 3; ++n)
    if (s.Find(69 + n)) o.numbers[n] = GetU32(s, 69 + n);
}

void WriteDiskRecord(const DiskRecord& d, StoreBuilder& s) {
  // Kinds 1..8 take the ids 77..84; a kind of 9 would land on 85, which holds address2.
  if (d.addressKind > 8) throw Error(ErrUnknownInterface);
  s.AddU32(73, d.diskIndex);
  // The sector count is stored 64 bits wide so that a disk of 2^32 sectors
  // (lastSector 0xFFFFFFFF) does not store a count of 0, which no reader
  // accepts; for smaller disks the trimmed bytes are the same as a u32's.
  s.AddU64(18, uint64_t{d.lastSector} + 1);
  AddByte(s, 74, d.sectorsPerTrack);
  AddByte(s, 75, d.maxHead);
  s.AddU32(2, d.sectorSize);
  // Forced, so that a known drive number 0 is not lost as unknown.
  if (d.biosDriveKnown) s.Add(76, &d.biosDrive, 1, true);
  if (d.addressKind) AddFlag(s, 76 + d.addressKind);
  s.AddU32(85, d.address2);
  s.AddU32(86, d.address1);
  s.AddU32(87, d.address3);
  // strnlen allows for a model that fills its array without a terminator, and keeps bytes after a
  // terminator out of the archive.
  s.Add(88, d.model, strnlen(d.model, sizeof d.model));
  s.AddU32(7, d.storedSectors);
}

void ReadDiskRecord(DiskRecord& d, StoreReader& s) {
  std::memset(&d, 0, sizeof d);
  d.diskIndex = GetU32(s, 73);
  uint64_t count = GetU64(s, 18);
  d.sectorsPerTrack = GetByte(s, 74);
  d.maxHead = GetByte(s, 75);
  // The bounds let count - 1 fit into 32 bits, and a track of 0 sectors would divide by zero
  // below.
  if (count == 0 || count > (uint64_t{1} << 32) || d.sectorsPerTrack == 0)
    throw Error(ErrImageVersion);
  d.lastSector = static_cast<uint32_t>(count - 1);
  // Derived, not stored. A count of 20971520 with maxHead 254 and 63 sectors per track gives
  // 20971519 / 255 / 63 = 1305.
  d.lastCylinder = d.lastSector / (d.maxHead + 1u) / d.sectorsPerTrack;
  d.sectorSize = GetU32(s, 2);
  if (s.Find(76)) {
    d.biosDriveKnown = 1;
    d.biosDrive = GetByte(s, 76);
  }
  // The first id present wins; a second one stays unused and is refused by CheckAllUsed.
  for (uint8_t kind = 1; kind <= 8; ++kind) {
    if (s.Find(76 + kind)) {
      d.addressKind = kind;
      break;
    }
  }
  d.address2 = GetU32(s, 85);
  d.address1 = GetU32(s, 86);
  d.address3 = GetU32(s, 87);
  s.Get(88, d.model, sizeof d.model);
  d.storedSectors = GetU32(s, 7);
}

}  // namespace volcore
