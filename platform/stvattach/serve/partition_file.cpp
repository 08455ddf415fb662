// partition_file.cpp --- the FUSE operations of the partition file
//
// Notes:
// - The requests are answered by one thread (fuse_loop): the archive's
//   stream reads one chunk at a time and is not shared.
// - A failed archive read answers EIO to that read only; the file stays.
#define FUSE_USE_VERSION 31
#include "platform/stvattach/serve/partition_file.h"

#include <fuse.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace stvattach {

namespace {

constexpr const char* kFilePath = "/partition";

ArchivePartition& Partition() { return *static_cast<ArchivePartition*>(fuse_get_context()->private_data); }

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  st->st_uid = fuse_get_context()->uid;
  st->st_gid = fuse_get_context()->gid;
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0500;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kFilePath) != 0) return -ENOENT;
  st->st_mode = S_IFREG | 0400;
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(Partition().bytes());
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, kFilePath + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  if (std::strcmp(path, kFilePath) != 0) return -ENOENT;
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (std::strcmp(path, kFilePath) != 0) return -ENOENT;
  if (offset < 0) return -EINVAL;
  const int64_t n = Partition().Read(static_cast<uint64_t>(offset), size, reinterpret_cast<uint8_t*>(buffer));
  return n < 0 ? -EIO : static_cast<int>(n);
}

fuse_operations Operations() {
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  return ops;
}

}  // namespace

PartitionFile::~PartitionFile() {
  Unmount();
  if (fuse_) fuse_destroy(fuse_);
}

bool PartitionFile::Mount(int parent, const std::string& name) {
  char program[] = "stvattach-serve";
  char option[] = "-o";
  std::string options = std::string("ro,nosuid,nodev,noexec,fsname=") + kFileMountSource + ",subtype=stvattach";
  char* argv[] = {program, option, options.data(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  const fuse_operations ops = Operations();
  fuse_ = fuse_new(&args, &ops, sizeof ops, &partition_);
  fuse_opt_free_args(&args);
  if (fuse_ == nullptr) return false;
  // Named in the held folder: what is looked up is a name in a folder of the
  // user's alone. (Not "." in the folder: that would be looked up again once
  // mounted, before anything answers.)
  const HandlePath folder(parent);
  mounted_ = folder.ok() && fuse_mount(fuse_, (folder.path() + "/" + name).c_str()) == 0;
  if (!mounted_) return false;
  parent_ = parent;
  name_ = name;
  // Nothing answers requests yet: the table tells the mount, not a stat of it.
  const std::optional<MountEntry> made = mount_on(parent, name);
  if (made && made->source == kFileMountSource) {
    mount_ = *made;
  } else {
    mount_ = {.source = kFileMountSource};
    Unmount();
  }
  return mounted_;
}

void PartitionFile::Serve() { fuse_loop(fuse_); }

// Not fuse_unmount: that goes by the folder's path alone.
void PartitionFile::Unmount() {
  if (!mounted_) return;
  mounted_ = false;
  unmount(parent_, name_, mount_, true);
}

}  // namespace stvattach
