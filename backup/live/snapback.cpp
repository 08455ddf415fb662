// snapback.cpp --- AddPartitionSnapshot: a mounted partition imaged live through a
// volume snapshot
//
// Notes: writers are held off (sbLock) only while the processor opens and
// checks the volume and hands over its map; from sbStart on the library keeps
// the frozen contents of the used blocks, and the copy follows its hints so
// that blocks being rewritten are copied first. The block area starts on a
// stream chunk boundary and a read group is one chunk (or one block spanning
// several), so every chunk is written in one piece, in whatever order the
// hints ask for. The result is an ordinary partition item.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "backup/archive/backup_errors.h"
#include "backup/archive/builder.h"
#include "backup/archive/output_stream.h"
#include "backup/live/snapback.h"
#include "backup/live/snapshot_volume_reader.h"
#include "generic/iface.h"
#include "library/bitmap.h"
#include "library/number_array.h"

namespace volcore {
namespace {

// Closes the snapshot on every path once it exists.
struct SnapshotHandle {
  SnapshotHandle() = default;
  SnapshotHandle(const SnapshotHandle&) = delete;
  SnapshotHandle& operator=(const SnapshotHandle&) = delete;
  ~SnapshotHandle() {
    if (handle) sbClose(handle);
  }
  sbHandle handle = nullptr;
};

void Require(uint32_t answer) {
  if (answer != SB_OK) throw Error(ErrSnapshot);
}

// One read of the frozen state: at least one sector and no more than asked, or
// "Unable to create volume snapshot". A null buffer only moves the library on.
uint32_t ReadFrozen(sbHandle snapshot, uint64_t first, uint32_t count, uint8_t* buffer,
                    uint32_t bufferBytes) {
  SbReadRequest request{};
  request.size = sizeof request;
  request.buffer = buffer;
  request.bufferSize = buffer ? bufferBytes : 0;
  request.firstSector = first;
  request.sectorCount = count;
  // More than asked would overrun the buffer and the count.
  if (sbRead(snapshot, &request) != SB_OK || request.served == 0 || request.served > count)
    throw Error(ErrSnapshot);
  return request.served;
}

// The first set bit at or after `from` below `end`; `end` when there is none.
uint32_t NextSetBit(const Bitmap& bits, uint32_t from, uint32_t end) {
  const uint32_t* words = bits.Words();
  while (from < end) {
    uint32_t word = words[from >> 5] >> (from & 31);
    if (word) return std::min(end, from + static_cast<uint32_t>(__builtin_ctz(word)));
    from = (from | 31) + 1;
  }
  return end;
}

// Moves frozen sectors into the stream at the same sector numbers, counting,
// reporting and testing the cancel byte after every read.
struct FrozenCopier {
  sbHandle snapshot;
  OutputStream& stream;
  uint8_t* buffer;
  uint32_t bufferSectors;
  uint32_t sectorSize;
  ProgressCallback progress;
  CancelByte* cancel;
  uint32_t total;
  uint32_t done = 0;

