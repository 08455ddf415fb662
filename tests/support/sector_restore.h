// The restore side of an image, for processor tests that image into a memory
// device: the stored sectors written back at a new place, then the fix-up the
// archive's restore runs on the volume there. Header-only: the programs that
// use it link the engine and the processors, the fixture library does not.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/device/device_memory.h"
#include "generic/iface.h"
#include "generic/partition_info.h"
#include "tests/support/recording_device.h"

namespace stvtest {

// Runs the restore fix-up for `kind` (FinishVolumeRestore) on the volume that
// `record` describes, as it now lies on `target` from sector `start`. Throws
// what the fix-up throws.
inline void finish_restore_at(volcore::simpledisk& target, volcore::PartitionInformation record, uint32_t start,
                              uint8_t kind, bool keepBootSector = false) {
  record.device = &target;
  record.startSector = start;
  volcore::FormatParameters params;
  volcore::InitFormatParams(params);
  params.kind = kind;
  params.keepBootSector = keepBootSector ? 1 : 0;
  volcore::FinishVolumeRestore(record, params);
}

// A sector-wise restore of what an image wrote to `stored`: those sectors on a
// zeroed disk of the same sector size from `start` (the disk ends with the
// volume), then finish_restore_at for `kind`.
inline std::unique_ptr<volcore::MemoryDevice> restore_stored_at(const RecordingDevice& stored,
                                                                const volcore::PartitionInformation& record,
                                                                uint32_t start, uint8_t kind) {
  const uint32_t size = stored.sectorSize;
  const auto sectors = static_cast<uint32_t>(stored.bytes().size() / size);
  auto target = std::make_unique<volcore::MemoryDevice>(start + sectors, size);
  for (uint32_t s : stored.written)
    std::memcpy(target->sector(start + s), stored.bytes().data() + uint64_t{s} * size, size);
  finish_restore_at(*target, record, start, kind);
  return target;
}

}  // namespace stvtest
