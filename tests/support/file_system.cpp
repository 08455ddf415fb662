// File-system fixtures: dispatch by kind, tree handling and the checkers.
#include "tests/support/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "tests/support/fs_kinds.h"
#include "tests/support/run.h"

namespace stvtest {
namespace detail {

// Strips slashes at both ends only: "/DOCS/A.TXT/" gives "DOCS/A.TXT", while doubled slashes
// inside stay. A path of nothing but slashes gives "", which list_folder takes as the root and
// split_tree refuses.
std::string clean_path(const std::string& path) {
  size_t b = path.find_first_not_of('/');
  if (b == std::string::npos) return "";
  size_t e = path.find_last_not_of('/');
  return path.substr(b, e - b + 1);
}

// Completes argv in a fixed order: cluster size, label, extra arguments, then the path of the
// volume's file last. A null cluster_flag means that the caller has dealt with the size itself, as
// make_fat does because mkfs.fat counts sectors and not bytes.
void run_mkfs(const Volume& v, const FsSpec& spec, std::vector<std::string> argv, const char* cluster_flag,
              const char* label_flag) {
  if (cluster_flag && spec.cluster_size) argv.insert(argv.end(), {cluster_flag, std::to_string(spec.cluster_size)});
  if (!spec.label.empty()) argv.insert(argv.end(), {label_flag, spec.label});
  argv.insert(argv.end(), spec.extra_args.begin(), spec.extra_args.end());
  // The tool works on this file, not on the image. The commit follows run_checked, so a run that
  // throws puts nothing back on the volume.
  VolumeFile file(v);
  argv.push_back(file.path());
  run_checked(argv);
  file.commit();
}

// Folders come out once each, with the parents that entries only imply. Files keep their order and
// their duplicates, so with a path given twice the later entry is written last.
SplitTree split_tree(const Tree& files) {
  SplitTree split;
  std::set<std::string> seen;
  auto add_folder_chain = [&](const std::string& path) {
    // Walks the prefixes from the left: "A/B/C" adds "A", then "A/B", and the whole path once no
    // slash is left. The set drops those that an earlier entry added.
    for (size_t slash = path.find('/'); ; slash = path.find('/', slash + 1)) {
      std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
      if (!prefix.empty() && seen.insert(prefix).second) split.folders.push_back(prefix);
      if (slash == std::string::npos) break;
    }
  };
  for (const TreeEntry& e : files) {
    std::string path = clean_path(e.path);
    if (path.empty()) throw FixtureError("tree entry with an empty path");
    if (e.folder) {
      add_folder_chain(path);
    } else {
      // A file in the root has no slash and so needs no folder.
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) add_folder_chain(path.substr(0, slash));
      split.files.push_back({path, e.data, false});
    }
  }
  // Parents before children: a prefix sorts before its extensions.
  std::sort(split.folders.begin(), split.folders.end());
  return split;
}

// The counter gives each call in this process its own name beside the image, so add_ext can hold
// many at once. The caller must pass the path to remove_scratch; nothing else here deletes the
// file.
std::string scratch_file(const Volume& v, const std::string& data) {
  static int counter = 0;
  std::string path = v.image + ".src" + std::to_string(++counter);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw FixtureError("cannot write scratch file " + path);
  size_t n = std::fwrite(data.data(), 1, data.size(), f);
  // fclose writes out what is still buffered, so a full disk may show only here. It stands first
  // in the condition so that the file is closed after a short write too.
  bool ok = std::fclose(f) == 0 && n == data.size();
  if (!ok) throw FixtureError("cannot write scratch file " + path);
  return path;
}

void remove_scratch(const std::string& path) { std::remove(path.c_str()); }

}  // namespace detail

using namespace detail;

const char* fs_name(FsKind kind) {
  switch (kind) {
    case FsKind::Fat12: return "fat12";
    case FsKind::Fat16: return "fat16";
    case FsKind::Fat32: return "fat32";
    case FsKind::Ext2: return "ext2";
    case FsKind::Ext3: return "ext3";
    case FsKind::Ntfs: return "ntfs";
    case FsKind::Reiserfs: return "reiserfs";
    case FsKind::Swap: return "swap";
  }
  return "?";
}

