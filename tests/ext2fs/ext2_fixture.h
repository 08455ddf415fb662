// ext2_fixture.h --- ext2/ext3 volumes for the module's tests: a tree of every
// kind of file put on volumes by mke2fs -d, loaded into memory devices and
// written back for e2fsck, dumpe2fs and debugfs.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/device/device_memory.h"
#include "generic/partition_info.h"
#include "tests/support/disk_image.h"

namespace exttest {

// The tree every volume holds: nested folders under "a" with a hard link
// (a/file.txt, a/b/hard.txt), a fast and a slow symbolic link, a random file;
// a fifo, a character and a block device and a socket in the root; and
// sparse/big, 5 GiB with three bytes at its end.
struct TreeCounts {
  uint32_t files, directories, extraLinks, symlinks, blockDevices, charDevices, sockets, fifos;
};
inline constexpr TreeCounts kTreeCounts{4, 6, 1, 2, 1, 1, 1, 1};
// Makes the tree once per test program and answers its folder.
const std::string& Tree();

struct VolumeSpec {
  const char* name;    // for test names
  bool ext3;
  uint32_t blockSize;  // 1024, 2048 or 4096
  uint32_t megabytes;
};

// mke2fs -q -F -t ext2|ext3 -I 128 -O none,sparse_super,filetype,large_file
// [,has_journal] -b B -g 1024 -d TREE on a fresh image of that size (several
// groups, so that sparse superblock copies exist). Answers the path.
std::string MakeVolume(const std::string& dir, const VolumeSpec& spec,
                       const std::vector<std::string>& extraArgs = {});

// The image's bytes as a device of the given sector size, and back.
std::unique_ptr<volcore::MemoryDevice> Load(const std::string& image, uint32_t sectorSize = 512);
void Save(const volcore::MemoryDevice& device, const std::string& image, uint64_t offset = 0,
          uint64_t bytes = 0);

// A record for the partition at `start` of `sectors` on the device.
volcore::PartitionInformation Record(volcore::simpledisk* device, uint32_t start, uint32_t sectors,
                                     uint8_t kind);

// e2fsck -fn [args] on an image: clean means exit 0 and nothing said beyond
// the pass lines and the summary.
struct Fsck {
  bool clean;
  std::string output;
};
Fsck E2fsck(const std::string& image, const std::vector<std::string>& args = {});
// e2fsck -fy on a copy at `scratch`: its exit code (0: nothing to change).
int E2fsckFix(const std::string& image, const std::string& scratch);

// dumpe2fs figures.
struct Dump {
  uint32_t blockCount, freeBlocks, freeInodes, blocksPerGroup, firstDataBlock;
  uint32_t blockSize, inodeCount, inodesPerGroup, reservedBlocks;
  uint32_t journalBlocks;                     // 0 without a journal
  std::string features;                       // "Filesystem features:" as listed
  std::set<uint32_t> usedBlocks;              // complement of the groups' free ranges
  std::vector<std::pair<uint32_t, uint32_t>> superblockCopies;  // group start, descriptor blocks
  std::string header;                         // dumpe2fs -h text
};
// Without `withBlocks`, the header figures only (usedBlocks and
// superblockCopies stay empty).
Dump DumpE2fs(const std::string& image, bool withBlocks = true);

// The value after "key:" in dumpe2fs -h text; empty when missing.
std::string HeaderField(const std::string& header, const std::string& key);

// debugfs -R request on an image; answers its standard output.
std::string Debugfs(const std::string& image, const std::string& request);

// debugfs rdump of /a compared with the tree's a/ (diff -r), and the stat of
// every other entry compared with the original volume's. Empty when equal.
// With `renumbered` (a copy into another layout) the inode numbers and block
// lists are left out of the stat comparison.
std::string CompareTree(const std::string& original, const std::string& copy, const std::string& scratch,
                        bool renumbered = false);

// What formatting or copying into a volume of `kind` is asked for, with
// blocks of `blockSectors` sectors (0: the engine's choice).
volcore::FormatParameters FormatParams(uint8_t kind, uint8_t blockSectors = 0);

}  // namespace exttest
