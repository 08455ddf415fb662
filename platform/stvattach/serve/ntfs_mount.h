// ntfs_mount.h --- ntfs-3g over the partition file, its mount made by the helper
#pragma once

#include <string>
#include <vector>

namespace stvattach {

class PassedDescriptors;

// Runs ntfs-3g with `arguments` (its options, the partition file and the
// mount point, as paths of the descriptors `passed` gives it) and answers its
// mount call here:
// the folder `name` in the held folder `parent` gets a FUSE mount with
// `mountOptions` for this user (through fusermount3 when the user is not root), and ntfs-3g serves
// that mount's connection. ntfs-3g gains nothing from a set-uid bit: it reads
// the partition file as the user, whose FUSE file refuses every other user,
// root included. True when the mount was made and ntfs-3g came up within
// `seconds`; whatever it left running otherwise is killed (a mount made here
// is the caller's to take down).
bool MountNtfs(const std::vector<std::string>& arguments, const PassedDescriptors& passed, int parent,
               const std::string& name, const std::string& mountOptions, int seconds);

}  // namespace stvattach
