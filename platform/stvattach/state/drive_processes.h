// drive_processes.h --- the helper and the mount tool an entry names, held only when they are its drive's
#pragma once

#include <optional>

#include "platform/stvattach/state/processes.h"

namespace stvattach {

class OwnedFolder;
struct AttachedDisk;

// The processes of an entry's drive that may be signalled. An entry is a
// file of the user's, and its pids and start times may name any process (a
// damaged entry, one rewritten by hand): only what is checked here to serve
// this drive is held.
struct DriveProcesses {
  // False when what the entry names cannot be checked from here: this
  // process is in other pid or mount namespaces than the helper was (or
  // they are not known), /proc does not show its processes, their
  // descriptors cannot be read, or the helper holds the state folder through
  // another mount. Nothing is held then, and the drive may be serving: it is
  // no dead one, and nothing of it may be taken away from here.
  bool checked = true;
  // This user's running stvattach-serve started for the entry's slot and
  // letters, holding the state folder `state` is open.
  std::optional<HeldProcess> helper;
  // This user's running fusefat or ntfs-3g serving the drive: a child of
  // that helper, or, with no such helper, one reading the drive's partition
  // file.
  std::optional<HeldProcess> server;
};

DriveProcesses drive_processes(const OwnedFolder& state, const AttachedDisk& disk);

}  // namespace stvattach
