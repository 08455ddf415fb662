// Per-kind workers behind file_system.h (internal to the fixture library).
#pragma once

#include <string>
#include <vector>

#include "tests/support/file_system.h"

namespace stvtest::detail {

// A tree split into the folders to make (parents first) and the files.
struct SplitTree {
  std::vector<std::string> folders;
  std::vector<TreeEntry> files;
};
SplitTree split_tree(const Tree& files);

// Writes data to a scratch file beside the image and answers its path; the
// caller removes it with remove_scratch.
std::string scratch_file(const Volume& v, const std::string& data);
void remove_scratch(const std::string& path);

// Trims leading and trailing '/' from a tree path.
std::string clean_path(const std::string& path);

// Runs a mkfs tool on the volume: `argv` (the tool and its own options), then
// the cluster or block size as `cluster_flag` (when given and set in the
// file-system description), the label as `label_flag` (when set), the
// description's extra arguments and the volume's file. Throws FixtureError with the tool's output on failure.
void run_mkfs(const Volume& v, const FsSpec& spec, std::vector<std::string> argv, const char* cluster_flag,
              const char* label_flag);

void make_fat(const Volume& v, const FsSpec& spec);
void add_fat(const Volume& v, const SplitTree& tree);
std::string read_fat(const Volume& v, const std::string& path);
std::vector<std::string> list_fat(const Volume& v, const std::string& folder);

void make_ext(const Volume& v, const FsSpec& spec);
void add_ext(const Volume& v, const SplitTree& tree);
std::string read_ext(const Volume& v, const std::string& path);
std::vector<std::string> list_ext(const Volume& v, const std::string& folder);

void make_ntfs(const Volume& v, const FsSpec& spec);
void add_ntfs(const Volume& v, const SplitTree& tree);
std::string read_ntfs(const Volume& v, const std::string& path);
std::vector<std::string> list_ntfs(const Volume& v, const std::string& folder);

void make_reiserfs(const Volume& v, const FsSpec& spec);
void make_swap(const Volume& v, const FsSpec& spec);
CheckResult check_swap(const Volume& v);
CheckResult check_reiserfs(const Volume& v);

}  // namespace stvtest::detail
