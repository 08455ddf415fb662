// chs.cpp --- CHS conversion, packing and the alignment modes
#include "engine/device/chs.h"

#include <algorithm>

#include "engine/base/device.h"

namespace volcore {

// Converts between linear sector numbers and cylinder/head/sector addresses, packs them into table
// entry bytes and moves them to track or cylinder boundaries. A geometry is the address of the
// last sector, so its head field is one less than the head count. updateEntryChs goes through
// LbaToChs, encodeEntryChs and packChs; alignLba converts, calls alignChs and converts back.
// LbaToChs divides by the sectors per track, so zero must be ruled out first, as both of those do.
ChsAddress diskGeometry(const simpledisk& disk) {
  return ChsAddress{disk.sectorsPerTrack, disk.maxHead, disk.lastCylinder};
}

// With 63 sectors and highest head 254 a cylinder has 16065 sectors, so LBA 16128 leaves 63 in
// cylinder 1: head 1, sector 1.
ChsAddress LbaToChs(uint32_t lba, const ChsAddress& g) {
  const uint32_t perCylinder = uint32_t{g.sector} * (uint32_t{g.head} + 1);
  const uint32_t inCylinder = lba % perCylinder;
  return ChsAddress{static_cast<uint8_t>(inCylinder % g.sector + 1),
                    static_cast<uint8_t>(inCylinder / g.sector), lba / perCylinder};
}

// Inverse of LbaToChs: cylinder 1, head 1, sector 1 gives (1 * 255 + 1) * 63 + 1 - 1 = 16128. The
// arithmetic is 32-bit, which is why alignLba does its own in 64 bits.
uint32_t ChsToLba(const ChsAddress& a, const ChsAddress& g) {
  return (a.cylinder * (uint32_t{g.head} + 1) + a.head) * g.sector + a.sector - 1;
}

bool chsWithin(const ChsAddress& a, const ChsAddress& g) {
  return a.head <= g.head && a.sector >= 1 && a.sector <= g.sector && a.cylinder <= g.cylinder;
}

uint32_t maxChsCylinder(const simpledisk* disk) {
  if (!disk) return 0;
  // Heads up to 63 need six bits, which leaves the top two bits of the head byte for cylinder bits
  // 10-11; higher heads need those bits themselves.
  const uint32_t limit = disk->maxHead >= 64 ? 1023 : 4095;
  return std::min(limit, disk->lastCylinder);
}

void packChs(const ChsAddress& a, uint8_t* e) {
  // Cylinder bits 10-11 are ORed into the head byte, so a head of 64 or more is kept intact only
  // with a cylinder up to 1023. Cylinder 1023, head 254, sector 63 packs as FE FF FF.
  e[1] = static_cast<uint8_t>(a.head | ((a.cylinder >> 4) & 0xC0));
  e[2] = static_cast<uint8_t>((a.sector & 0x3F) | ((a.cylinder >> 2) & 0xC0));
  e[3] = static_cast<uint8_t>(a.cylinder);
}

ChsAddress unpackChs(const uint8_t* e, bool wideHeads) {
  ChsAddress a;
  a.cylinder = e[3] + (uint32_t{e[2]} >> 6) * 256;
  a.head = e[1];
  a.sector = e[2] & 0x3F;
  if (!wideHeads) {
    a.cylinder += (uint32_t{e[1]} >> 6) * 1024;
    a.head &= 0x3F;
  }
  return a;
}

bool encodeEntryChs(const ChsAddress& address, const simpledisk& disk, uint8_t* entry) {
  ChsAddress a = address;
  const bool fits = chsWithin(a, diskGeometry(disk)) && a.cylinder <= maxChsCylinder(&disk);
  // Only the cylinder is replaced; head and sector stay as computed. 1023 sets no bits in the head
  // byte, so it suits narrow and wide heads alike.
  if (!fits) a.cylinder = 1023;
  packChs(a, entry);
  return fits;
}

bool updateEntryChs(uint8_t* entry, uint32_t lba, const simpledisk& disk) {
  if (disk.sectorsPerTrack == 0) return false;
  uint8_t copy[4] = {entry[0], 0, 0, 0};
  encodeEntryChs(LbaToChs(lba, diskGeometry(disk)), disk, copy);
  // Comparing before writing lets the caller learn whether the entry really changed.
  if (std::equal(copy, copy + 4, entry)) return false;
  std::copy(copy, copy + 4, entry);
  return true;
}

namespace {

bool onCylinderStart(const ChsAddress& a) { return a.sector == 1 && a.head == 0; }
bool onCylinderEnd(const ChsAddress& a, const ChsAddress& g) {
  return a.sector == g.sector && a.head == g.head;
}

bool nextCylinder(ChsAddress& a, const ChsAddress& g) {
  if (a.cylinder >= g.cylinder) return false;
  a = ChsAddress{1, 0, a.cylinder + 1};
  return true;
}

// Keeps the sector and carries into the next cylinder after the last head; false at the very last
// head of the disk.
bool nextHead(ChsAddress& a, const ChsAddress& g) {  // mode 9
  if (a.head < g.head) {
    ++a.head;
    return true;
  }
  if (a.cylinder >= g.cylinder) return false;
  a.head = 0;
  ++a.cylinder;
  return true;
}

bool nextTrack(ChsAddress& a, const ChsAddress& g) {  // mode 4
  a.sector = 1;
  return nextHead(a, g);
}

}  // namespace

bool alignChs(int mode, ChsAddress& address, const ChsAddress& g) {
  // The steps work on a copy because some change the address before they fail, as nextTrack does
  // with the sector.
  ChsAddress a = address;
  bool ok = true;
  switch (mode) {
    case 0: ok = nextCylinder(a, g); break;
    case 1: a.sector = 1; a.head = 0; break;
    case 2: if (!onCylinderStart(a)) ok = nextCylinder(a, g); break;
    // Rounds down to a cylinder end: an address inside cylinder 5 becomes the last sector of
    // cylinder 4, and one already on an end stays. Cylinder 0 has no earlier end, so it fails.
    case 3:
      if (!onCylinderEnd(a, g)) {
        if (a.cylinder == 0) { ok = false; break; }
        a = ChsAddress{g.sector, g.head, a.cylinder - 1};
      }
      break;
    case 4: ok = nextTrack(a, g); break;
    case 5: if (!onCylinderStart(a)) ok = nextTrack(a, g); break;
    case 6: a.sector = g.sector; a.head = g.head; break;
    case 7: if (a.cylinder == 0) ok = false; else --a.cylinder; break;
    case 8: if (a.cylinder >= g.cylinder) ok = false; else ++a.cylinder; break;
    case 9: ok = nextHead(a, g); break;
    case 10:
      if (a.sector < g.sector) ++a.sector;
      else ok = nextTrack(a, g);
      break;
    // Steps back to a cylinder start: from inside a cylinder to its own start, from a start to the
    // previous one.
    case 11:
      if (onCylinderStart(a)) {
        if (a.cylinder == 0) ok = false;
        else --a.cylinder;
      } else {
        a.sector = 1;
        a.head = 0;
      }
      break;
    default: ok = false;
  }
  if (ok) address = a;
  return ok;
}

bool alignLba(int mode, uint32_t& lba, const ChsAddress& g) {
  if (g.sector == 0) return false;
  ChsAddress a = LbaToChs(lba, g);
  if (!alignChs(mode, a, g)) return false;
  // The geometry of a disk past 2^32 sectors has cylinders that end beyond
  // them; such an end is no sector number and must not wrap into one.
  const uint64_t aligned =
      (uint64_t{a.cylinder} * (uint32_t{g.head} + 1) + a.head) * g.sector + a.sector - 1;
  if (aligned > UINT32_MAX) return false;
  lba = static_cast<uint32_t>(aligned);
  return true;
}

}  // namespace volcore
