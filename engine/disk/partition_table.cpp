// partition_table.cpp --- the table walker: read, link, compact and write MBR/EBR chains
//
// Notes:
// - Walk order: each table is visited in two passes, non-extended entries
//   first, then the links, so the partitions of a table come before those of
//   its children.
// - A table is read only once per walk: a link to a sector this walk has
//   already read (a chain pointing back at itself) is not followed, also when
//   the walk marks and links nothing.
// - The saved-type bytes 430-433 are touched only where the private record is
//   written (EBRs, and roots that carry a record), so foreign boot code in a
//   root without our record stays intact.
#include "engine/disk/partition_table.h"

#include <algorithm>
#include <cstring>

#include "engine/device/chs.h"
#include "engine/disk/mbr/default_boot_code.h"
#include "engine/device/overlay.h"
#include "engine/disk/partition_type.h"
#include "library/endian.h"

namespace volcore {

namespace rl = record_layout;
namespace el = entry_layout;

namespace {

uint8_t byteSum(const uint8_t* p, int n) {
  uint8_t s = 0;
  for (int i = 0; i < n; ++i) s = static_cast<uint8_t>(s + p[i]);
  return s;
}

bool hasSignature(const uint8_t* sector) {
  return sector[rl::kSignature] == 0x55 && sector[rl::kSignature + 1] == 0xAA;
}

// Absolute start of a non-extended entry of `table`, in 64 bits: the sum of
// two 32-bit fields from disk.
uint64_t entryAbsStart(table_holder* table, const SlotEntry& e) {
  if (e.holder) return e.holder->startSector;
  return uint64_t{e.relStart()} + (table->isRoot() ? 0 : table->startSector);
}

void fillEntries(table_holder* t, const uint8_t* sector, const PrivateRecord& rec) {
  for (int i = 0; i < 4; ++i) {
    SlotEntry& e = t->slots[i];
    e.clear();
    std::memcpy(e.bytes, sector + el::kTableOffset + el::kSize * i, el::kSize);
    const uint8_t onDisk = e.type();
    const uint8_t saved = rec.savedTypes[i];
    if (saved) {
      if (onDisk == kNoFsPartitionType) {
        e.kind = kSlotHidden;
        e.setType(saved);
      } else if (onDisk == 0 && e.relStart() != 0 && e.count() != 0) {
        e.kind = kSlotEmptied;
        e.setType(saved);
      }
    } else if ((onDisk & 0x10) && isFatOrNtfsType(onDisk & 0xEF)) {
      e.kind = kSlotHidden;
      e.setType(onDisk & 0xEF);
    }
  }
}

void readTable(PartitionWalker& w, table_holder* t) {
  uint8_t* buf = sharedSectorBuffer();
  if (!w.disk->Transfer(kTransferRead, t->startSector, buf, 1, transferScratch())) {
    t->flags |= kHolderReadFailed;
    w.error = true;
    return;
  }
  if (!hasSignature(buf)) {
    t->flags |= kHolderNoSignature;
    if (t->isRoot()) {
      w.disk->setHasBootRecord(false);
      if (uint8_t* br = w.disk->bootRecord()) std::memset(br, 0, 8);
    }
    return;
  }
  const PrivateRecord rec = parsePrivateRecord(buf, *w.disk);
  if (t->isRoot()) {
    w.disk->setHasBootRecord(rec.form != 0);
    if (uint8_t* br = w.disk->bootRecord()) {
      std::memset(br, 0, 8);
      if (rec.form != 0 && rec.location.drive >= 0x80) {
        le::put32(br, rec.location.sector);
        br[4] = rec.location.drive;
        br[5] = rec.location.extra[0];
        br[6] = rec.location.extra[1];
      }
    }
  }
  fillEntries(t, buf, rec);
}

// Removes an engine-made EBR that holds no partition, moving its link (if
// any) up into the parent's slot. Answers true when it removed the table.
bool removeIfEmpty(PartitionWalker& w, table_holder* t) {
  int links = 0, link = -1;
  for (int i = 0; i < 4; ++i) {
    const SlotEntry& e = t->slots[i];
    if (!e.used()) continue;
    if (!isExtendedType(e.type())) return false;
    ++links;
    link = i;
  }
  if (links > 1) return false;
  table_holder* parent = w.parent;
  SlotEntry& slot = parent->slots[w.index];
  if (link >= 0) {
    slot = t->slots[link];
    t->slots[link].holder = nullptr;
    if (slot.holder) {
      slot.holder->parentTable = parent;
      slot.holder->slotIndex = w.index;
    }
    const uint64_t start = uint64_t{w.extBase} + slot.relStart();
    w.start = static_cast<uint32_t>(start);
    if (parent->isRoot()) w.extBaseWrite = w.start;
    // A link past the describable sectors is kept on disk but not followed.
    w.curType = start < kMbrSectorLimit ? slot.type() : 0;
  } else {
    slot.clear();
    w.curType = 0;
  }
  parent->dirty = true;
  delete t;
  return true;
}

void linkHolder(PartitionWalker& w, holder* h) {
  bool link = (w.flags & kWalkLinkAll) || (!(w.flags & kWalkNoMarks) && h->hideMark == 0);
  if (w.flags & kWalkNoMarks) link = false;
  if (link && !listContains(w.disk->holders, h)) listInsertSorted(w.disk->holders, h);
}

// Writes a dirty table back (write mode).
void writeTable(PartitionWalker& w, table_holder* t) {
  stddisk* disk = w.disk;
  uint8_t* buf = sharedSectorBuffer();
  if (!disk->Transfer(kTransferRead, t->startSector, buf, 1, transferScratch())) {
    t->flags |= kHolderReadFailed;
    w.error = true;
    return;
  }
  if (!hasSignature(buf)) {
    std::memset(buf, 0, disk->sectorSize);
    if (t->isRoot()) std::memcpy(buf, kDefaultBootCode, rl::kBootCodeSize);
    buf[rl::kSignature] = 0x55;
    buf[rl::kSignature + 1] = 0xAA;
  }
  // Boot indicators: leave them when a partition is already active.
  bool anyActive = false;
  for (const SlotEntry& e : t->slots)
    if (e.used() && !isExtendedType(e.type()) && e.active()) anyActive = true;
  if (!anyActive) {
    int chosen = -1;
    if (t->isRoot()) {
      for (int i = 0; i < 4 && chosen < 0; ++i)
        if (isFatType(t->slots[i].type())) chosen = i;
      for (int i = 0; i < 4 && chosen < 0; ++i)
        if (t->slots[i].used() && !isExtendedType(t->slots[i].type())) chosen = i;
      for (int i = 0; i < 4 && chosen < 0; ++i)
        if (t->slots[i].used()) chosen = i;
      if (chosen < 0) chosen = 0;
    }
    for (int i = 0; i < 4; ++i) t->slots[i].bytes[el::kBoot] = i == chosen ? 0x80 : 0;
  }
  const bool withRecord = !t->isRoot() || disk->hasBootRecord();
  uint8_t saved[4] = {};
  for (int i = 0; i < 4; ++i) {
    const SlotEntry& e = t->slots[i];
    uint8_t* out = buf + el::kTableOffset + el::kSize * i;
    std::memcpy(out, e.bytes, el::kSize);
    if (e.kind == kSlotHidden && isFatOrNtfsType(e.type())) {
      out[el::kType] = e.type() | 0x10;
    } else if (e.kind != kSlotOrdinary && withRecord) {
      saved[i] = e.type();
      if (e.type() != 0) out[el::kType] = e.kind == kSlotEmptied ? 0 : kNoFsPartitionType;
    }
  }
  if (withRecord) {
    BootRecordBytes loc;
    const uint8_t* br = disk->bootRecord();
    if (t->isRoot() && br) {
      loc.sector = le::get32(br);
      loc.drive = br[4];
      loc.extra[0] = br[5];
      loc.extra[1] = br[6];
    }
    writePrivateRecord(buf, &loc, saved);
  }
  if (!disk->Transfer(kTransferWrite, t->startSector, buf, 1, transferScratch())) {
    t->flags |= kHolderWriteFailed;
    t->writeError = &writeFailure();
    w.error = true;
  } else {
    t->flags &= static_cast<uint8_t>(~kHolderNoSignature);
  }
  t->dirty = false;
}

// Brings the parent's link entry up to date for the finished table `t`.
void updateLink(PartitionWalker& w, table_holder* t, table_holder* parent) {
  SlotEntry& e = parent->slots[t->slotIndex];
  SlotEntry before = e;
  const uint32_t start = t->startSector;
  e.setRelStart(parent->isRoot() ? start : start - w.extBaseWrite);
  uint64_t end = 0;
  bool haveEnd = false;
  if (parent->isRoot()) {
    end = w.maxLogicalEnd;
    haveEnd = w.maxLogicalEnd != 0;
  } else {
    for (const SlotEntry& s : t->slots) {
      if (!s.used() || isExtendedType(s.type())) continue;
      const uint64_t last = entryAbsStart(t, s) + s.count() - 1;
      if (!haveEnd || last > end) end = last;
      haveEnd = true;
    }
  }
  updateEntryChs(e.bytes, start, *w.disk);
  // A link whose table holds no partition keeps its size: a count computed
  // from a missing end would wrap around. So does a link whose partitions
  // end past the describable sectors: the table cannot say where they end.
  if (haveEnd && end >= start && end < kMbrSectorLimit) {
    updateEntryChs(e.bytes + 4, static_cast<uint32_t>(end), *w.disk);
    e.setCount(static_cast<uint32_t>(end - start + 1));
  }
  if (std::memcmp(before.bytes, e.bytes, el::kSize) != 0) parent->dirty = true;
}

// Sets start and size for the entry at (parent, index).
void enterEntry(PartitionWalker& w) {
  table_holder* t = w.parent;
  SlotEntry& e = t->slots[w.index];
  w.curType = e.type();
  // Starts are sums of 32-bit fields: in 64 bits, so that a chain reaching
  // past 2^32 sectors is seen as such and never read or linked wrapped round.
  uint64_t start;
  if (isExtendedType(e.type())) {
    if (t->isRoot()) {
      start = e.relStart();
      w.extBase = w.extBaseWrite = e.relStart();
      w.maxLogicalEnd = 0;
    } else {
      start = uint64_t{e.relStart()} + w.extBase;
    }
    w.size = 1;
  } else {
    start = entryAbsStart(t, e);
    w.size = e.count();
  }
  if (e.holder) start = e.holder->startSector;
  if (start >= kMbrSectorLimit) {
    // Nothing there can be addressed: the entry stays in its table as it is,
    // and the walk passes over it like an empty one.
    w.start = 0;
    w.size = 0;
    w.curType = 0;
    return;
  }
  w.start = static_cast<uint32_t>(start);
  if (!isExtendedType(e.type()) && w.size != 0)
    w.maxLogicalEnd = std::max(w.maxLogicalEnd, start + w.size - 1);
}

void descend(PartitionWalker& w, table_holder* t) {
  w.frames.push_back({w.parent, w.index, w.countA, w.countB, w.countC});
  if (w.parent) {
    const SlotEntry& link = w.parent->slots[w.index];
    if (link.kind != kSlotOrdinary) {
      ++w.countA;
      ++w.countB;
      ++w.countC;
    } else {
      bool earlier5 = false, earlierExt = false;
      for (int i = 0; i < w.index; ++i) {
        const SlotEntry& s = w.parent->slots[i];
        if (s.kind != kSlotOrdinary) continue;
        earlier5 |= s.type() == 0x05;
        earlierExt |= isExtendedType(s.type());
      }
      if (earlier5 || link.type() == 0x0F) ++w.countA;
      if (earlierExt) ++w.countB;
      if (link.type() == 0x0F) ++w.countC;
    }
  }
  w.descended = true;
  w.parent = t;
  w.index = 0;
  w.pass = 0;
}

}  // namespace

PrivateRecord parsePrivateRecord(const uint8_t* s, const stddisk& disk) {
  PrivateRecord r;
  if (le::get16(s + rl::kLength) == 14 && byteSum(s + rl::kBootSector, 14) == 0) {
    r.form = 'A';
    std::memcpy(r.savedTypes, s + rl::kSavedTypes, 4);
    r.location.sector = le::get32(s + rl::kBootSector);
    r.location.drive = s[rl::kDrive];
    r.location.extra[0] = s[rl::kExtra];
    r.location.extra[1] = s[rl::kExtra + 1];
  } else if (le::get16(s + rl::kLength) == 16 && byteSum(s + rl::kFormBStart, 16) == 0) {
    r.form = 'B';
    std::memcpy(r.savedTypes, s + rl::kFormBStart, 4);
    r.location.drive = s[428];
    r.location.sector = le::get32(s + 429);
  } else if (le::get16(s + 428) == 0x5678 && s[430] >= 0x80) {
    r.form = 'C';
    r.location.drive = s[430];
    const ChsAddress a = unpackChs(s + 430, disk.maxHead >= 64);
    const ChsAddress g = diskGeometry(disk);
    r.location.sector = g.sector && chsWithin(a, g) ? ChsToLba(a, g) : 0;
  }
  return r;
}

void writePrivateRecord(uint8_t* s, const BootRecordBytes* loc, const uint8_t savedTypes[4]) {
  std::memset(s + rl::kBootSector, 0, rl::kEnd - rl::kBootSector);
  if (loc) {
    le::put32(s + rl::kBootSector, loc->sector);
    s[rl::kDrive] = loc->drive;
    s[rl::kExtra] = loc->extra[0];
    s[rl::kExtra + 1] = loc->extra[1];
  }
  std::memcpy(s + rl::kSavedTypes, savedTypes, 4);
  le::put16(s + rl::kLength, 14);
  s[rl::kCheck] = static_cast<uint8_t>(-byteSum(s + rl::kBootSector, 14));
}

holder* PartitionWalker::current() const {
  if (!parent) return rootSlot ? *rootSlot : nullptr;
  return parent->slots[index].holder;
}

SlotEntry* PartitionWalker::currentEntry() const { return parent ? &parent->slots[index] : nullptr; }

void walkerInit(PartitionWalker& w, stddisk* disk, uint8_t flags, holder** rootSlot) {
  w = PartitionWalker{};
  w.disk = disk;
  w.flags = flags;
  w.rootSlot = rootSlot ? rootSlot : (disk ? disk->rootTableSlot() : nullptr);
}

bool walkerStep(PartitionWalker& w) {
  if (!w.rootSlot) return true;
  for (;;) {
    if (w.curType == 0) return false;
    holder* h = w.current();
    bool isNew = false;
    if (!h) {
      if (isExtendedType(w.curType)) {
        h = new table_holder(w.disk, w.start, w.parent ? w.index : kNoSlot, w.parent);
        isNew = true;
      } else {
        const uint32_t id = (w.flags & kWalkNoIds) ? 0 : newReadPartitionId();
        h = new partition_holder(w.disk, w.start, w.size, w.index, w.parent, id);
      }
      if (w.parent) w.parent->slots[w.index].holder = h;
      else *w.rootSlot = h;
    }
    h->flags &= static_cast<uint8_t>(~kHolderOverlaps);
    bool read = isNew;
    for (holder* x = w.disk->holders.first; x; x = x->next) {
      if (x == h || !rangesOverlap(x->startSector, x->sectorCount, w.start, w.size)) continue;
      if (!(w.flags & kWalkNoMarks)) {
        x->flags |= kHolderOverlaps;
        h->flags |= kHolderOverlaps;
      }
      if (x->isTable()) read = false;
    }
    if (isNew && w.tablesRead.count(w.start)) read = false;
    if (isNew && w.start == 0 && probeOverlay(w.disk)) read = false;
    table_holder* t = asTable(h);
    if (read && t) {
      w.tablesRead.insert(w.start);
      readTable(w, t);
    }
    if ((w.flags & kWalkRemoveEmpty) && t && t->removable && t->parentTable && removeIfEmpty(w, t))
      continue;  // the same parent slot again, now holding the moved link
    linkHolder(w, h);
    return false;
  }
}

bool walkerNext(PartitionWalker& w, WalkerCallback callback, void* userData) {
  if (!w.rootSlot) return false;
  holder* h = w.current();
  table_holder* t = (w.curType != 0 && isExtendedType(w.curType)) || !w.parent ? asTable(h) : nullptr;
  if (t && !(w.parent == nullptr && !w.frames.empty())) {
    descend(w, t);
  } else {
    ++w.index;
  }
  for (;;) {
    if (w.index >= 4) {
      if (w.pass == 0) {
        w.pass = 1;
        w.index = 0;
        continue;
      }
      table_holder* done = w.parent;
      if ((w.flags & kWalkWrite) && done->dirty) writeTable(w, done);
      if (callback) callback(w, userData);
      const PartitionWalker::Frame f = w.frames.back();
      w.frames.pop_back();
      w.countA = f.countA;
      w.countB = f.countB;
      w.countC = f.countC;
      if (!f.parent) {
        w.parent = nullptr;
        w.curType = 0;
        return false;
      }
      updateLink(w, done, f.parent);
      w.parent = f.parent;
      w.index = static_cast<uint8_t>(f.index + 1);
      w.pass = 1;
      continue;
    }
    const SlotEntry& e = w.parent->slots[w.index];
    if (!e.used() || (w.pass == 0) == isExtendedType(e.type())) {
      ++w.index;
      continue;
    }
    enterEntry(w);
    return true;
  }
}

bool rangesOverlap(int64_t start1, int64_t size1, int64_t start2, int64_t size2) {
  const int64_t end1 = start1 + size1 - 1, end2 = start2 + size2 - 1;
  if (end1 < 0 || end2 < 0) return false;
  return start1 <= end2 && start2 <= end1;
}

bool holderOverlaps(holder* h, stddisk* disk, uint32_t start, uint32_t size) {
  return h && disk && h->disk && h->disk->diskNumber == disk->diskNumber &&
         rangesOverlap(h->startSector, h->sectorCount, start, size);
}

}  // namespace volcore
