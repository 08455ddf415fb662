// disk_order.h --- the orders in which a system gives drive letters to a computer's disks
#pragma once

#include <vector>

namespace volcore {

class da_computer;
class stddisk;

// Opened disks the BIOS reaches: on Windows 9x the disks in model order up to
// the first one without a known BIOS drive; otherwise those with a known BIOS
// drive, by drive number.
std::vector<stddisk*> biosOrder(da_computer* computer);
// Opened disks without a known BIOS drive; with `sorted`, by the order value
// of their address kind, then address2, address1, address3 (stable).
std::vector<stddisk*> otherDisks(da_computer* computer, bool sorted);
// Families 6 and 7: the BIOS order, then the other disks (sorted on Windows 9x,
// in model order on the NT family).
std::vector<stddisk*> withOtherDisks(da_computer* computer);
// Second stage of families 2 and 3, each disk taken alone: on Windows 9x every
// opened disk in model order; otherwise the BIOS order, then the sorted others.
std::vector<stddisk*> otherDisksAlone(da_computer* computer);

}  // namespace volcore
