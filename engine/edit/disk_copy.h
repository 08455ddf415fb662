// disk_copy.h --- command 28: a whole disk copied onto the current disk, also from an archive
#pragma once

#include <cstdint>

namespace volcore {

// Command 28: the disk with number `sourceDiskNumber` becomes the content of
// the session's current disk. The destination's partitions are removed, the
// source's tree is copied, every partition is copied (from an archive: restored)
// onto its copy with a drive letter, then the sectors outside the partitions
// follow. Works in the session's mode: model, summary or execute (only
// execute mode writes). Status 3 without a current disk, 22 when it is not
// writable, 11 when the source is missing, absent, the destination itself, of
// another sector size, or holds a partition that ends past the destination's
// last sector; 8 when locking or the copy fails (reported through the report
// hook). A cancel is no failure: status 0, lastError "Operation canceled by user".
// After a failure or cancel in execute mode before any partition data was
// written, the destination's former table sectors are written back, so its
// partition table is as it was before; after that it is left cleared, unless
// it held no partition, which gets its former sectors back too.
void copyDisk(uint32_t sourceDiskNumber);

// Fills the disk-copy entry of the command extension table when it is empty.
void registerDiskCopy();

}  // namespace volcore
