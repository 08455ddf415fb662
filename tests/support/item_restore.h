// Restoring one partition item of an archive as it was stored, for tests that
// read an archive back onto a memory disk. Header-only: the programs that use
// it link the archive, the fixture library does not.
#pragma once

#include <cstdint>

#include "backup/archive/reader.h"
#include "generic/partition_info.h"
#include "tests/support/disk_image.h"

namespace stvtest {

// Restores `item` of `reader` as stored into the place `p` of `target`
// (512-byte sectors); answers the reader's error entry, or null.
inline const volcore::ErrorEntry* restore_item_as_stored(volcore::BackupImageReaderImp& reader, uint32_t item,
                                                         volcore::simpledisk& target, const Partition& p) {
  volcore::PartitionInformation d;
  volcore::InitPartitionInfo(d);
  d.device = &target;
  d.sectorSize = 512;
  d.startSector = static_cast<uint32_t>(p.start);
  d.sectorCount = static_cast<uint32_t>(p.size);
  volcore::FormatParameters params;
  volcore::InitFormatParams(params);
  return reader.RestorePartition(item, d, params);
}

}  // namespace stvtest
