// partition_file.h --- one read-only FUSE file holding an archive partition
#pragma once

#include <string>

#include "platform/stvattach/serve/archive_partition.h"
#include "platform/stvattach/state/mounts.h"

struct fuse;

namespace stvattach {

// Serves `partition` as the one file "partition" of a read-only folder.
class PartitionFile {
 public:
  explicit PartitionFile(ArchivePartition& partition) : partition_(partition) {}
  ~PartitionFile();

  // Mounts the folder on the folder `name` in the held folder `parent` (which
  // must stay open while this is mounted); false when it cannot.
  bool Mount(int parent, const std::string& name);
  // The mount as the mount table showed it once made.
  const MountEntry& mount() const { return mount_; }
  // Answers requests until the folder is unmounted (by Unmount or from
  // outside); run on a thread of its own.
  void Serve();
  // Detaches the mount, which ends Serve once nothing uses the file.
  void Unmount();

 private:
  ArchivePartition& partition_;
  struct fuse* fuse_ = nullptr;
  bool mounted_ = false;
  int parent_ = -1;
  std::string name_;
  MountEntry mount_;
};

}  // namespace stvattach
