// drive_processes.cpp --- telling an entry's own helper and mount tool from any process its pids name
//
// Notes:
// - The helper is told by what it was started with (its slot and letters)
//   and by the state folder it holds open for its life: a helper of another
//   runtime folder, or of another drive here, is none of this entry's.
// - The mount tool is the helper's child: the helper takes the orphans of
//   what it starts, and the tool's running process is the one it leaves.
// - With the helper gone, the tool is told by the partition file it reads:
//   it holds a descriptor on the partition file's mount, which is this
//   drive's by its source and device. A FUSE server's own connection cannot
//   be asked of a process (its /dev/fuse descriptor names no connection),
//   and its arguments name handle paths, not the drive's folder. fdinfo
//   answers without asking any file system, so a stopped server holds
//   nothing up.
#include "platform/stvattach/state/drive_processes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/stvattach/state/attach_entries.h"
#include "platform/stvattach/state/mounts.h"
#include "platform/stvattach/state/owned_folder.h"

namespace stvattach {

namespace {

// A running process of this user's named `name`, or either of `other`.
bool RunningAs(const std::optional<HeldProcess>& p, const char* name, const char* other = nullptr) {
  return p && p->running() && p->this_users() && (p->name() == name || (other != nullptr && p->name() == other));
}

std::optional<HeldProcess> Helper(const OwnedFolder& state, const AttachedDisk& disk) {
  std::optional<HeldProcess> helper = HeldProcess::open({disk.helper, disk.helperStart});
  if (!RunningAs(helper, "stvattach-serve")) return std::nullopt;
  // "stvattach-serve ID LETTERS ITEM BEFORE AFTER"
  const std::optional<std::vector<std::string>> arguments = helper->arguments();
  if (!arguments || arguments->size() != 6 || (*arguments)[1] != std::to_string(disk.id) ||
      (*arguments)[2] != std::to_string(disk.letters))
    return std::nullopt;
  const std::optional<OpenFile> folder = open_file(state.fd());
  const std::optional<std::vector<OpenFile>> held = helper->open_files();
  if (!folder || !held || std::find(held->begin(), held->end(), *folder) == held->end()) return std::nullopt;
  return helper;
}

std::optional<HeldProcess> Server(const OwnedFolder& state, const AttachedDisk& disk,
                                  const std::optional<HeldProcess>& helper) {
  std::optional<HeldProcess> server = HeldProcess::open({disk.server, disk.serverStart});
  if (!RunningAs(server, "fusefat", "ntfs-3g")) return std::nullopt;
  if (helper) {
    if (server->parent() != helper->id().pid) return std::nullopt;
    return server;
  }
  const std::optional<MountEntry> file = mount_on(state.sub("files", false).fd(), std::to_string(disk.id));
  if (!file || !is_mount_of(*file, {.device = disk.fileMount, .source = kFileMountSource})) return std::nullopt;
  const std::optional<std::vector<OpenFile>> held = server->open_files();
  if (!held || std::none_of(held->begin(), held->end(),
                            [&](const OpenFile& f) { return std::to_string(f.mount) == file->id; }))
    return std::nullopt;
  return server;
}

}  // namespace

DriveProcesses drive_processes(const OwnedFolder& state, const AttachedDisk& disk) {
  DriveProcesses found;
  found.helper = Helper(state, disk);
  found.server = Server(state, disk, found.helper);
  return found;
}

}  // namespace stvattach
