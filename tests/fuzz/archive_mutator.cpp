// Structure-aware mutator of the archive targets (archive_reader, restore,
// volume_files; clang fuzz build only). Raw byte mutations mostly die at the
// first length or zlib check; this one takes the input apart (volumes, the
// archive's tail, item blocks, stream trailers, chunk tables, chunks), changes
// one logical field or one chunk's contents, and seals again what the reader
// checks first: record and block lengths, trailer lengths and positions, the
// zlib streams of the chunk tables and chunks, the volumes' end blocks. Changed
// trailers and chunks are appended behind the streams, so no stored position
// has to move. A quarter of the time, and whenever the input does not parse,
// it falls back on libFuzzer's own byte mutations. STV_FUZZ_RAW=1 uses only
// those (to compare coverage with and without it).
//
// STV_FUZZ_FORM (set by CMake): 0 the input is one archive stream (restore),
// 1 archive_reader's form (byte 0 bit 7: an archive follows), 2 volume_files'
// form (byte 0, a size table, the volumes).
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "backup/archive/archive_records.h"
#include "backup/archive/chunk_table.h"
#include "backup/archive/output_stream.h"
#include "backup/archive/volume_format.h"
#include "library/endian.h"
#include "tests/fuzz/reader_walk.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using Bytes = std::vector<uint8_t>;
using volcore::ChunkEntry;

constexpr size_t kMostInflated = size_t{8} << 20;

// One record of a store: u16 id | length (1 or 2 bytes) | value.
struct Record {
  uint16_t id;
  Bytes value;
};

bool ParseStore(const uint8_t* p, size_t n, std::vector<Record>& out) {
  size_t at = 0;
  while (at < n) {
    if (n - at < 3) return false;
    Record r{static_cast<uint16_t>(le::get16(p + at)), {}};
    at += 2;
    size_t length = p[at++];
    if (length & 0x80) {
      if (at >= n) return false;
      length = ((length & 0x7F) << 8) | p[at++];
    }
    if (length > n - at) return false;
    r.value.assign(p + at, p + at + length);
    at += length;
    out.push_back(std::move(r));
  }
  return true;
}

Bytes PackStore(const std::vector<Record>& records) {
  Bytes out;
  for (const Record& r : records) {
    out.push_back(static_cast<uint8_t>(r.id));
    out.push_back(static_cast<uint8_t>(r.id >> 8));
    const size_t length = std::min<size_t>(r.value.size(), 0x7FFF);
    if (length < 128) {
      out.push_back(static_cast<uint8_t>(length));
    } else {
      out.push_back(static_cast<uint8_t>((length >> 8) | 0x80));
      out.push_back(static_cast<uint8_t>(length));
    }
    out.insert(out.end(), r.value.begin(), r.value.begin() + static_cast<std::ptrdiff_t>(length));
  }
  return out;
}

Record* FindRecord(std::vector<Record>& records, uint16_t id) {
  for (Record& r : records)
    if (r.id == id) return &r;
  return nullptr;
}

uint64_t ValueOf(const Bytes& v) {
  uint64_t x = 0;
  for (size_t i = 0; i < std::min<size_t>(v.size(), 8); ++i) x |= uint64_t{v[i]} << (8 * i);
  return x;
}

// The little-endian field of `width` bytes, trailing zeros trimmed as stores keep them.
Bytes FieldOf(uint64_t x, size_t width) {
  Bytes v(width);
  for (size_t i = 0; i < width; ++i) v[i] = static_cast<uint8_t>(x >> (8 * i));
  while (!v.empty() && v.back() == 0) v.pop_back();
  return v;
}

void SetRecord(std::vector<Record>& records, uint16_t id, uint64_t x, size_t width) {
  if (Record* r = FindRecord(records, id)) r->value = FieldOf(x, width);
  else records.push_back({id, FieldOf(x, width)});
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.id < b.id; });
}

bool Inflate(const uint8_t* p, size_t n, size_t expected, Bytes& out) {
  if (expected > kMostInflated) return false;
  out.resize(expected);
  uLongf length = static_cast<uLongf>(expected);
  if (uncompress(out.data(), &length, p, static_cast<uLong>(n)) != Z_OK || length != expected) return false;
  return true;
}

