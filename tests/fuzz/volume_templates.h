// Small FAT, NTFS and ReiserFS volumes made by the real mkfs tools, held in
// memory, with the sector ranges of their metadata, over which fuzz bytes are laid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stvfuzz {

struct SectorRange {
  uint32_t first, count;
};

struct VolumeTemplate {
  std::string name;            // "fat12", "ntfs", ...
  uint8_t kind = 0;            // the file-system kind a partition record gives
  std::vector<uint8_t> bytes;  // the whole volume
  // Boot sectors, FAT sectors, root and directory clusters; NTFS boot sector,
  // MFT records, $MFT bitmap, $Bitmap, root index; ReiserFS superblock,
  // bitmap, journal header, tree nodes and the journal's first transaction.
  std::vector<SectorRange> metadata;
};

// Made once per process by mkfs.fat / mkntfs and filled with files. When
// STV_FUZZ_TEMPLATES names a folder, the volumes are kept there and reused,
// so every process of a fuzzing run sees the same bytes.
const std::vector<VolumeTemplate>& FatTemplates();  // FAT12, FAT16, FAT32
const std::vector<VolumeTemplate>& NtfsTemplates();
// mkreiserfs with a small journal, filled by the test volume synthesiser so
// that the tree has internal nodes, tails, indirect items and links.
const std::vector<VolumeTemplate>& ReiserTemplates();

// Lays `data` over the template's metadata ranges from range `firstRange` on,
// byte for byte, into `volume` (a copy of the template's bytes); answers the
// byte ranges it changed, for PutBack.
std::vector<std::pair<size_t, size_t>> LayOver(const VolumeTemplate& t, uint32_t firstRange,
                                               const uint8_t* data, size_t size,
                                               std::vector<uint8_t>& volume);
void PutBack(const VolumeTemplate& t, const std::vector<std::pair<size_t, size_t>>& changed,
             std::vector<uint8_t>& volume);

}  // namespace stvfuzz
