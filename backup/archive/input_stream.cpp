// input_stream.cpp --- reading partition data streams
#include "backup/archive/input_stream.h"

#include <algorithm>
#include <cstring>

#include "backup/archive/backup_errors.h"
#include "backup/archive/output_stream.h"
#include "backup/archive/record_store.h"
#include "backup/archive/trailer_reader.h"
#include "backup/archive/volume_format.h"
#include "library/endian.h"

namespace volcore {

namespace {

// Turns a partition's stored chunks back into sectors that can be read in arbitrary order. The
// constructor takes the geometry and the chunk table from the trailer and sizes its buffers by
// them. Transfer maps a sector to a chunk and a block, and LoadChunk supplies that chunk from a
// cache of one, filled through ReadChunk and ExpandChunk. Cache, ranks and input buffer are shared
// state, so concurrent Transfer calls on one stream would clash. SafeInputStream adds preloading
// and turns exceptions into a false answer.
uint32_t StoreU32(StoreReader& s, uint32_t id) {
  uint8_t f[4];
  s.Get(id, f, sizeof f);
  return le::get32(f);
}

}  // namespace

InputStream::InputStream(ri_file& archive, uint64_t trailerPosition, uint32_t trailerLength,
                         uint32_t sectorCount)
    : archive_(archive), inflater_(ErrInflateInit) {
  // A count of 0 would wrap lastSector to 0xFFFFFFFF.
  if (sectorCount == 0) throw Error(ErrImageCorrupted);
  lastSector = sectorCount - 1;
  sectorsPerTrack = 63;
  maxHead = 15;
  lastCylinder = lastSector / 16 / 63;

  std::vector<uint8_t> store = ReadTrailerStore(archive_, trailerPosition, trailerLength);
  StoreReader s(store.data(), store.size());
  sectorSize = StoreU32(s, kTrailerSectorSize);
  B_ = StoreU32(s, kTrailerBlockSectors);
  K_ = StoreU32(s, kTrailerChunkBlocks);
  A_ = StoreU32(s, kTrailerOffset);
  uint32_t C = StoreU32(s, kTrailerChunkCount);
  present_ = StoreU32(s, kTrailerPresentBlocks);
  s.CheckAllUsed();
  // Two steps: the product of all three can pass 64 bits and wrap to a size
  // that looks sound.
  const uint64_t blockBytes = uint64_t{sectorSize} * B_;
  // Transfer divides by B_ and K_, so neither may be 0. Once blockBytes has passed its own test it
  // is at most 2^25, and its product with a 32-bit K_ fits in 64 bits.
  if (sectorSize == 0 || B_ == 0 || K_ == 0 || A_ >= B_ || blockBytes > kMaxChunkBytes ||
      blockBytes * K_ > kMaxChunkBytes)
    throw Error(ErrImageCorrupted);
  const uint64_t chunkData = blockBytes * K_;
  bitmapBytes_ = (K_ + 7) / 8;
  input_.resize(ChunkBufferSize(chunkData, bitmapBytes_));
  table_ = ReadChunkTable(archive_, inflater_, trailerPosition, trailerLength, store.size(), C,
                          kPartitionRowSize, input_.size());
  cache_.resize(bitmapBytes_ + chunkData);
  rank_.resize(K_ + 1);
}

// The lower bound on e.size protects ExpandChunk, which subtracts bitmapBytes_ from it and would
// wrap.
void InputStream::ReadChunk(uint32_t c, uint8_t* input) {
  const ChunkEntry& e = table_[c];
  // A stored size the table cannot hold is damage to the archive, not a
  // fault of the program.
  if (e.size > input_.size() || e.size < bitmapBytes_) throw Error(ErrImageCorrupted);
  ReadArchiveAt(archive_, e.position, input, e.size);
}

void InputStream::ExpandChunk(uint32_t c, const uint8_t* input, uint8_t* out,
                              Inflater& inflater) const {
  const ChunkEntry& e = table_[c];
  inflater.Reset(ErrInflateReset);
  std::memcpy(out, input, bitmapBytes_);
  uint32_t present = 0;
  for (uint32_t j = 0; j < K_; ++j)
    if (out[j / 8] & (1u << (j % 8))) ++present;
  // The bitmap fixes the size of the data: 3 set bits with B_ = 8 and 512-byte sectors must
  // inflate to exactly 12288 bytes. Data that is short, long or followed by spare input counts as
  // damage, because Transfer finds blocks by counting bits.
  size_t expected = size_t{present} * B_ * sectorSize;
  size_t consumed = 0, produced = 0;
  int rc = inflater.Run(input + bitmapBytes_, e.size - bitmapBytes_, out + bitmapBytes_, expected,
                        Z_FINISH, consumed, produced);
  if (rc != Z_STREAM_END || consumed != e.size - bitmapBytes_ || produced != expected)
    throw Error(ErrImageCorrupted);
}

const uint8_t* InputStream::LoadChunk(uint32_t c) {
  if (cached_ == c) return cache_.data();
  const ChunkEntry& e = table_[c];
  // Cleared before the buffers change, so that a throw below cannot leave a half-filled chunk
  // marked as cached.
  cached_ = -1;
  // Size 0 marks a chunk without stored data. Clearing the bitmap is enough, as Transfer does not
  // look at the data of absent blocks.
  if (e.size == 0) {
    std::fill(rank_.begin(), rank_.end(), 0);
    std::memset(cache_.data(), 0, bitmapBytes_);
    cached_ = c;
    return cache_.data();
  }
  ReadChunk(c, input_.data());
  ExpandChunk(c, input_.data(), cache_.data(), inflater_);
  uint32_t present = 0;
  for (uint32_t j = 0; j < K_; ++j) {
    // With bits 0, 2 and 3 set, the ranks begin 0, 1, 1, 2, 3.
    rank_[j] = present;
    if (cache_[j / 8] & (1u << (j % 8))) ++present;
  }
  rank_[K_] = present;
  cached_ = c;
  return cache_.data();
}

bool InputStream::Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                           uint32_t& done) {
  done = 0;
  if (op != kTransferRead) throw Error(ErrWriteToInputStream);
  if (count == 0) return true;
  if (startSector > lastSector) throw Error(ErrStartOutsideInputStream);
  // A read across the end still delivers the sectors that exist and throws afterwards. With
  // lastSector 99, start 90 and count 20, done reaches 10 first.
  bool pastEnd = uint64_t{startSector} + count - 1 > lastSector;
  uint64_t left = pastEnd ? uint64_t{lastSector} - startSector + 1 : count;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const uint64_t T = uint64_t{B_} * K_;
  // With A_ = 3, B_ = 8 and K_ = 4, sector 40 is position 43: chunk 1, offset 11, block 1, fourth
  // sector of that block.
  uint64_t P = uint64_t{startSector} + A_;
  while (left > 0) {
    uint64_t c = P / T;
    if (c >= table_.size()) {
      std::memset(out, 0, left * sectorSize);
      done += static_cast<uint32_t>(left);
      break;
    }
    const uint8_t* chunk = LoadChunk(static_cast<uint32_t>(c));
    uint64_t o = P % T;
    uint64_t g = std::min<uint64_t>(T - o, left);
    uint32_t j = static_cast<uint32_t>(o / B_);
    bool present = chunk[j / 8] & (1u << (j % 8));
    // Extend over the following blocks of the same kind that the g sectors reach.
    uint32_t k = j + 1;
    while (uint64_t{k} * B_ < o + g && bool(chunk[k / 8] & (1u << (k % 8))) == present) ++k;
    // A run stops at the request's end, the chunk's end or a change between present and absent.
    // From offset 11 with blocks 1 and 2 present and 3 absent, k is 3 and a long enough request
    // copies 24 - 11 = 13 sectors.
    uint64_t run = std::min<uint64_t>(g, uint64_t{k} * B_ - o);
    size_t bytes = run * sectorSize;
    if (present) {
      // Present blocks lie packed together, so one copy covers a run of several; rank_[j] counts
      // those stored ahead of block j.
      size_t from = bitmapBytes_ + (size_t{rank_[j]} * B_ + o % B_) * sectorSize;
      std::memcpy(out, chunk + from, bytes);
    } else {
      std::memset(out, 0, bytes);
    }
    out += bytes;
    P += run;
    left -= run;
    done += static_cast<uint32_t>(run);
  }
  if (pastEnd) throw Error(ErrEndOutsideInputStream);
  return true;
}

SafeInputStream::SafeInputStream(ri_file& archive, uint64_t trailerPosition,
                                 uint32_t trailerLength, uint32_t sectorCount)
    : InputStream(archive, trailerPosition, trailerLength, sectorCount) {
  for (const ChunkEntry& e : chunks()) {
    if (e.size == 0) continue;
    backupmedia::PreloadRequest request;
    request.offset = e.position;
    request.length = e.size;
    archive_.set_unsupported(&request);
    uint8_t status = archive_.status;
    // The status is reset so that a failed preload does not stay behind on the shared archive
    // reader.
    archive_.status = 0;
    if (status == backupmedia::kStatusUnsupported) break;
    if (status == backupmedia::kStatusNoMemory) throw Error(ErrNotEnoughMemory);
    if (status) throw Error(ErrRead);
  }
}

// Since done is passed through to the base class, it still tells how many sectors were copied
// before a failure there.
bool SafeInputStream::Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                               uint32_t& done) {
  try {
    NewHandler handler;
    return InputStream::Transfer(op, startSector, buffer, count, done);
  } catch (...) {
    return false;
  }
}

}  // namespace volcore