// Inflates a zlib stream of unknown length (bounded).
bool InflateAll(const uint8_t* p, size_t n, Bytes& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out.assign(4096, 0);
  z.next_in = const_cast<uint8_t*>(p);
  z.avail_in = static_cast<uInt>(n);
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.total_out == out.size()) {
      if (out.size() >= kMostInflated) break;
      out.resize(out.size() * 2);
    }
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = inflate(&z, Z_FINISH);
    if (rc == Z_BUF_ERROR && z.avail_out == 0) rc = Z_OK;
  }
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

Bytes Deflate(const Bytes& in) {
  uLongf length = compressBound(static_cast<uLong>(in.size()));
  Bytes out(length);
  if (compress2(out.data(), &length, in.data(), static_cast<uLong>(in.size()), 6) != Z_OK) return {};
  out.resize(length);
  return out;
}

// A new value for a numeric field: near what it was, or at an edge.
uint64_t Tweak(uint64_t x, size_t width, std::mt19937& rng) {
  const uint64_t top = width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
  switch (rng() % 10) {
    case 0: return 0;
    case 1: return 1;
    case 2: return top;
    case 3: return top >> 1;
    case 4: return (top >> 1) + 1;
    case 5: return (x + 1 + rng() % 16) & top;
    case 6: return (x - 1 - rng() % 16) & top;
    case 7: return (x * 2) & top;
    case 8: return x / 2;
    default: return (x ^ (uint64_t{1} << (rng() % (8 * width)))) & top;
  }
}

// A data stream: its item block's index, its trailer and decoded chunk table.
struct Stream {
  size_t block = 0;
  std::vector<Record> store;  // the trailer's
  size_t rowSize = 0;
  std::vector<ChunkEntry> table;
};

// The archive's logical stream taken apart.
struct Archive {
  Bytes bytes;
  uint64_t blocksOffset = 0;
  std::vector<Record> tail;
  std::vector<std::vector<Record>> blocks;
  Bytes appended;  // new trailers and chunks, placed at blocksOffset

  bool Parse(Bytes in) {
    bytes = std::move(in);
    const size_t n = bytes.size();
    if (n < 8 || le::get32(bytes.data() + n - 4) != volcore::kArchiveMagic) return false;
    const size_t tailSize = le::get32(bytes.data() + n - 8);
    if (tailSize > n - 8 || !ParseStore(bytes.data() + n - 8 - tailSize, tailSize, tail)) return false;
    Record* offset = FindRecord(tail, volcore::kIdTrailerPosition);
    Record* length = FindRecord(tail, volcore::kIdTrailerLength);
    if (!offset || !length) return false;
    blocksOffset = ValueOf(offset->value);
    uint64_t blocksLength = ValueOf(length->value);
    if (blocksOffset > n - 8 - tailSize || blocksLength > n - 8 - tailSize - blocksOffset) return false;
    for (uint64_t at = blocksOffset; at + 2 <= blocksOffset + blocksLength;) {
      const size_t size = le::get16(bytes.data() + at);
      if (size < 2 || at + size > blocksOffset + blocksLength) return false;
      blocks.emplace_back();
      if (!ParseStore(bytes.data() + at + 2, size - 2, blocks.back())) return false;
      at += size;
    }
    return !blocks.empty();
  }

  // The trailer and chunk table of item block `b`.
  bool ReadStream(size_t b, Stream& s) {
    Record* position = FindRecord(blocks[b], volcore::kIdTrailerPosition);
    Record* length = FindRecord(blocks[b], volcore::kIdTrailerLength);
    if (!position || !length) return false;
    const uint64_t at = ValueOf(position->value), n = ValueOf(length->value);
    if (at >= blocksOffset || n < 2 || n > blocksOffset - at) return false;
    const uint8_t* p = bytes.data() + at;
    const size_t storeLength = p[0];
    if (storeLength + 1 >= n || !ParseStore(p + 1, storeLength, s.store)) return false;
    Bytes raw;
    if (!InflateAll(p + 1 + storeLength, n - 1 - storeLength, raw)) return false;
    Record* count = FindRecord(s.store, volcore::kTrailerChunkCount);
    const uint64_t c = count ? ValueOf(count->value) : 0;
    if (c == 0 || raw.size() % c) return false;
    s.rowSize = raw.size() / c;
    if (s.rowSize != volcore::kPartitionRowSize && s.rowSize != volcore::kDiskRowSize) return false;
    s.table = volcore::DecodeChunkTable(raw.data(), c, s.rowSize);
    s.block = b;
    return true;
  }

