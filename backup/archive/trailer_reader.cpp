// trailer_reader.cpp --- data-stream trailers; every length is checked before use
#include "backup/archive/trailer_reader.h"

#include <algorithm>

#include "backup/archive/volume_format.h"
#include "engine/base/error.h"

namespace volcore {

// Reads byte ranges at given archive positions and, on top of that, the two parts of a trailer.
// ReadTrailerStore comes first and yields the store, whose length then tells ReadChunkTable where
// the compressed table begins. Lengths found in the archive are checked or approached in steps, so
// a false one ends in an error and not in a huge allocation.
void ReadArchiveAt(ri_file& archive, uint64_t position, void* buffer, size_t n) {
  archive.seek_set(position);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // Entered with n = 0 too when the seek left a status, so that a failed seek is reported and
  // cleared.
  while (n > 0 || archive.status) {
    uint32_t want = static_cast<uint32_t>(std::min<size_t>(n, 1u << 30));
    uint32_t got = 0;
    if (!archive.status) archive.read(out, want, &got);
    uint8_t status = archive.status;
    if (status || got < want) {
      archive.status = 0;
      throw Error(status == backupmedia::kStatusNoMemory ? ErrNotEnoughMemory : ErrRead);
    }
    out += got;
    n -= got;
  }
}

std::vector<uint8_t> ReadArchiveBytes(ri_file& archive, uint64_t position, size_t n) {
  constexpr size_t kPiece = size_t{1} << 20;
  std::vector<uint8_t> bytes;
  while (bytes.size() < n) {
    const size_t at = bytes.size();
    // Grows by at most 1 MiB per read: 2.5 MiB is reached as 1, 2, then 2.5, and a short archive
    // throws on the way.
    bytes.resize(at + std::min(kPiece, n - at));
    ReadArchiveAt(archive, position + at, bytes.data() + at, bytes.size() - at);
  }
  return bytes;
}

std::vector<uint8_t> ReadTrailerStore(ri_file& archive, uint64_t position, uint32_t length) {
  uint8_t L;
  ReadArchiveAt(archive, position, &L, 1);
  // At least one byte must remain for the compressed table: with L = 10 a length of 11 is refused
  // and 12 is accepted.
  if (L == 0 || uint32_t{L} + 1 >= length) throw Error(ErrImageCorrupted);
  std::vector<uint8_t> store(L);
  ReadArchiveAt(archive, position + 1, store.data(), L);
  return store;
}

std::vector<ChunkEntry> ReadChunkTable(ri_file& archive, Inflater& inflater, uint64_t position,
                                       uint32_t length, size_t storeLength, uint32_t count,
                                       size_t rowSize, size_t piece) {
  // The trailer must lie inside the archive before its length bounds anything.
  uint64_t size = archive.size();
  if (position > size || length > size - position) throw Error(ErrImageCorrupted);
  // Relies on the check in ReadTrailerStore, which makes `length` at least storeLength + 2;
  // otherwise this would wrap.
  uint64_t compressed = length - storeLength - 1;
  const uint64_t expected = uint64_t{count} * rowSize;
  // The table grows with what inflate actually produces, so a lying count
  // never sizes an allocation; one byte beyond it shows an overlong table.
  std::vector<uint8_t> table;
  std::vector<uint8_t> input(std::min<uint64_t>(compressed, std::max<size_t>(piece, 1)));
  uint64_t at = position + 1 + storeLength;
  size_t produced = 0;
  int rc = Z_OK;
  while (compressed > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(compressed, input.size()));
    ReadArchiveAt(archive, at, input.data(), n);
    at += n;
    compressed -= n;
    const bool last = compressed == 0;
    size_t used = 0;
    for (;;) {
      // Keeps at least 4096 bytes of output room until the cap of expected + 1. The size goes
      // 65536, 131072, 262144 and so on, doubling as output arrives.
      if (table.size() - produced < 4096 && table.size() < expected + 1)
        table.resize(static_cast<size_t>(
            std::min<uint64_t>(expected + 1, table.size() + std::max<size_t>(65536, table.size()))));
      size_t consumed = 0, out = 0;
      rc = inflater.Run(input.data() + used, n - used, table.data() + produced,
                        table.size() - produced, last ? Z_FINISH : Z_NO_FLUSH, consumed, out);
      used += consumed;
      produced += out;
      if (produced > expected) throw Error(ErrImageCorrupted);
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw Error(ErrImageCorrupted);
      // This piece is used up and more input follows, so the next one is read. On the last piece
      // the loop goes on until the stream ends or stalls.
      if (used == n && !last) break;
      // No progress with room to spare: the stream wants input that is not there.
      if (consumed == 0 && out == 0 && table.size() - produced > 0) throw Error(ErrImageCorrupted);
    }
    // The stream must end exactly on the last input byte; bytes behind it count as damage.
    if (rc == Z_STREAM_END && (!last || used != n)) throw Error(ErrImageCorrupted);
  }
  if (rc != Z_STREAM_END || produced != expected) throw Error(ErrImageCorrupted);
  return DecodeChunkTable(table.data(), count, rowSize);
}

}  // namespace volcore
