// fs_none.cpp --- the no-file-system processor: sector copies, moves, imaging, boot-sector fix-up
//
// Notes:
// - Copies run in chunks of the larger of 64 sectors and 4 MiB, counted in
//   the larger of the two sector sizes.
// - A move to a higher start that overlaps the old place runs backwards, so
//   that no source sector is overwritten before it has been read.
// - Only bytes 24..31 of a FAT/NTFS boot sector (sectors per track, heads,
//   hidden sectors) depend on where the partition lies; they are patched in
//   the first chunk on its way, or on disk after a restore.
#include "fsnone/fs_none.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "generic/iface.h"
#include "library/endian.h"

namespace volcore {

namespace {

constexpr uint32_t kFormatBytes = 69632;  // zeroed at the start by Format

bool IsBootKind(uint8_t kind) { return kind == kFsNtfs || kind == kFsFat16 || kind == kFsFat32; }

// A FAT or NTFS boot sector: a jump at byte 0 and the 0xAA55 signature.
bool LooksLikeBootSector(const uint8_t* s, uint32_t size) {
  return size >= 512 && (s[0] == 0xE9 || s[0] == 0xEB) && le::get16(s + 510) == 0xAA55;
}

}  // namespace

void NoFSProcessor::Open() { blockCount = sectorCount; }

void NoFSProcessor::Check(bool, bool, const PartitionInformation*) {}

uint32_t NoFSProcessor::ChunkSectors(uint32_t largerSectorSize) {
  return std::max<uint32_t>(64, GetMaxBufferSize() / largerSectorSize);
}

void NoFSProcessor::CalculateParameters(const FormatParameters& params, FSProcessor* source) {
  if (params.clusterSize > 1) throw Error(ErrFormatImpossible);
  if (source) {
    const uint32_t from = source->sectorCount;
    if (from == 0 || source->sectorSize == 0) throw Error(ErrResizeImpossible);
    uint64_t size;
    if (sectorSize < source->sectorSize) {
      if (source->sectorSize % sectorSize) throw Error(ErrResizeImpossible);
      uint32_t ratio = source->sectorSize / sectorSize;
      if (sectorCount / ratio < from) throw Error(ErrResizeImpossible);
      size = uint64_t{ratio} * from;
    } else {
      if (sectorSize % source->sectorSize) throw Error(ErrResizeImpossible);
      uint32_t ratio = sectorSize / source->sectorSize;
      size = (from - 1) / ratio + 1;
      if (size > sectorCount) throw Error(ErrResizeImpossible);
    }
    sectorCount = static_cast<uint32_t>(size);
    if (source->GetType() == kFsNone) {
      if (auto* raw = dynamic_cast<NoFSProcessor*>(source)) fixBootSector = raw->fixBootSector;
    } else if (IsBootKind(source->GetType())) {
      fixBootSector = 1;
    }
  } else {
    if (params.minimalSize) sectorCount = 1;
    freeBlocks = sectorCount;
  }
  blockCount = sectorCount;
  hiddenSectors = startSector - params.hiddenBase;
}

void NoFSProcessor::PatchBootSector(uint8_t* sector) const {
  if (!fixBootSector || !LooksLikeBootSector(sector, sectorSize)) return;
  uint16_t heads, perTrack;
  GetGeometry(heads, perTrack);
  le::put16(sector + 24, perTrack);
  le::put16(sector + 26, heads);
  le::put32(sector + 28, hiddenSectors);
}

void NoFSProcessor::FixBootSectorOnDisk() {
  if (!fixBootSector) return;
  std::vector<uint8_t> sector(sectorSize);
  ReadSectors(0, 1, sector.data());
  if (!LooksLikeBootSector(sector.data(), sectorSize)) return;
  PatchBootSector(sector.data());
  WriteSectors(0, 1, sector.data());
}

void NoFSProcessor::CopyFrom(FSProcessor& source) {
  const bool sameDevice = device && device == source.device;
  if (sameDevice && startSector == source.startSector) {
    FixBootSectorOnDisk();
    return;
  }
  progressTotal = sectorCount;
  progress(0, progressTotal);

  const uint32_t from = source.sectorCount;
  const uint32_t larger = std::max(sectorSize, source.sectorSize);
  const uint32_t chunk = ChunkSectors(larger);
  std::vector<uint8_t> buffer(uint64_t{chunk} * larger);

  if (sameDevice && startSector > source.startSector &&
      startSector - source.startSector < sectorCount) {
    // The destination overlaps the source from above: copy from the end.
    uint32_t pos = from;
    while (pos > 0) {
      uint32_t n = std::min(chunk, pos);
      pos -= n;
      source.ReadSectors(pos, n, buffer.data());
      if (pos == 0) PatchBootSector(buffer.data());
      WriteSectors(pos, n, buffer.data());
      progress(sectorsWritten, progressTotal);
    }
  } else if (source.sectorSize < sectorSize) {
    // Several source sectors make one of ours; pad the last one with zeros.
    const uint32_t ratio = sectorSize / source.sectorSize;
    const uint32_t step = chunk * ratio;
    for (uint32_t pos = 0; pos < from;) {
      uint32_t n = std::min(step, from - pos);
      uint32_t out = (n + ratio - 1) / ratio;
      std::memset(buffer.data() + uint64_t{n} * source.sectorSize, 0,
                  uint64_t{out} * sectorSize - uint64_t{n} * source.sectorSize);
      source.ReadSectors(pos, n, buffer.data());
      if (pos == 0) PatchBootSector(buffer.data());
      WriteSectors(pos / ratio, out, buffer.data());
      progress(sectorsWritten, progressTotal);
      pos += n;
    }
  } else {
    const uint32_t ratio = source.sectorSize / sectorSize;
    for (uint32_t pos = 0; pos < from;) {
      uint32_t n = std::min(chunk, from - pos);
      source.ReadSectors(pos, n, buffer.data());
      if (pos == 0) PatchBootSector(buffer.data());
      WriteSectors(pos * ratio, n * ratio, buffer.data());
      progress(sectorsWritten, progressTotal);
      pos += n;
    }
  }

  if (sectorSize == 512 && source.sectorSize == 512) FollowBootRecord(source);
}

void NoFSProcessor::FollowBootRecord(const FSProcessor& source) {
  const uint32_t address = source.bootSectorAddress;
  if (address < source.startSector || uint64_t{address} >= uint64_t{source.startSector} + sectorCount)
    return;
  bootSectorAddress = address + (startSector - source.startSector);
  // The partition's own first sector was patched with the first chunk.
  if (bootSectorAddress <= startSector) return;
  uint8_t sector[512];
  ReadSectors(bootSectorAddress - startSector, 1, sector);
  if (!LooksLikeBootSector(sector, sizeof sector)) {
    bootSectorAddress = 0;
    return;
  }
  if (!fixBootSector) return;
  uint16_t heads, perTrack;
  GetGeometry(heads, perTrack);
  le::put16(sector + 24, perTrack);
  le::put16(sector + 26, heads);
  le::put32(sector + 28, startSector);
  WriteSectors(bootSectorAddress - startSector, 1, sector);
}

void NoFSProcessor::Format() {
  const uint32_t first = std::min<uint32_t>((kFormatBytes + sectorSize - 1) / sectorSize, sectorCount);
  std::vector<uint8_t> zeros(uint64_t{first} * sectorSize);
  WriteSectors(0, first, zeros.data());
  if (sectorCount > first) WriteSectors(sectorCount - 1, 1, zeros.data());
}

void NoFSProcessor::CopyUsedSectors(FSProcessor& output) {
  output.progressTotal = sectorCount;
  output.progress(0, output.progressTotal);
  const uint32_t larger = std::max(sectorSize, output.sectorSize);
  const uint32_t chunk = ChunkSectors(larger);
  std::vector<uint8_t> buffer(uint64_t{chunk} * larger);
  for (uint32_t pos = 0; pos < sectorCount;) {
    uint32_t n = std::min(chunk, sectorCount - pos);
    ReadSectors(pos, n, buffer.data());
    output.WriteSectors(pos, n, buffer.data());
    output.progress(output.sectorsWritten, output.progressTotal);
    pos += n;
  }
}

void NoFSProcessor::FinishRestore(const FormatParameters& params) {
  hiddenSectors = startSector - params.hiddenBase;
  if (!params.keepBootSector) FixBootSectorOnDisk();
}

void NoFSProcessor::LoadPartitionInfo(const PartitionInformation& in) {
  if (in.sectorCount == 0 || in.sectorSize == 0) throw Error(ErrNoFsBadPartitionInfo);
  // The sector size sizes every buffer handed to the device.
  if (device && in.sectorSize != device->sectorSize) throw Error(ErrNoFsBadPartitionInfo);
  sectorCount = in.sectorCount;
  sectorSize = in.sectorSize;
  if (IsBootKind(in.kind)) fixBootSector = 1;
  blockCount = sectorCount;
}

void NoFSProcessor::GetSnapshotMap(NumberArray& regions, Bitmap& used) {
  regions.Resize(0, 0);
  used.Resize(sectorCount);
  used.SetRange(0, sectorCount, true);
}

FSProcessor* CreateNoFSProcessor() { return new NoFSProcessor; }

void RegisterNoFSProcessor() { ProcessorCreators[kFsNone] = &CreateNoFSProcessor; }

}  // namespace volcore
