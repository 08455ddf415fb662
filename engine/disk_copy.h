// disk_copy.h --- command 28: a whole disk copied onto the current disk, also from an archive
#pragma once

#include <cstdint>

namespace volcore {

// Fills the disk-copy entry of the command extension table when it is empty.
void registerDiskCopy();

}  // namespace volcore
