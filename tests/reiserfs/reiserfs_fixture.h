// reiserfs_fixture.h --- ReiserFS volumes for the module's tests: made by mkreiserfs,
// filled by the synthesiser, loaded into memory devices and written back for checking
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/device/device_memory.h"
#include "generic/partition_info.h"
#include "tests/support/disk_image.h"
#include "tests/support/reiser_synth.h"

namespace reisertest {

// The volumes the tests synthesise: 4 KiB blocks, the superblock in block 16.
constexpr uint32_t kBs = 4096;
constexpr uint32_t kSbBlock = 16;
inline uint8_t* Block(volcore::MemoryDevice& d, uint32_t b) { return d.sector(b * (kBs / 512)); }

// A damage done to a synthesised volume, and the error the check must give
// for it (null: the check passes it).
struct Damage {
  const char* name;
  std::function<void(volcore::MemoryDevice&, const stvtest::ReiserManifest&)> apply;
  const volcore::ErrorEntry* expected;
};

// An empty volume of `mib` MiB as a whole image file: mkreiserfs with `args`
// ("--format", "3.5", "-b", "8192" ...).
std::string MakeEmpty(const std::string& dir, const std::string& name, uint32_t mib,
                      const std::vector<std::string>& args = {});

// A populated 3.6 volume: folders, tails, indirect files with a hole, a hard
// link, a symbolic link and devices; `tall` keeps nodes small so that the tree
// has height 3, and spreads the used blocks with free gaps.
struct Populated {
  std::string image;
  std::vector<stvtest::ReiserEntry> entries;
  stvtest::ReiserManifest manifest;
};
Populated MakePopulated(const std::string& dir, const std::string& name, uint32_t mib, bool tall);

std::unique_ptr<volcore::MemoryDevice> Load(const std::string& image, uint32_t extraSectors = 0);
void Save(const volcore::MemoryDevice& device, const std::string& image, uint64_t offset = 0,
          uint64_t bytes = 0);

volcore::PartitionInformation Record(volcore::simpledisk* device, uint32_t start, uint32_t sectors);

// debugreiserfs figures of a volume file.
struct DebugInfo {
  uint32_t blocks = 0, freeBlocks = 0, root = 0, height = 0;
};
DebugInfo Debug(const std::string& image);

// reiserfsck --check on a copy; empty when clean, else its output.
std::string FsckProblems(const std::string& image);

// grub-fstest cmp of every regular file and symbolic-link target of the entries;
// empty when all match, else what differed.
std::string CompareFiles(const std::string& image, const std::vector<stvtest::ReiserEntry>& entries);

// What formatting or copying into a ReiserFS volume is asked for: the
// source's layout kept exactly, or the smallest volume that holds it.
volcore::FormatParameters FormatParams(bool exact = false, bool minimal = false);

}  // namespace reisertest