  uint64_t Append(const Bytes& b) {
    const uint64_t at = blocksOffset + appended.size();
    appended.insert(appended.end(), b.begin(), b.end());
    return at;
  }

  // A new trailer for the stream, appended, and its item block pointed at it.
  bool WriteStream(const Stream& s) {
    const Bytes store = PackStore(s.store);
    if (store.size() > 255) return false;
    const Bytes table = Deflate(volcore::EncodeChunkTable(s.table.data(), s.table.size(), s.rowSize));
    if (table.empty()) return false;
    Bytes trailer{static_cast<uint8_t>(store.size())};
    trailer.insert(trailer.end(), store.begin(), store.end());
    trailer.insert(trailer.end(), table.begin(), table.end());
    SetRecord(blocks[s.block], volcore::kIdTrailerPosition, Append(trailer), 8);
    SetRecord(blocks[s.block], volcore::kIdTrailerLength, trailer.size(), 4);
    return true;
  }

  Bytes Seal() {
    Bytes out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(blocksOffset));
    out.insert(out.end(), appended.begin(), appended.end());
    const uint64_t newOffset = out.size();
    for (const auto& b : blocks) {
      const Bytes store = PackStore(b);
      const size_t size = std::min<size_t>(store.size() + 2, 0xFFFF);
      out.push_back(static_cast<uint8_t>(size));
      out.push_back(static_cast<uint8_t>(size >> 8));
      out.insert(out.end(), store.begin(), store.begin() + static_cast<std::ptrdiff_t>(size - 2));
    }
    SetRecord(tail, volcore::kIdTrailerPosition, newOffset, 8);
    SetRecord(tail, volcore::kIdTrailerLength, out.size() - newOffset, 4);
    const Bytes t = PackStore(tail);
    out.insert(out.end(), t.begin(), t.end());
    uint8_t end[8];
    le::put32(end, static_cast<uint32_t>(t.size()));
    le::put32(end + 4, volcore::kArchiveMagic);
    out.insert(out.end(), end, end + 8);
    return out;
  }
};

// One field of one record: a numeric tweak, a dropped or a duplicated record.
void MutateRecords(std::vector<Record>& records, std::mt19937& rng) {
  if (records.empty()) return;
  Record& r = records[rng() % records.size()];
  switch (rng() % 8) {
    case 0:
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(&r - records.data()));
      return;
    case 1:
      r.value.resize(rng() % 3 == 0 ? 0x7FFF : r.value.size() + 1 + rng() % 8, static_cast<uint8_t>(rng()));
      return;
    case 2:
      if (!r.value.empty()) r.value[rng() % r.value.size()] = static_cast<uint8_t>(rng());
      return;
    default: {
      const size_t width = r.value.size() > 4 ? 8 : r.value.size() > 2 ? 4 : r.value.size() > 1 ? 2 : 4;
      r.value = FieldOf(Tweak(ValueOf(r.value), width, rng), width);
    }
  }
}

