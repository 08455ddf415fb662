// fat_format.cpp --- FAT format, relabel and the fix-ups after a sector-level restore
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/error.h"
#include "fat/fat_ondisk.h"
#include "fat/fat_processor.h"
#include "library/endian.h"

namespace volcore {

using namespace fatdisk;

// Needs blockCount and reservedSectors already computed, as they size the cluster bitmap and the
// boot area image. The image starts zeroed, so bytes that nobody fills in later are written as
// zeros.
void FATProcessor::InitNewLayout() {
  usedClusters.Resize(blockCount);
  reservedArea = std::make_unique<uint8_t[]>(size_t{reservedSectors} * 512);
  std::memset(reservedArea.get(), 0, size_t{reservedSectors} * 512);
}

// The bitmap must have its new size before the rank is built over it, and both come before the
// system area is written.
void FATProcessor::Format() {
  InitNewLayout();
  BuildUsedRank();
  WriteSystemArea();
}

// The check runs first and can still be cancelled; the label is changed only after it returns.
void FATProcessor::SetVolumeLabel(const FormatParameters& params) {
  if (!params.setLabel) return;
  Check(true, false, nullptr);
  SetLabelChars(params.label);
  DetachCancelFlag();  // once started, the relabel runs to its end
  WriteVolumeLabel();
}

void FATProcessor::FinishRestore(const FormatParameters& params) {
  if (!params.keepBootSector) {
    uint8_t bs[512];
    ReadSectors(0, 1, bs);
    uint16_t heads = 0, spt = 0;
    GetGeometry(heads, spt);
    le::put16(bs + kBsSectorsPerTrack, spt);
    le::put16(bs + kBsHeads, heads);
    // Hidden sectors are counted from hiddenBase: a start of 10063 with a base of 10000 stores 63.
    // The backup copy gets the same patched sector.
    le::put32(bs + kBsHiddenSectors, startSector - params.hiddenBase);
    WriteSectors(0, 1, bs);
    WriteBackupBootSector(bs);
  }
  MirrorActiveFat();
}

void FATProcessor::MirrorActiveFat() {
  if (fatCount < 2) return;
  // The active table is copied in pieces, so a 300-sector FAT with a 128-sector buffer moves as
  // 128, 128 and 44.
  const uint32_t piece = std::min(fatSectors, GetMaxBufferSize() / 512);
  std::vector<uint8_t> buffer(size_t{piece} * 512);
  for (uint32_t at = 0; at < fatSectors; at += piece) {
    uint32_t n = std::min(piece, fatSectors - at);
    ReadSectors(reservedSectors + activeFat * fatSectors + at, n, buffer.data());
    for (uint32_t copy = 0; copy < fatCount; ++copy)
      if (copy != activeFat) WriteSectors(reservedSectors + copy * fatSectors + at, n, buffer.data());
  }
}

void FATProcessor::FixBootManagerCopy(const uint8_t* managerTemplate, uint32_t bpbEnd) {
  if (bootSectorAddress == 0) return;
  // bootSectorAddress is an absolute device sector, 0 meaning none. It must fall in this volume's
  // data area; the 64-bit sums keep the end from wrapping.
  uint64_t from = uint64_t{startSector} + firstDataSector;
  uint64_t to = uint64_t{startSector} + sectorCount;
  if (bootSectorAddress < from || bootSectorAddress >= to) {
    bootSectorAddress = 0;
    return;
  }
  uint32_t relative = bootSectorAddress - startSector;
  uint8_t sector[512];
  ReadSectors(relative, 1, sector);
  // Without the signature and a jump opcode the sector is no boot sector, so it is left unwritten
  // and the address is forgotten.
  if (le::get16(sector + kBsSignature) != kBootSignature || (sector[0] != 0xE9 && sector[0] != 0xEB)) {
    bootSectorAddress = 0;
    return;
  }
  if (managerTemplate) std::memcpy(sector, managerTemplate, 512);
  // Order matters: the template replaces the whole sector, the volume's parameter block goes over
  // it from byte 11, and the hidden-sector count inside that block is set last.
  std::memcpy(sector + 11, reservedArea.get() + 11, bpbEnd - 11);
  le::put32(sector + kBsHiddenSectors, startSector);
  WriteSectors(relative, 1, sector);
}

}  // namespace volcore
