// archive_maker.h --- archives of one partition (FAT or NTFS) for the driver and attach tests, made by the engine's builder
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/disk_image.h"

namespace drvtest {

using Bytes = std::vector<uint8_t>;

Bytes ReadHost(const std::string& path);
void WriteHost(const std::string& path, const Bytes& bytes);
Bytes Noise(size_t n, uint32_t seed);

// Disks up to this size are loaded into memory (and may be patched); larger
// ones are read in place from their sparse image and take no patch.
inline constexpr uint64_t kLoadedDiskBytes = 256ull << 20;

struct ArchiveSpec {
  stvtest::FsSpec fs;
  uint64_t diskBytes = 12 << 20;
  uint64_t split = 0;         // volume limit; 0 one volume
  bool sectorMode = false;    // store every sector
  std::string password;       // empty: none
  // Changes the disk image (whole image bytes) after the file system is made.
  std::function<void(Bytes& image, const stvtest::Partition& part)> patch;
  bool patchAfterCheck = false;  // patch only what is imaged, after the file-system check
};

struct MadeArchive {
  stvtest::DiskImage disk;
  std::vector<std::string> volumes;  // file names in the folder, the last one without a number
  Bytes partition;                   // the partition's bytes as imaged; empty past kLoadedDiskBytes
};

// Images partition 1 of a new disk "<folder>/<prefix>.img" into volumes
// "<prefix>N.vkz" and "<prefix>.vkz" in `folder`. Throws on failure.
MadeArchive MakeArchive(const std::string& folder, const std::string& prefix, const ArchiveSpec& spec);

}  // namespace drvtest
