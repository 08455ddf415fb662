// File systems on a volume: make, fill, read back and check, with the real tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/volume.h"

namespace stvtest {

enum class FsKind { Fat12, Fat16, Fat32, Ext2, Ext3, Ntfs, Reiserfs, Swap };

// "fat16", "ext3", ... for test names and messages.
const char* fs_name(FsKind kind);

// One file or folder of a tree to put on a file system. Paths are relative to the
// root with '/' between names ("DOCS/README.TXT"); folders are made before files
// whatever the order, and a file's missing parent folders are made too.
struct TreeEntry {
  std::string path;
  std::string data;     // file contents (binary is fine)
  bool folder = false;
};
inline TreeEntry File(std::string path, std::string data) { return {std::move(path), std::move(data), false}; }
inline TreeEntry Folder(std::string path) { return {std::move(path), {}, true}; }
using Tree = std::vector<TreeEntry>;

// What to make. Unset numbers leave the tool's default.
struct FsSpec {
  FsKind kind = FsKind::Fat16;
  std::string label;              // volume label (FAT: at most 11 characters)
  // Bytes per cluster (FAT -s, NTFS -c) or block (ext -b, ReiserFS -b). Unset
  // for FAT16/FAT32: the largest that gives the type enough clusters.
  uint32_t cluster_size = 0;
  int fat_count = 0;              // FAT only: number of FATs (-f)
  // Hidden sectors written to FAT and NTFS boot sectors; unset: the volume's
  // start sector in its image.
  std::optional<uint64_t> hidden_sectors;
  std::vector<std::string> extra_args;  // appended to the mkfs command line as they are
  Tree files;                           // put on the new file system (add_files)
};

// Makes the file system on the volume, then adds its files. FAT is made with
// mkfs.fat, ext2/ext3 with mke2fs as the system expects them (-I 128 -O
// none,sparse_super,filetype,large_file, plus has_journal for ext3), NTFS with
// mkntfs (512-byte sectors, 255 heads, 63 sectors a track), ReiserFS with
// mkreiserfs, swap with mkswap. Throws FixtureError with the tool's output on failure.
void make_fs(const Volume& v, const FsSpec& spec);

// Adds files and folders to an existing file system: mtools for FAT, debugfs for
// ext2/ext3, ntfscp for NTFS (an ntfs-3g FUSE mount when the tree has folders).
// ReiserFS and swap cannot be filled without a kernel mount: FixtureError.
void add_files(const Volume& v, FsKind kind, const Tree& files);

// Contents of one file ("DIR/NAME.TXT"): mtype, debugfs cat, ntfscat. Throws
// FixtureError when the file is not there.
std::string read_file(const Volume& v, FsKind kind, const std::string& path);

// Names in one folder ("" for the root), sorted, without "." and "..".
std::vector<std::string> list_folder(const Volume& v, FsKind kind, const std::string& folder);

struct CheckResult {
  bool clean = false;   // the checker found nothing wrong
  int exit_code = -1;
  std::string output;   // what the checker printed, for failure messages
};

// Runs the read-only checker: fsck.fat -n, e2fsck -fn, ntfsfix -n,
// reiserfsck --check; for swap, the signature check. Never changes the volume.
CheckResult check_fs(const Volume& v, FsKind kind);

// The usual last step of a test that wrote a volume (restore, copy, move):
// check_fs finds it clean and every file of `files` reads back with its data
// (folders are skipped). Failures are recorded as gtest failures naming the
// checker's output or the file; a long file's contents are not printed.
void expect_files(const Volume& v, FsKind kind, const Tree& files);

}  // namespace stvtest