// One chunk of a partition stream: its sector data or its block bitmap, sealed again.
bool MutateChunk(Archive& a, Stream& s, std::mt19937& rng) {
  Record* B = FindRecord(s.store, volcore::kTrailerBlockSectors);
  Record* K = FindRecord(s.store, volcore::kTrailerChunkBlocks);
  Record* size = FindRecord(s.store, volcore::kTrailerSectorSize);
  if (!B || !K || !size || s.rowSize != volcore::kPartitionRowSize) return false;
  const uint64_t blockBytes = ValueOf(B->value) * ValueOf(size->value), k = ValueOf(K->value);
  if (blockBytes == 0 || k == 0 || blockBytes * k > kMostInflated) return false;
  std::vector<size_t> stored;
  for (size_t i = 0; i < s.table.size(); ++i)
    if (s.table[i].size) stored.push_back(i);
  if (stored.empty()) return false;
  ChunkEntry& e = s.table[stored[rng() % stored.size()]];
  const size_t bitmapBytes = (k + 7) / 8;
  if (e.position >= a.blocksOffset || e.size > a.blocksOffset - e.position || e.size < bitmapBytes) return false;
  const uint8_t* p = a.bytes.data() + e.position;
  Bytes bitmap(p, p + bitmapBytes);
  size_t present = 0;
  for (uint64_t j = 0; j < k; ++j) present += (bitmap[j / 8] >> (j % 8)) & 1;
  Bytes data;
  if (!Inflate(p + bitmapBytes, e.size - bitmapBytes, present * blockBytes, data)) return false;
  if (rng() % 4 == 0) {
    // A block comes or goes, its sectors with it.
    const uint64_t j = rng() % k;
    size_t rank = 0;
    for (uint64_t i = 0; i < j; ++i) rank += (bitmap[i / 8] >> (i % 8)) & 1;
    const auto at = data.begin() + static_cast<std::ptrdiff_t>(rank * blockBytes);
    if (bitmap[j / 8] & (1u << (j % 8))) data.erase(at, at + static_cast<std::ptrdiff_t>(blockBytes));
    else data.insert(at, blockBytes, static_cast<uint8_t>(rng()));
    bitmap[j / 8] ^= static_cast<uint8_t>(1u << (j % 8));
  } else if (!data.empty()) {
    // The sectors' own bytes (boot sectors, tables, records): libFuzzer's
    // mutations, the length kept.
    const size_t from = (rng() % (data.size() / 512 + 1)) * 512 % data.size();
    const size_t n = std::min<size_t>(data.size() - from, 512);
    Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(from),
                data.begin() + static_cast<std::ptrdiff_t>(from + n));
    piece.resize(LLVMFuzzerMutate(piece.data(), n, n));
    piece.resize(n, 0);
    std::copy(piece.begin(), piece.end(), data.begin() + static_cast<std::ptrdiff_t>(from));
  }
  Bytes chunk = bitmap;
  const Bytes packed = Deflate(data);
  if (packed.empty()) return false;
  chunk.insert(chunk.end(), packed.begin(), packed.end());
  e.position = a.Append(chunk);
  e.size = static_cast<uint32_t>(chunk.size());
  return true;
}

bool MutateArchive(Bytes& stream, std::mt19937& rng) {
  Archive a;
  if (!a.Parse(std::move(stream))) return false;
  const unsigned what = rng() % 8;
  if (what == 0) {
    MutateRecords(a.tail, rng);
  } else if (what == 1) {
    MutateRecords(a.blocks[rng() % a.blocks.size()], rng);
  } else {
    Stream s;
    const size_t b = rng() % a.blocks.size();
    if (!a.ReadStream(b, s)) {
      MutateRecords(a.blocks[b], rng);
    } else if (what == 2) {
      MutateRecords(s.store, rng);
      if (!a.WriteStream(s)) return false;
    } else if (what <= 4) {
      ChunkEntry& e = s.table[rng() % s.table.size()];
      switch (rng() % 4) {
        case 0: e.position = Tweak(e.position, 8, rng); break;
        case 1: e.size = static_cast<uint32_t>(Tweak(e.size, 4, rng)); break;
        case 2: e.firstSector = static_cast<uint32_t>(Tweak(e.firstSector, 4, rng)); break;
        default: e = s.table[rng() % s.table.size()]; break;  // two rows for one chunk
      }
      if (!a.WriteStream(s)) return false;
    } else {
      if (!MutateChunk(a, s, rng) || !a.WriteStream(s)) return false;
    }
  }
  stream = a.Seal();
  return true;
}