  void Copy(uint32_t first, uint32_t count) {
    while (count > 0) {
      uint32_t ask = std::min(count, bufferSectors);
      uint32_t got = ReadFrozen(snapshot, first, ask, buffer, bufferSectors * sectorSize);
      stream.WriteSectors(first, got, buffer);
      first += got;
      count -= got;
      done += got;
      if (progress) progress(done, total);
      if (cancel && cancel->load()) throw Error(ErrCanceled);
    }
  }
};

}  // namespace

const ErrorEntry* BackupImageBuilderImp::AddPartitionSnapshot(sbHandle volume,
                                                              const PartitionInformation& record,
                                                              const RestoreOptions& options,
                                                              ProgressCallback progress) {
  // After a write failure the archive is unusable.
  if (out_->status) return &ErrWrite;
  return CatchError([&] { AddPartitionSnapshotThrowing(volume, record, options, progress); });
}

void BackupImageBuilderImp::AddPartitionSnapshotThrowing(sbHandle volume,
                                                         const PartitionInformation& P,
                                                         const RestoreOptions& options,
                                                         ProgressCallback progress) {
  SbVolumeInfo info{};
  info.size = sizeof info;
  Require(sbGetVolumeInfo(volume, &info));
  // A volume without sectors cannot size a device.
  if (info.bytesPerSector == 0 || info.sectorCount == 0) throw Error(ErrSnapshot);
  PartitionInformation R;
  InitPartitionInfo(R);
  R.sectorSize = info.bytesPerSector;
  R.sectorCount = info.sectorCount > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(info.sectorCount);
  // In sector mode kind 0 treats the whole volume as used.
  RestoreOptions stored = options;
  if (!stored.sectorMode) {
    R.kind = P.kind;
    R.detect = P.detect;
  }

  SnapshotHandle snapshot;
  Require(sbCreateSnapshot(volume, &snapshot.handle));
  Require(sbLock(snapshot.handle));

  VolumeReader reader(volume, R.sectorSize, R.sectorCount);
  R.device = &reader;
  NumberArray map;
  Bitmap used;
  // PrepareSnapshotBitmap's steps (0x803) with R as the result record too:
  // the processor's open and check fill R, which the copy needs.
  const PartitionInformation blank = R;
  try {
    ProcessVolume(kOpOpen | kOpCheck | kOpSnapshotMap, nullptr, &R, &R, nullptr, nullptr, &map, &used);
  } catch (const Error& e) {
    // A file system that gives no live map (ext2/ext3, ReiserFS, swap) would
    // otherwise end the whole image: store every sector through the
    // snapshot instead, as sector mode does.
    if (!e.is(ErrNoSnapshotMap) || R.kind == kFsNone) throw;
    R = blank;
    R.kind = kFsNone;
    R.detect = 0;
    stored.sectorMode = 1;
    map.Resize(0, 0);
    used.Resize(0);
    ProcessVolume(kOpOpen | kOpCheck | kOpSnapshotMap, nullptr, &R, &R, nullptr, nullptr, &map, &used);
  }

  // An empty map (the no-file-system processor's) has no metadata regions and
  // its block area at sector 0.
  const uint32_t n = map.Count();
  const uint32_t S0 = n ? map.get(n - 1) : 0;
  const uint32_t B = R.sectorsPerBlock;
  const uint32_t blocks = R.blockCount;
  // Offset 260 is stored as a byte-wide padding value.
  if (B == 0 || (uint64_t{S0} + (R.module260 & 0xFF)) % B != 0) throw Error(ErrSnapAlignment);
  // The bitmap and the map bound every loop below.
  if (used.Count() != blocks) throw Error(ErrSnapAlignment);
  for (uint32_t i = 1; i < n; ++i)
    if (map.get(i) < map.get(i - 1)) throw Error(ErrSnapAlignment);
  if (uint64_t{S0} + uint64_t{blocks} * B > 0xFFFFFFFFu) throw Error(ErrTooManySectors);

  SbBitmapRequest request{};
  request.size = sizeof request;
  request.words = used.Words();
  request.firstSector = S0;
  request.sectorsPerBlock = B;
  request.blockCount = blocks;
  request.bitmapBytes = static_cast<uint32_t>((uint64_t{blocks} + 7) / 8);
  Require(sbSetBitmap(snapshot.handle, &request));
  Require(sbStart(snapshot.handle));
  Require(sbUnlock(snapshot.handle));

  // Gaps between metadata regions are passed over without moving their data.
  for (uint32_t k = 0; 2 * k + 2 < n; ++k) {
    uint32_t from = map.get(2 * k + 1);
    const uint32_t to = map.get(2 * k + 2);
    while (from < to) from += ReadFrozen(snapshot.handle, from, to - from, nullptr, 0);
  }

  uint64_t total = uint64_t{used.CountSet()} * B;
  for (uint32_t k = 0; 2 * k + 1 < n; ++k) total += map.get(2 * k + 1) - map.get(2 * k);
  if (total > 0xFFFFFFFFu) throw Error(ErrTooManySectors);

  const SnapshotGeometry g = ComputeSnapshotGeometry(compression_.chunkSize, R.sectorSize, B, S0);
  const uint64_t groupSectors = uint64_t{g.groupBlocks} * B;
  const uint64_t bufferBytes = groupSectors * R.sectorSize;
  if (bufferBytes > 0xFFFFFFFFu) throw Error(ErrNotEnoughMemory);
  // 512-byte aligned, as unbuffered volume reads want it.
  std::vector<uint8_t> storage(bufferBytes + 511);
  uint8_t* buffer = storage.data() + ((512 - reinterpret_cast<uintptr_t>(storage.data()) % 512) % 512);
  std::vector<uint32_t> group;
  group.reserve(g.groupBlocks);

  OutputStream stream(*out_, R.sectorSize, g.streamBlock, g.streamChunk / g.streamBlock,
                      R.fsSectors / g.streamChunk + 2, g.offset, static_cast<int>(compression_.level),
                      PipelineThreads(threads_));
  FrozenCopier copier{snapshot.handle, stream, buffer, static_cast<uint32_t>(groupSectors),
                      R.sectorSize, progress, P.cancelFlag, static_cast<uint32_t>(total)};
  if (progress) progress(0, copier.total);

  for (uint32_t k = 0; 2 * k + 1 < n; ++k)
    copier.Copy(map.get(2 * k), map.get(2 * k + 1) - map.get(2 * k));

  // The lead blocks share a chunk with the metadata: they go right after it.
  // Every later group fills whole chunks, so hints may pick any order.
  const uint32_t lead = std::min(g.leadBlocks, blocks);
  auto copyGroup = [&](uint32_t first, uint32_t end) {
    group.clear();
    for (uint32_t j = first; j < end; ++j) {
      if (used.Test(j)) {
        group.push_back(j);
        used.Clear(j);
      }
    }
    for (size_t i = 0; i < group.size();) {
      size_t k = i + 1;
      while (k < group.size() && group[k] == group[k - 1] + 1) ++k;
      copier.Copy(S0 + group[i] * B, (group[k - 1] - group[i] + 1) * B);
      i = k;
    }
  };
  if (lead) copyGroup(0, lead);

  for (uint32_t cursor = lead;;) {
    uint32_t block = NextSetBit(used, cursor, blocks);
    if (block == blocks) break;
    cursor = block;
    SbReadHint hint{};
    hint.size = sizeof hint;
    Require(sbGetReadInfo(snapshot.handle, &hint));
    if (hint.flags & SB_HINT_VALID) {
      const uint64_t s = hint.sector;
      if (s > 0xFFFFFFFFu || s >= R.fsSectors) throw Error(ErrSnapStartTooBig);
      if (s < S0) throw Error(ErrSnapStartTooSmall);
      const uint64_t hinted = (s - S0) / B;
      if (hinted >= blocks || !used.Test(static_cast<uint32_t>(hinted))) throw Error(ErrSnapNotUncopied);
      block = static_cast<uint32_t>(hinted);
    }
    const uint32_t first = lead + (block - lead) / g.groupBlocks * g.groupBlocks;
    copyGroup(first, static_cast<uint32_t>(std::min<uint64_t>(uint64_t{first} + g.groupBlocks, blocks)));
  }
  if (copier.done != copier.total) throw Error(ErrSnapCountMismatch);

  Item item;
  stream.CloseStream(item.trailerPosition, item.trailerLength);
  if (R.kind != kFsNone || P.kind == kFsNone) {
    R.startSector = P.startSector;
  } else {
    // Sector mode over a file system: the engine's record, with every sector.
    R = P;
  }
  // The reader goes with this call.
  R.device = P.device;
  R.cancelFlag = P.cancelFlag;
  item.partition = R;
  item.options = stored;
  items_.push_back(item);
}

}  // namespace volcore
