// NTFS fixtures: mkntfs, ntfscp and ntfscat on a copy of the volume.
//
// Notes: the ntfs-3g tools have no way to make a folder without mounting, so a
// tree with folders goes through an ntfs-3g FUSE mount; plain files in the root
// need no mount.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fs_kinds.h"
#include "tests/support/run.h"

namespace stvtest::detail {

// Formats NTFS volumes, fills them with a tree and reads files or folder listings back, by running
// external tools. Filling and reading open a VolumeFile and hand its path to the tool. Only
// add_ntfs calls commit, after the whole tree is in, so a throw on the way skips it.
void make_ntfs(const Volume& v, const FsSpec& spec) {
  std::vector<std::string> argv = {"mkntfs", "-F", "-Q", "-q", "-s", std::to_string(v.sector_size),
                                   "-p", std::to_string(spec.hidden_sectors.value_or(v.start_sector())),
                                   "-H", "255", "-S", "63"};
  run_mkfs(v, spec, std::move(argv), "-c", "-L");
}

namespace {

void add_by_mount(const std::string& part, const SplitTree& tree) {
  namespace fs = std::filesystem;
  std::string mnt = part + ".mnt";
  fs::create_directory(mnt);
  RunResult m = run({"ntfs-3g", part, mnt});
  if (!m.ok()) {
    fs::remove(mnt);
    throw FixtureError("folders on NTFS need an ntfs-3g FUSE mount, which failed here:\n" + m.output());
  }
  // Errors are collected, not thrown, while the volume is mounted: a throw here would skip the
  // unmount below.
  std::string failure;
  try {
    for (const std::string& folder : tree.folders) fs::create_directories(mnt + "/" + folder);
    for (const TreeEntry& f : tree.files) {
      std::ofstream out(mnt + "/" + f.path, std::ios::binary | std::ios::trunc);
      out.write(f.data.data(), static_cast<std::streamsize>(f.data.size()));
      // Closing flushes what is still buffered, so the test after it catches a failed open, write
      // or flush alike.
      out.close();
      if (!out) failure += "cannot write " + f.path + "\n";
    }
  } catch (const std::exception& e) {
    failure += e.what();
  }
  RunResult u = run({"umount", mnt});
  // An ordinary user may be refused umount but can release a FUSE mount of their own with
  // fusermount. The message below then carries the second tool's output only.
  if (!u.ok()) u = run({"fusermount", "-u", mnt});
  std::error_code ec;
  // If the unmount failed this fails too; the error_code form keeps it from throwing before the
  // collected failures are reported.
  fs::remove(mnt, ec);
  if (!u.ok()) failure += "cannot unmount " + mnt + ":\n" + u.output();
  if (!failure.empty()) throw FixtureError("filling NTFS through a mount failed:\n" + failure);
}

}  // namespace

void add_ntfs(const Volume& v, const SplitTree& tree) {
  // A single folder sends the whole tree through the mount, root files included.
  bool nested = !tree.folders.empty();
  VolumeFile file(v);
  if (nested) {
    add_by_mount(file.path(), tree);
  } else {
    for (const TreeEntry& f : tree.files) {
      std::string src = scratch_file(v, f.data);
      RunResult r = run({"ntfscp", "-f", file.path(), src, "/" + f.path});
      // Removed before the result is checked, so a failed copy leaves no scratch file.
      remove_scratch(src);
      if (!r.ok()) throw FixtureError("ntfscp of " + f.path + " failed:\n" + r.output());
    }
  }
  file.commit();
}

std::string read_ntfs(const Volume& v, const std::string& path) {
  VolumeFile file(v);
  RunResult r = run({"ntfscat", "-f", file.path(), "/" + path});
  if (!r.ok()) throw FixtureError("ntfscat cannot read " + path + " from " + v.image + ":\n" + r.err);
  return r.out;
}

std::vector<std::string> list_ntfs(const Volume& v, const std::string& folder) {
  VolumeFile file(v);
  RunResult r = run({"ntfsls", "-f", file.path(), "-p", "/" + folder});
  if (!r.ok()) throw FixtureError("ntfsls cannot list " + folder + " in " + v.image + ":\n" + r.err);
  std::vector<std::string> names;
  size_t start = 0;
  // "a\nbc\n" gives "a" (0 to 1) and "bc" (2 to 4); start is then 5, the size, so the final
  // newline adds no empty name. A last line without a newline is kept.
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    names.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace stvtest::detail