// volume_files' form: byte 0 (count and choice), N-1 u32 sizes, the volumes.
// The payloads (between each header and, in the last volume, its end block)
// are joined, mutated as one archive, and cut again at the same places.
[[maybe_unused]] bool MutateVolumes(Bytes& input, std::mt19937& rng) {
  if (input.empty()) return false;
  const uint32_t n = (input[0] & 7) + 1;
  const size_t table = 1 + size_t{4} * (n - 1);
  if (input.size() < table) return false;
  std::vector<Bytes> volumes;
  size_t from = table;
  for (uint32_t k = 1; k <= n; ++k) {
    size_t length = input.size() - from;
    if (k < n) length = std::min<size_t>(le::get32(input.data() + 1 + 4 * (k - 1)), length);
    volumes.emplace_back(input.begin() + static_cast<std::ptrdiff_t>(from),
                         input.begin() + static_cast<std::ptrdiff_t>(from + length));
    from += length;
  }
  const Bytes& last = volumes.back();
  const size_t endBlock = size_t{8} * n + 4;
  if (last.size() < backupmedia::kVolumeHeaderSize + endBlock ||
      le::get32(last.data() + last.size() - 4) != backupmedia::kEndMagic)
    return false;
  std::vector<uint64_t> sizes(n);
  Bytes stream;
  for (uint32_t k = 0; k < n; ++k) {
    sizes[k] = le::get64(last.data() + last.size() - endBlock + 8 * k);
    if (volumes[k].size() < backupmedia::kVolumeHeaderSize || sizes[k] > volumes[k].size() - backupmedia::kVolumeHeaderSize) return false;
    stream.insert(stream.end(), volumes[k].begin() + backupmedia::kVolumeHeaderSize,
                  volumes[k].begin() + static_cast<std::ptrdiff_t>(backupmedia::kVolumeHeaderSize + sizes[k]));
  }
  const size_t pad = last.size() - endBlock - backupmedia::kVolumeHeaderSize - sizes[n - 1];
  if (!MutateArchive(stream, rng)) return false;
  uint64_t before = 0;
  for (uint32_t k = 0; k + 1 < n; ++k) before += sizes[k];
  if (stream.size() < before) return false;
  sizes[n - 1] = stream.size() - before;
  Bytes out(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(table));
  size_t at = 0;
  for (uint32_t k = 0; k < n; ++k) {
    Bytes v(volumes[k].begin(), volumes[k].begin() + backupmedia::kVolumeHeaderSize);
    v.insert(v.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
             stream.begin() + static_cast<std::ptrdiff_t>(at + sizes[k]));
    at += sizes[k];
    if (k + 1 == n) {
      v.insert(v.end(), pad, 0);
      for (uint64_t s : sizes) {
        uint8_t b[8];
        le::put64(b, s);
        v.insert(v.end(), b, b + 8);
      }
      uint8_t magic[4];
      le::put32(magic, backupmedia::kEndMagic);
      v.insert(v.end(), magic, magic + 4);
    } else {
      le::put32(out.data() + 1 + 4 * k, static_cast<uint32_t>(v.size()));
    }
    out.insert(out.end(), v.begin(), v.end());
  }
  input = std::move(out);
  return true;
}

bool MutateInput(Bytes& input, std::mt19937& rng) {
#if STV_FUZZ_FORM == 2
  return MutateVolumes(input, rng);
#elif STV_FUZZ_FORM == 1
  if (input.empty() || !(input[0] & 0x80)) {
    // The patch form: now and then the whole seed archive instead.
    if (rng() % 8) return false;
    const Bytes& seed = stvfuzz::SeedArchive();
    input.assign(1, 0x80);
    input.insert(input.end(), seed.begin(), seed.end());
  }
  Bytes stream(input.begin() + 1, input.end());
  if (!MutateArchive(stream, rng)) return false;
  input.resize(1);
  input.insert(input.end(), stream.begin(), stream.end());
  return true;
#else
  return MutateArchive(input, rng);
#endif
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  static const bool raw = std::getenv("STV_FUZZ_RAW") && std::getenv("STV_FUZZ_RAW")[0] == '1';
  std::mt19937 rng(seed);
  if (!raw && rng() % 4 != 0) {
    Bytes input(data, data + size);
    if (MutateInput(input, rng) && input.size() <= maxSize) {
      std::memcpy(data, input.data(), input.size());
      return input.size();
    }
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}