namespace {
bool is_fat(FsKind k) { return k == FsKind::Fat12 || k == FsKind::Fat16 || k == FsKind::Fat32; }
bool is_ext(FsKind k) { return k == FsKind::Ext2 || k == FsKind::Ext3; }

// Being noreturn, it can end read_file without a return value there, and leaves no path in
// list_folder that goes on with unfilled names.
[[noreturn]] void cannot(const char* what, FsKind kind) {
  throw FixtureError(std::string("cannot ") + what + " on " + fs_name(kind) + " without a kernel mount");
}
}  // namespace

void make_fs(const Volume& v, const FsSpec& spec) {
  if (is_fat(spec.kind)) make_fat(v, spec);
  else if (is_ext(spec.kind)) make_ext(v, spec);
  else if (spec.kind == FsKind::Ntfs) make_ntfs(v, spec);
  else if (spec.kind == FsKind::Reiserfs) make_reiserfs(v, spec);
  else make_swap(v, spec);
  // The test for an empty tree matters for ReiserFS and swap: add_files throws for them even when
  // there is nothing to add. With files given, they are made first and then the call throws.
  if (!spec.files.empty()) add_files(v, spec.kind, spec.files);
}

void add_files(const Volume& v, FsKind kind, const Tree& files) {
  SplitTree tree = split_tree(files);
  if (is_fat(kind)) add_fat(v, tree);
  else if (is_ext(kind)) add_ext(v, tree);
  else if (kind == FsKind::Ntfs) add_ntfs(v, tree);
  else cannot("add files", kind);
}

std::string read_file(const Volume& v, FsKind kind, const std::string& path) {
  std::string p = clean_path(path);
  if (is_fat(kind)) return read_fat(v, p);
  if (is_ext(kind)) return read_ext(v, p);
  if (kind == FsKind::Ntfs) return read_ntfs(v, p);
  cannot("read files", kind);
}

std::vector<std::string> list_folder(const Volume& v, FsKind kind, const std::string& folder) {
  std::string p = clean_path(folder);
  std::vector<std::string> names;
  if (is_fat(kind)) names = list_fat(v, p);
  else if (is_ext(kind)) names = list_ext(v, p);
  else if (kind == FsKind::Ntfs) names = list_ntfs(v, p);
  else cannot("list folders", kind);
  // The listers return names as the tools print them, and debugfs includes the folder itself and
  // its parent.
  std::erase_if(names, [](const std::string& n) { return n.empty() || n == "." || n == ".."; });
  std::sort(names.begin(), names.end());
  return names;
}

// Swap and ReiserFS go to their own checks; for the others the checker's exit code alone decides,
// and anything but 0 counts as not clean.
CheckResult check_fs(const Volume& v, FsKind kind) {
  if (kind == FsKind::Swap) return check_swap(v);
  if (kind == FsKind::Reiserfs) return check_reiserfs(v);
  VolumeFile file(v);  // read-only: never committed
  RunResult r;
  if (is_fat(kind)) r = run({"fsck.fat", "-n", file.path()});
  else if (is_ext(kind)) r = run({"e2fsck", "-fn", file.path()});
  else r = run({"ntfsfix", "-n", file.path()});
  CheckResult c;
  c.exit_code = r.exit_code;
  c.output = r.output();
  c.clean = r.exit_code == 0;
  return c;
}

void expect_files(const Volume& v, FsKind kind, const Tree& files) {
  // A failed check is recorded without stopping, so the files are still compared. A file that
  // cannot be read throws from read_file and ends the loop.
  const CheckResult check = check_fs(v, kind);
  EXPECT_TRUE(check.clean) << fs_name(kind) << " check:\n" << check.output;
  for (const TreeEntry& f : files) {
    if (f.folder) continue;
    const std::string data = read_file(v, kind, f.path);
    // Up to 64 bytes gtest prints both contents on a mismatch; from 65 on only the two sizes are
    // shown, which can be equal when just the bytes differ.
    if (f.data.size() <= 64) EXPECT_EQ(data, f.data) << f.path;
    else EXPECT_TRUE(data == f.data) << f.path << ": " << data.size() << " bytes read, other contents than the "
                                     << f.data.size() << " written";
  }
}

}  // namespace stvtest
