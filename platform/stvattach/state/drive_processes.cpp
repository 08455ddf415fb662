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
//   drive's by its source and device. A FUSE server's own connection is
//   told by fdinfo of its /dev/fuse descriptor only from Linux 6.16 on, and
//   its arguments name handle paths, not the drive's folder. fdinfo
//   answers without asking any file system, so a stopped server holds
//   nothing up.
// - A process is only told gone from the pid namespace it was recorded in
//   (elsewhere its pid names another process, or none), and a held file only
//   told apart in its mount namespace (mount ids are each namespace's own).
//   What cannot be read while the process is there tells nothing.
#include "platform/stvattach/state/drive_processes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/stvattach/state/attach_entries.h"
#include "platform/stvattach/state/mounts.h"
#include "platform/stvattach/state/owned_folder.h"

namespace stvattach {

namespace {

using Found = HeldProcess::Found;

// A running process of this user's named `name`, or either of `other`.
bool RunningAs(const std::optional<HeldProcess>& p, const char* name, const char* other = nullptr) {
  return p && p->running() && p->this_users() && (p->name() == name || (other != nullptr && p->name() == other));
}

// What `p` tells when what it is asked cannot be read: nothing while it runs.
Found Unread(const HeldProcess& p) { return {std::nullopt, p.running()}; }

Found Helper(const OwnedFolder& state, const AttachedDisk& disk) {
  Found helper = HeldProcess::find({disk.helper, disk.helperStart});
  if (!RunningAs(helper.held, "stvattach-serve")) return {std::nullopt, helper.unknown};
  // "stvattach-serve ID LETTERS ITEM BEFORE AFTER"
  const std::optional<std::vector<std::string>> arguments = helper.held->arguments();
  if (!arguments) return Unread(*helper.held);
  if (arguments->size() != 6 || (*arguments)[1] != std::to_string(disk.id) ||
      (*arguments)[2] != std::to_string(disk.letters))
    return {};
  const std::optional<OpenFile> folder = open_file(state.fd());
  if (!folder) return {std::nullopt, true};
  const std::optional<std::vector<OpenFile>> held = helper.held->open_files();
  if (!held) return Unread(*helper.held);
  if (std::find(held->begin(), held->end(), *folder) != held->end()) return helper;
  // The same folder through another mount cannot be told from another
  // folder: a held file with its inode through another mount of its file
  // system, or of one not in this process's mount table.
  const std::vector<MountEntry> table = mount_table();
  const auto DeviceOf = [&](uint64_t mount) {
    const auto m =
        std::find_if(table.begin(), table.end(), [&](const MountEntry& e) { return e.id == std::to_string(mount); });
    return m != table.end() ? m->device : std::string();
  };
  const std::string device = DeviceOf(folder->mount);
  const bool elsewhere = std::any_of(held->begin(), held->end(), [&](const OpenFile& f) {
    if (f.inode != folder->inode || f.mount == folder->mount) return false;
    const std::string other = DeviceOf(f.mount);
    return other.empty() || other == device;
  });
  return {std::nullopt, elsewhere};
}

Found Server(const OwnedFolder& state, const AttachedDisk& disk, const Found& helper) {
  if (helper.unknown) return {std::nullopt, true};
  Found server = HeldProcess::find({disk.server, disk.serverStart});
  if (!RunningAs(server.held, "fusefat", "ntfs-3g")) return {std::nullopt, server.unknown};
  if (helper.held) {
    if (server.held->parent() != helper.held->id().pid) return {};
    return server;
  }
  const std::optional<MountEntry> file = mount_on(state.sub("files", false).fd(), std::to_string(disk.id));
  if (!file || !is_mount_of(*file, {.device = disk.fileMount, .source = kFileMountSource})) return {};
  const std::optional<std::vector<OpenFile>> held = server.held->open_files();
  if (!held) return Unread(*server.held);
  if (std::none_of(held->begin(), held->end(), [&](const OpenFile& f) { return std::to_string(f.mount) == file->id; }))
    return {};
  return server;
}

}  // namespace

DriveProcesses drive_processes(const OwnedFolder& state, const AttachedDisk& disk) {
  const std::optional<Namespaces> here = this_namespaces();
  if (disk.pidNamespace == 0 || disk.mountNamespace == 0 || !here ||
      *here != Namespaces{.pid = disk.pidNamespace, .mount = disk.mountNamespace})
    return {false, std::nullopt, std::nullopt};
  Found helper = Helper(state, disk);
  Found server = Server(state, disk, helper);
  if (helper.unknown || server.unknown) return {false, std::nullopt, std::nullopt};
  return {true, std::move(helper.held), std::move(server.held)};
}

}  // namespace stvattach
