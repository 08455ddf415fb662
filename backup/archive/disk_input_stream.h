// disk_input_stream.h --- a disk item's data stream: the stored sectors by number
#pragma once

#include <cstdint>
#include <vector>

#include "backup/archive/archive_records.h"
#include "backup/archive/chunk_table.h"
#include "backup/archive/deflater.h"
#include "engine/base/device.h"
#include "host/file_interfaces.h"

namespace volcore {

// Reads through the archive reader (not owned). Only stored sectors can be
// read: a run that touches a sector the item does not hold answers false.
class DiskInputStream : public simpledisk {
 public:
  DiskInputStream(ri_file& archive, uint64_t trailerPosition, uint32_t trailerLength,
                  const DiskRecord& disk);
  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                uint32_t& done) override;

  const std::vector<ChunkEntry>& chunks() const { return table_; }
  // Loads chunk i; answers its record count. Throws on damage.
  uint32_t LoadChunk(uint32_t i);
  // Record r of the loaded chunk: u32 sector number, then the sector.
  const uint8_t* Record(uint32_t r) const { return records_.data() + size_t{r} * (sectorSize + 4); }

 private:
  ri_file& archive_;
  uint32_t R_ = 0;
  std::vector<ChunkEntry> table_;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> records_;
  Inflater inflater_;
  int64_t held_ = -1;
  uint32_t heldCount_ = 0;
};

}  // namespace volcore
