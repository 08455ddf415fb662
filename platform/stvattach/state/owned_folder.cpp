// owned_folder.cpp --- opening the state's folders through handles
#include "platform/stvattach/state/owned_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace stvattach {

namespace {

// A folder of the user's only: a folder of ours left open by a mode gets closed.
bool Owned(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0;
}

int OpenIn(int parent, const std::string& name, bool make) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return -1;
  if (make) ::mkdirat(parent, name.c_str(), 0700);
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 && !Owned(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A folder above the base: nobody but root and the user may change what it
// holds, except that anyone may add to a folder of root's with the sticky bit.
bool SafeAbove(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_uid != 0 && st.st_uid != ::geteuid())) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0);
}

// The base folder, opened from / one name at a time without following a link
// (made 0700 when missing and `make`); -1 when it or a folder above it is not
// as open_state wants.
int OpenBase(const std::string& path, bool make) {
  if (path.empty() || path[0] != '/') return -1;
  std::vector<std::string> names;
  std::istringstream parts(path);
  for (std::string name; std::getline(parts, name, '/');) {
    if (name == "..") return -1;
    if (!name.empty() && name != ".") names.push_back(name);
  }
  int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; i < names.size() && fd >= 0; ++i) {
    int next = -1;
    if (SafeAbove(fd)) {
      if (make && i + 1 == names.size()) ::mkdirat(fd, names[i].c_str(), 0700);
      next = ::openat(fd, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    ::close(fd);
    fd = next;
  }
  struct stat st {};
  // Others could rename our folder away and put theirs in its place.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() ||
                  ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0))) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

OwnedFolder& OwnedFolder::operator=(OwnedFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OwnedFolder::~OwnedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

OwnedFolder OwnedFolder::sub(const std::string& name, bool make) const {
  return OwnedFolder(fd_ >= 0 ? OpenIn(fd_, name, make) : -1);
}

// Not opened first: a folder something is still mounted on would lead into
// that mount (which may not answer); removing it just fails.
void OwnedFolder::remove_sub(const std::string& name) const {
  if (fd_ >= 0) ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
}

std::vector<std::string> OwnedFolder::names() const {
  std::vector<std::string> names;
  // A copy, as closedir closes what it lists; it shares the handle's
  // offset, so the listing starts over from the first entry.
  const int listed = fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 3) : -1;
  DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (dir == nullptr) {
    if (listed >= 0) ::close(listed);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  ::closedir(dir);
  return names;
}

OwnedFolder open_state(bool make) {
  // The base folder and the folder names below it, as state_folder() names them.
  std::string base = Env("XDG_RUNTIME_DIR");
  std::vector<std::string> names = {"stavemark", "attach"};
  if (base.empty() && !Env("STAVEMARK_HOME").empty()) {
    base = Env("STAVEMARK_HOME");
    names = {"attach"};
  }
  if (base.empty()) base = Env("HOME") + "/.config";
  OwnedFolder folder(OpenBase(base, make));
  for (const std::string& name : names) {
    folder = folder.sub(name, make);
    if (!folder.ok()) break;
  }
  return folder;
}

}  // namespace stvattach
