// fat_fixture.h --- FAT volumes for the FAT module's tests: made by mkfs.fat,
// filled with mtools, loaded into memory devices and written back for checking.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/device/device_memory.h"
#include "generic/partition_info.h"
#include "tests/support/disk_image.h"

namespace fattest {

// How to make one test volume (a whole image file, no partition table).
struct VolumeSpec {
  std::string name;        // for test names
  stvtest::FsKind kind;
  uint32_t sectors;        // volume size
  uint32_t spc;            // sectors per cluster
  int fats;                // number of FATs
  bool secondFatActive = false;  // FAT32: mirroring off, FAT 1 active
};

// A populated volume: nested folders, long names, empty and fragmented files and
// deleted entries. Answers the image path; `files` receives path -> contents of
// every file left on it.
std::string MakePopulated(const std::string& dir, const VolumeSpec& spec, std::map<std::string, std::string>* files);

// Runs an mtools command on a whole-file image.
void Mtools(const std::vector<std::string>& argv);

// The image's bytes as a memory device, and back.
std::unique_ptr<volcore::MemoryDevice> Load(const std::string& image);
void Save(const volcore::MemoryDevice& device, const std::string& image, uint64_t offset = 0, uint64_t bytes = 0);

// A record for the partition at `start` of `sectors` on the device.
volcore::PartitionInformation Record(volcore::simpledisk* device, uint32_t start, uint32_t sectors, uint8_t kind);

// Every file of the image (mcopy -s), path -> contents.
std::map<std::string, std::string> ReadTree(const std::string& image, const std::string& scratch);

// fsck.fat -n; answers its output and whether it was clean.
bool FsckClean(const std::string& image, std::string* output = nullptr);

// Independent reading of a FAT volume, for reference sets.
struct Geometry {
  uint32_t reserved, fats, fatSectors, rootSectors, spc, firstData, clusters, activeFat;
  bool fat32, fat12;
};
Geometry ReadGeometry(const std::vector<uint8_t>& bytes, uint32_t start = 0);
uint32_t FatEntry(const std::vector<uint8_t>& bytes, const Geometry& g, uint32_t fat, uint32_t cluster,
                  uint32_t start = 0);
void SetFatEntry(std::vector<uint8_t>& bytes, const Geometry& g, uint32_t fat, uint32_t cluster, uint32_t value);

}  // namespace fattest
