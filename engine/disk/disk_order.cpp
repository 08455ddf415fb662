// disk_order.cpp --- BIOS order and the order of the disks the BIOS does not reach
#include "engine/disk/disk_order.h"

#include <algorithm>
#include <tuple>

#include "engine/disk/computer.h"

namespace volcore {

namespace {

// Builds the sequences in which a computer's opened disks are visited. biosOrder and otherDisks
// each pick disks by whether their BIOS drive is known, and the last two functions join such
// lists, with separate rules for Windows 9x. The helper here ranks address kinds for sorting;
// kinds 1 and 3 trade places on Windows 9x.
uint32_t kindOrder(uint8_t kind, bool win9x) {
  switch (kind) {
    case 1: return win9x ? 1 : 0;
    case 3: return win9x ? 0 : 1;
    case 4: return 2;
    case 7: return 3;
    default: return 4;
  }
}

}  // namespace

std::vector<stddisk*> biosOrder(da_computer* c) {
  std::vector<stddisk*> out;
  if (!c) return out;
  for (stddisk* d = c->disks.first; d; d = d->next) {
    // Passed over before the BIOS test, so an unopened disk does not end the Windows 9x walk.
    if (!d->opened) continue;
    if (c->win9x) {
      if (!d->biosDriveKnown) break;
      out.push_back(d);
      continue;
    }
    if (!d->biosDriveKnown) continue;
    // Insertion by drive number: 0x81 then 0x80 comes out as 0x80, 0x81. Equal numbers keep model
    // order, because the search steps past them.
    auto at = out.begin();
    while (at != out.end() && (*at)->biosDrive <= d->biosDrive) ++at;
    out.insert(at, d);
  }
  return out;
}

std::vector<stddisk*> otherDisks(da_computer* c, bool sorted) {
  std::vector<stddisk*> out;
  if (!c) return out;
  for (stddisk* d = c->disks.first; d; d = d->next)
    if (d->opened && !d->biosDriveKnown) out.push_back(d);
  if (sorted) {
    auto key = [c](stddisk* d) {
      // Tuples compare from left to right, so address2 outranks address1 within one kind.
      return std::make_tuple(kindOrder(d->addressKind, c->win9x), d->address2, d->address1, d->address3);
    };
    std::stable_sort(out.begin(), out.end(), [&](stddisk* a, stddisk* b) { return key(a) < key(b); });
  }
  return out;
}

std::vector<stddisk*> withOtherDisks(da_computer* c) {
  std::vector<stddisk*> out = biosOrder(c);
  // The computer may be null here; both helpers then return empty lists.
  for (stddisk* d : otherDisks(c, c && c->win9x)) out.push_back(d);
  return out;
}

std::vector<stddisk*> otherDisksAlone(da_computer* c) {
  std::vector<stddisk*> out;
  if (!c) return out;
  if (c->win9x) {
    for (stddisk* d = c->disks.first; d; d = d->next)
      if (d->opened) out.push_back(d);
    return out;
  }
  out = biosOrder(c);
  for (stddisk* d : otherDisks(c, true)) out.push_back(d);
  return out;
}

}  // namespace volcore
