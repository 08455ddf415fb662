// model_refresh.h --- recomputing a computer's disks after every edit: tree, numbers, free space, letters
#pragma once

#include <cstdint>

namespace volcore {

class da_computer;
class stddisk;

// Walks every opened disk of the computer with walker `flags` (removal only
// for `disk` when one is given; writing only for `disk`), numbers the
// partitions, rebuilds free space and the disk flags, assigns drive letters.
// False for a computer without partition tables.
bool refreshModel(da_computer* computer, uint8_t flags, stddisk* disk);
// refreshModel with the write and remove-empty-EBR (compact) flags.
bool refreshComputer(da_computer* computer, bool write, stddisk* disk, bool compact);

}  // namespace volcore
