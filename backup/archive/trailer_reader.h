// trailer_reader.h --- reading data-stream trailers and positioned reads of the archive
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "backup/archive/chunk_table.h"
#include "backup/archive/deflater.h"
#include "host/file_interfaces.h"

namespace volcore {

// Reads n bytes at logical position `position`. A status of the archive reader
// throws "Not enough memory" (6) or "Read error" (any other, also a short read);
// the status is cleared so that other items stay readable.
void ReadArchiveAt(ri_file& archive, uint64_t position, void* buffer, size_t n);
// The same into a new buffer that grows with what is read: a length taken
// from the archive sizes no buffer beyond the bytes that are really there.
std::vector<uint8_t> ReadArchiveBytes(ri_file& archive, uint64_t position, size_t n);

// The trailer's record store bytes: u8 L at `position`, then L bytes. L = 0 or
// L + 1 >= length is "Image corrupted".
std::vector<uint8_t> ReadTrailerStore(ri_file& archive, uint64_t position, uint32_t length);

// Inflates the rest of the trailer (behind the store) into `count` rows and
// decodes them. The table must fill exactly, with the zlib stream ended and
// all input consumed, else "Image corrupted". `piece` bounds each read.
std::vector<ChunkEntry> ReadChunkTable(ri_file& archive, Inflater& inflater, uint64_t position,
                                       uint32_t length, size_t storeLength, uint32_t count,
                                       size_t rowSize, size_t piece);

}  // namespace volcore
