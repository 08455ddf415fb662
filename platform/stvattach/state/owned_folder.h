// owned_folder.h --- the state's folders, opened one by one without following a link and checked to be the user's alone
#pragma once

#include <string>
#include <vector>

namespace stvattach {

// A folder held open by its handle. It is only ever made valid for a folder
// (not a link) owned by the user with mode 0700: nobody else can swap what
// lies below it. It is used through its handle only (mount tools get
// /proc/self/fd paths of it, mounts.h).
class OwnedFolder {
 public:
  OwnedFolder() = default;
  OwnedFolder(OwnedFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFolder& operator=(OwnedFolder&& other) noexcept;
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;
  ~OwnedFolder();

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The folder `name` in this one, made (mode 0700) when missing and `make`.
  // Not ok when it is missing, a link, not a folder or not the user's; a
  // folder of the user's with another mode gets 0700.
  OwnedFolder sub(const std::string& name, bool make) const;
  // Removes the empty folder `name` in this one (nobody but the user can
  // have made it: this folder is the user's alone).
  void remove_sub(const std::string& name) const;
  // The names this folder holds, "." and ".." left out.
  std::vector<std::string> names() const;

 private:
  explicit OwnedFolder(int fd) : fd_(fd) {}
  friend OwnedFolder open_state(bool make);
  int fd_ = -1;
};

// The attach state folder (attach_entries.h names its path), every folder
// below the base (the runtime folder, else STAVEMARK_HOME, else ~/.config)
// checked as sub() does. The base must be the user's alone too: an absolute
// path walked from / without following a link, itself owned by the user and
// closed to others' renames (writable by others only with the sticky bit),
// every folder above it root's or the user's and writable by no one else
// unless it is root's with the sticky bit (like /tmp). Not ok when a check
// fails: another user could otherwise move the state, and the drives
// mounted in it, where they like.
OwnedFolder open_state(bool make);

}  // namespace stvattach
