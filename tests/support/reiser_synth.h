// A ReiserFS 3.6 volume with files in it, written block by block. No tool here
// writes into ReiserFS and there is no kernel driver to mount it, so the tree is
// laid out by this helper on an empty volume that mkreiserfs made: 3.6 keys and
// stat data, directory entries in r5-hash order with names padded to 8 bytes,
// tails, indirect items (an all-zero block becomes a hole), hard links,
// symbolic links and device nodes. Used blocks can be spread with free gaps and
// nodes kept small, so that a small volume gets a tree of height 3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/volume.h"

namespace stvtest {

struct ReiserEntry {
  enum Kind { File, Folder, Symlink, HardLink, CharDevice, BlockDevice, Fifo, Socket };
  std::string path;   // "dir/name"; parent folders must come earlier in the list
  Kind kind = File;
  std::string data;   // file contents; link target; for HardLink the path of the file
  uint32_t device = 0;
};

struct ReiserLayout {
  uint32_t leaf_items = 0;    // at most this many items per leaf (0: as many as fit)
  uint32_t node_children = 0; // at most this many children per internal node (0: as many as fit)
  uint32_t gap_every = 0;     // leave one free block after every this many allocated (0: none)
  uint32_t tail_limit = 2048; // files up to this size are kept in a tail
};

// What was written, for comparing with a processor's check.
struct ReiserManifest {
  uint32_t files = 0, directories = 0, symlinks = 0, block_devices = 0, char_devices = 0;
  uint32_t fifos = 0, sockets = 0, extra_links = 0;
  uint64_t file_bytes = 0;
  uint32_t height = 0;       // levels of the tree (1: a root leaf)
  uint32_t nodes = 0;        // leaves and internal nodes
  uint32_t data_blocks = 0;  // unformatted blocks
  uint32_t root = 0;
  uint32_t end_of_used = 0;  // one past the highest used block
};

// Replaces the root directory of an empty 3.6 volume (mkreiserfs -f -f, 4 KiB
// blocks) with the entries. Throws FixtureError when they do not fit.
ReiserManifest synthesise_reiserfs(const Volume& v, const std::vector<ReiserEntry>& entries,
                                   const ReiserLayout& layout = {});

}  // namespace stvtest
