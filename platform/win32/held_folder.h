// held_folder.h --- folders held through descriptors opened without following links
//
// A folder that is to be emptied is resolved once and then held: every
// folder from "/" down to it is open with O_NOFOLLOW|O_DIRECTORY, and its
// entries are listed, deleted and removed relative to those descriptors
// (openat, unlinkat, fstatat without following). What is deleted is
// therefore exactly the folder that was checked, even when a name on its
// path is swapped for a link in between; a link found inside is removed as
// a link; a subfolder on another mount is not entered.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace win32 {

enum class EntryKind { kFile, kLink, kFolder, kOther };

struct FolderEntry {
  std::string name;
  EntryKind kind;
};

enum class Removal {
  kRemoved,
  kMissing,  // nothing of that name (any more)
  kInUse,    // another process holds the file (ERROR_SHARING_VIOLATION)
  kRefused,  // a folder where a file was meant, or the reverse (ERROR_ACCESS_DENIED)
  kFailed,   // the last error says why
};

// How a name inside a held folder turned out when opened as a folder.
enum class ChildState { kHeld, kMissing, kLink, kOtherMount, kNotFolder, kFailed };

class HeldFolder {
 public:
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // The folder a Windows path names. The folders above its last name are
  // resolved once (links there are followed, as any path would); the last
  // name itself must be a folder, not a link. Null with the last error set:
  // ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when missing,
  // ERROR_ACCESS_DENIED when the last name is a link, ERROR_DIRECTORY_INVALID
  // when it is no folder, ERROR_NOT_SUPPORTED on a drive kept in a disk image.
  static std::unique_ptr<HeldFolder> Open(const std::u16string& windowsPath);
  // The same with every name resolved, the last one too: for the folder
  // that holds a single file to delete (links never matter above that file).
  static std::unique_ptr<HeldFolder> OpenResolved(const std::u16string& windowsPath);

  // The subfolder `name` (one name, not "." or ".."), opened without
  // following a link and only on the same mount.
  std::unique_ptr<HeldFolder> Child(const std::string& name, ChildState* state) const;
  // The folder that holds this one; null for "/".
  std::unique_ptr<HeldFolder> Parent() const;

  // The resolved host path (its Windows form: windowsNaming).
  std::string host() const;
  // Folders between "/" and this one ("/" is 0).
  size_t depth() const { return chain_.size() - 1; }
  // The user's own to empty and remove, whoever runs this: owned by the
  // effective user, writable by nobody else through its mode (neither
  // world-writable nor sticky, as /tmp, /var/tmp, /run/lock and /dev/shm
  // are), and no host system folder (IsHostSystemFolder) by its path nor at
  // any place the mount table shows it: through a bind mount of /etc/ssl,
  // the folder "x" in it is /etc/ssl/x; through one of /mnt, "disk" is
  // /mnt/disk. False when its mount is not in the table.
  bool usersOwn() const;
  // A mount of its own (another device or mount than its parent): not
  // this folder's to empty.
  bool mountRoot() const;
  // This folder is `outer` or lies below it.
  bool within(const HeldFolder& outer) const;

  // The entries (not "." and ".."), each with its own kind, links not followed.
  std::vector<FolderEntry> entries() const;
  // Deletes the file or link `name` of this folder; a link goes as a link.
  // A folder is refused; a regular file another process holds is kInUse.
  Removal removeEntry(const std::string& name);
  // Removes this folder (empty) from its parent and then holds the parent.
  // "/" is refused. On failure nothing changes and the last error says why.
  Removal removeSelf();
  // Holds the parent instead, removing nothing; false at "/".
  bool up();

  // The Windows path of this folder or, with a name, of its entry `name`,
  // when that path leads back to the very object held: mapped again it gives
  // the same host path, and what the host path names now (its last name not
  // followed) is the same file by device and inode. Empty otherwise: for a
  // name the drive map cannot carry (a trailing dot or space, a "\", bytes
  // that are not UTF-8) and for an object moved or swapped since.
  std::u16string windowsNaming(const std::string& name = std::string()) const;
  // Whether the entry `name` can be opened to read as a file: a regular
  // file (looked at before it is opened, opened without following a link
  // or waiting, and looked at again) that no other process holds without
  // sharing reads.
  bool entryOpens(const std::string& name) const;

 private:
  struct Level {
    int fd = -1;
    std::string name;  // "" for "/"
    unsigned long long dev = 0, ino = 0, mount = 0;
  };
  HeldFolder() = default;
  static std::unique_ptr<HeldFolder> OpenChain(const std::string& folder);
  // Every path at which this folder shows through the mounts of its file
  // system (stvattach::places_shown); empty when that cannot be told.
  std::vector<std::string> placesShown() const;
  bool push(int fd, const std::string& name);
  std::vector<Level> chain_;
  bool readOnly_ = false;
};

// Folders of the host that are nobody's product folder, whatever they hold:
// "/", /etc, /usr, /bin, /sbin, /lib*, /var, /boot, /dev, /proc, /sys and
// what lies below them (but below /var/tmp, and below the user's home
// wherever it lives, as /var/home/USER); every folder directly in "/", each
// folder directly in /mnt, /media and /run/user, /var/tmp, the user's home
// folder (HOME and the account's, at every place a mount shows it) and its
// XDG user folders themselves. A home that is "/", a top folder above or a
// folder directly in one hands nothing below it to the user. `resolved`: a
// path without links, "." or "..". (A held folder is also checked at every
// place its mounts show it: HeldFolder::usersOwn.)
bool IsHostSystemFolder(const std::string& resolved);

// The host path a Windows path names with every link resolved; empty when
// it cannot be had.
std::string ResolvedHostPath(const std::u16string& windowsPath);

// Whether the Windows path `other` (an 8.3 form, say) names the very object
// that `path` names: the long names of its parts lead to the same host
// object by device and inode, last names not followed (on a drive kept in a
// disk image, which holds no links and no case twins, to the same long
// path). False when either names nothing.
bool NamesSameObject(const std::u16string& path, const std::u16string& other);

// Whether the file a Windows path names can be opened to read, checked as
// HeldFolder::entryOpens checks an entry: a link, a folder or a special file
// (a FIFO, a device) is never opened and answers false.
bool OpensToRead(const std::u16string& windowsPath);

}  // namespace win32
