// trailer_reader.cpp --- data-stream trailers; every length is checked before use
#include "backup/trailer_reader.h"

#include <algorithm>

#include "backup/volume_format.h"
#include "engine/error.h"

namespace volcore {

// Delivers exactly `n` bytes or throws, reading in pieces of at most 1 GiB so that each count fits
// the 32-bit read call.
void ReadArchiveAt(ri_file& archive, uint64_t position, void* buffer, size_t n) {
  archive.seek_set(position);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // Testing the status as well lets a failed seek throw even when `n` is 0.
  while (n > 0 || archive.status) {
    uint32_t want = static_cast<uint32_t>(std::min<size_t>(n, 1u << 30));
    uint32_t got = 0;
    if (!archive.status) archive.read(out, want, &got);
    uint8_t status = archive.status;
    if (status || got < want) {
      // The status is cleared before the throw; left set, it would make the next ReadArchiveAt
      // fail without reading.
      archive.status = 0;
      throw Error(status == backupmedia::kStatusNoMemory ? ErrNotEnoughMemory : ErrRead);
    }
    out += got;
    n -= got;
  }
}

std::vector<uint8_t> ReadTrailerStore(ri_file& archive, uint64_t position, uint32_t length) {
  uint8_t L;
  ReadArchiveAt(archive, position, &L, 1);
  // At least one byte must follow the length byte and the store: with length 10, L = 8 passes and
  // leaves one byte for the table, L = 9 is refused.
  if (L == 0 || uint32_t{L} + 1 >= length) throw Error(ErrImageCorrupted);
  std::vector<uint8_t> store(L);
  ReadArchiveAt(archive, position + 1, store.data(), L);
  return store;
}

std::vector<ChunkEntry> ReadChunkTable(ri_file& archive, Inflater& inflater, uint64_t position,
                                       uint32_t length, size_t storeLength, uint32_t count,
                                       size_t rowSize, size_t piece) {
  // Needs storeLength + 1 < length, which ReadTrailerStore enforces for the store it returns;
  // otherwise the subtraction would wrap.
  uint64_t compressed = length - storeLength - 1;
  // deflate expands at most about 1032:1; a table larger than that is a lie
  // and must not size an allocation.
  if (uint64_t{count} * rowSize > compressed * 1032 + 1024) throw Error(ErrImageCorrupted);
  size_t tableBytes = size_t{count} * rowSize;
  std::vector<uint8_t> table(tableBytes + 1);
  // Never empty while compressed bytes remain, even for a `piece` of 0, so each pass of the loop
  // makes progress.
  std::vector<uint8_t> input(std::min<uint64_t>(compressed, std::max<size_t>(piece, 1)));
  uint64_t at = position + 1 + storeLength;
  size_t produced = 0;
  while (compressed > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(compressed, input.size()));
    ReadArchiveAt(archive, at, input.data(), n);
    at += n;
    compressed -= n;
    bool last = compressed == 0;
    size_t consumed = 0, out = 0;
    // One byte of spare room shows a table longer than `count` rows.
    int rc = inflater.Run(input.data(), n, table.data() + produced, table.size() - produced,
                          last ? Z_FINISH : Z_NO_FLUSH, consumed, out);
    produced += out;
    // Input left over means that the stream ended early or the output ran full.
    if (consumed != n) throw Error(ErrImageCorrupted);
    if (last ? rc != Z_STREAM_END : (rc != Z_OK && rc != Z_STREAM_END))
      throw Error(ErrImageCorrupted);
    if (!last && rc == Z_STREAM_END) throw Error(ErrImageCorrupted);
  }
  // Catches tables that are too short as well as too long: 3 rows of 8 bytes must give 24, and a
  // 25th byte in the spare room fails here.
  if (produced != tableBytes) throw Error(ErrImageCorrupted);
  return DecodeChunkTable(table.data(), count, rowSize);
}

}  // namespace volcore
