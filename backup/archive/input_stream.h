// input_stream.h --- a partition item's data stream read back as a read-only sector device
#pragma once

#include <cstdint>
#include <vector>

#include "backup/archive/chunk_table.h"
#include "backup/archive/deflater.h"
#include "engine/base/device.h"
#include "host/file_interfaces.h"

namespace volcore {

// Reads through the archive reader (not owned; it must outlive the stream).
// Blocks the builder did not store read as zeros, as do sectors beyond the
// last stored chunk. Transfer throws on failure.
class InputStream : public simpledisk {
 public:
  InputStream(ri_file& archive, uint64_t trailerPosition, uint32_t trailerLength,
              uint32_t sectorCount);
  // Op 2 only.
  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                uint32_t& done) override;

  uint32_t blockSectors() const { return B_; }
  uint32_t chunkBlocks() const { return K_; }
  uint32_t blockOffset() const { return A_; }
  uint32_t presentBlocks() const { return present_; }
  const std::vector<ChunkEntry>& chunks() const { return table_; }
  // Loads chunk c into the cache; answers the bitmap followed by the present blocks.
  const uint8_t* LoadChunk(uint32_t c);

  // The two halves of LoadChunk, for callers that expand chunks on other
  // threads. ReadChunk puts stored chunk c (size not 0) into `input`, which
  // holds InputBytes(); ExpandChunk turns it into the bitmap and the present
  // blocks in `out` (ChunkBytes()) with the caller's inflater, and touches
  // nothing else of the stream. Both throw on damage.
  void ReadChunk(uint32_t c, uint8_t* input);
  void ExpandChunk(uint32_t c, const uint8_t* input, uint8_t* out, Inflater& inflater) const;
  size_t InputBytes() const { return input_.size(); }
  size_t ChunkBytes() const { return cache_.size(); }

 protected:
  ri_file& archive_;

 private:
  uint32_t B_ = 0, K_ = 0, A_ = 0, present_ = 0;
  uint32_t bitmapBytes_ = 0;
  std::vector<ChunkEntry> table_;
  std::vector<uint8_t> input_;
  Inflater inflater_;
  std::vector<uint8_t> cache_;
  std::vector<uint32_t> rank_;  // present blocks before block j of the cached chunk
  int64_t cached_ = -1;
};

// Opens at construction every volume that holds a chunk of the item, and
// answers false from Transfer instead of throwing.
class SafeInputStream : public InputStream {
 public:
  SafeInputStream(ri_file& archive, uint64_t trailerPosition, uint32_t trailerLength,
                  uint32_t sectorCount);
  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                uint32_t& done) override;
};

}  // namespace volcore
