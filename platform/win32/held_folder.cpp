// held_folder.cpp --- folders held through no-follow descriptors, emptied relative to them
//
// Notes: a chain of descriptors from "/" down is kept rather than the one
// folder, so that removing a folder and walking up to its parents needs no
// path to be looked up again: ".." of a descriptor could be a mount's
// parent, a kept descriptor cannot. The mount is told by statx's mount id,
// so a bind mount of a folder of the same file system counts as a mount too.
#include "platform/win32/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/stvattach/state/mounts.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/file_holds.h"
#include "platform/win32/find.h"
#include "platform/win32/image_drive.h"
#include "platform/win32/input_file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/text_case.h"

namespace win32 {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::unique_ptr<HeldFolder> Failed(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// The Windows error for a failed open of a folder name; ENOENT of a name
// above the last one is a missing path.
DWORD OpenError(int err, bool last) {
  if (err == ENOENT) return last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  if (err == ELOOP) return ERROR_ACCESS_DENIED;
  return ErrorFromErrno(err);
}

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string ParentPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string Resolved(const std::string& host) {
  char* real = realpath(host.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out(real);
  std::free(real);
  return out;
}

// The XDG user folders of `home` (user-dirs.dirs, else the usual names).
std::vector<std::string> UserFolders(const std::string& home) {
  std::vector<std::string> out;
  for (const char* name : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Public", "Templates", "Videos"})
    out.push_back(home + "/" + name);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string file = (config != nullptr && *config == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  InputFile in(file);
  std::string line;
  // Lines of the form XDG_NAME_DIR="$HOME/Folder" or "/absolute".
  while (std::getline(in, line)) {
    if (line.rfind("XDG_", 0) != 0) continue;
    size_t open = line.find("=\"");
    if (open == std::string::npos || line.back() != '"') continue;
    std::string value = line.substr(open + 2, line.size() - open - 3);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') out.push_back(value);
  }
  return out;
}

// Device and inode of what `path` names relative to `dir`, its last name not
// followed, in the form a Level keeps.
bool Identity(int dir, const char* path, unsigned long long* dev, unsigned long long* ino) {
  struct statx sx {};
  if (statx(dir, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_INO, &sx) != 0) return false;
  *dev = (static_cast<unsigned long long>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  *ino = sx.stx_ino;
  return true;
}

// Whether `path` relative to `dir` opens to read as a file. Nothing but a
// regular file is opened, and that without waiting: a FIFO put in its place
// in between opens at once and is then refused like any special file.
bool RegularFileOpens(int dir, const char* path) {
  struct stat st;
  if (fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  int fd = openat(dir, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  struct stat opened;
  bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  bool held = regular && HeldElsewhere(fd, F_RDLCK);
  close(fd);
  if (!regular || held) SetLastError(held ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED);
  return regular && !held;
}

// The user's home folders: HOME and the account's, as given, resolved and
// at every place a mount shows them (/home/USER bound from /var/home).
std::vector<std::string> Homes() {
  std::vector<std::string> given;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') given.push_back(home);
  if (struct passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
    given.push_back(pw->pw_dir);
  std::vector<std::string> homes;
  for (const std::string& home : given) {
    homes.push_back(home);
    const std::string real = Resolved(home);
    if (real.empty()) continue;
    homes.push_back(real);
    for (const std::string& place : stvattach::places_of(real)) homes.push_back(place);
  }
  return homes;
}

// The system folders named one by one: a few below "/" and the user's home
// and XDG user folders.
std::vector<std::string> NamedSystemFolders(const std::vector<std::string>& homes) {
  std::vector<std::string> named = {"/opt", "/srv", "/root", "/home", "/var/tmp", "/tmp"};
  for (const std::string& home : homes) {
    named.push_back(home);
    for (const std::string& folder : UserFolders(home)) named.push_back(folder);
  }
  return named;
}

bool Below(std::string_view path, std::string_view top) {
  return path == top || (path.size() > top.size() && path.substr(0, top.size()) == top && path[top.size()] == '/');
}

// The system's own top folder that `path` is or lies below, empty for none.
std::string_view SystemTop(std::string_view path) {
  for (std::string_view top : {"/etc", "/usr", "/bin", "/sbin", "/var", "/boot", "/dev", "/proc", "/sys"})
    if (Below(path, top)) return top;
  // /lib, /lib32, /lib64, /libx32 and whatever else of that family.
  if (path.rfind("/lib", 0) == 0) return path.substr(0, path.find('/', 1));
  return {};
}

size_t Depth(std::string_view path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '/')); }

// Whether what lies below the home `home` is the user's: not for "/", a top
// folder of the system's own or a folder directly in one, so that HOME=/var
// or /var/lib does not hand the system's folders to whoever runs this.
bool HomeOfItsOwn(std::string_view home) {
  if (home.size() < 2) return false;
  const std::string_view top = SystemTop(home);
  return top.empty() || Depth(home) >= Depth(top) + 2;
}

}  // namespace

HeldFolder::~HeldFolder() {
  for (Level& l : chain_)
    if (l.fd >= 0) close(l.fd);
}

bool HeldFolder::push(int fd, const std::string& name) {
  struct statx sx {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &sx) != 0) {
    int err = errno;
    close(fd);
    SetLastError(ErrorFromErrno(err));
    return false;
  }
  Level level;
  level.fd = fd;
  level.name = name;
  level.dev = (static_cast<unsigned long long>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  level.ino = sx.stx_ino;
  level.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
  chain_.push_back(level);
  return true;
}

std::unique_ptr<HeldFolder> HeldFolder::OpenChain(const std::string& folder) {
  std::unique_ptr<HeldFolder> held(new HeldFolder);
  int fd = open("/", kFolderFlags);
  if (fd < 0 || !held->push(fd, "")) return Failed(ErrorFromErrno(errno));
  size_t at = 1;
  while (at < folder.size()) {
    size_t end = folder.find('/', at);
    if (end == std::string::npos) end = folder.size();
    std::string name = folder.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    fd = openat(held->chain_.back().fd, name.c_str(), kFolderFlags);
    if (fd < 0) return Failed(OpenError(errno, false));
    if (!held->push(fd, name)) return nullptr;
  }
  return held;
}

std::unique_ptr<HeldFolder> HeldFolder::Open(const std::u16string& windowsPath) {
  MappedPath m;
  if (!MapPath(windowsPath, &m)) return nullptr;
  if (IsImageDrive(m.drive)) return Failed(ERROR_NOT_SUPPORTED);
  if (m.host == "/") {
    std::unique_ptr<HeldFolder> root = OpenChain("/");
    if (root) root->readOnly_ = m.drive.readOnly;
    return root;
  }
  std::string leaf = m.host.substr(m.host.find_last_of('/') + 1);
  std::string above = Resolved(ParentPath(m.host));
  if (above.empty()) return Failed(OpenError(errno, false));
  std::unique_ptr<HeldFolder> held = OpenChain(above);
  if (!held) return nullptr;
  int fd = openat(held->chain_.back().fd, leaf.c_str(), kFolderFlags);
  if (fd < 0) {
    int err = errno;
    struct stat st;
    if (err == ENOTDIR && fstatat(held->chain_.back().fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      return Failed(S_ISLNK(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_DIRECTORY_INVALID);
    return Failed(OpenError(err, true));
  }
  if (!held->push(fd, leaf)) return nullptr;
  held->readOnly_ = m.drive.readOnly;
  return held;
}

std::unique_ptr<HeldFolder> HeldFolder::OpenResolved(const std::u16string& windowsPath) {
  MappedPath m;
  if (!MapPath(windowsPath, &m)) return nullptr;
  if (IsImageDrive(m.drive)) return Failed(ERROR_NOT_SUPPORTED);
  std::string real = Resolved(m.host);
  if (real.empty()) return Failed(OpenError(errno, true));
  std::unique_ptr<HeldFolder> held = OpenChain(real);
  if (held) held->readOnly_ = m.drive.readOnly;
  return held;
}

std::unique_ptr<HeldFolder> HeldFolder::Child(const std::string& name, ChildState* state) const {
  *state = ChildState::kFailed;
  if (!PlainName(name)) return Failed(ERROR_INVALID_NAME);
  const Level& here = chain_.back();
  struct stat st;
  if (fstatat(here.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) *state = ChildState::kMissing;
    return Failed(OpenError(errno, true));
  }
  if (S_ISLNK(st.st_mode)) {
    *state = ChildState::kLink;
    return Failed(ERROR_ACCESS_DENIED);
  }
  if (!S_ISDIR(st.st_mode)) {
    *state = ChildState::kNotFolder;
    return Failed(ERROR_DIRECTORY_INVALID);
  }
  std::unique_ptr<HeldFolder> held(new HeldFolder);
  held->readOnly_ = readOnly_;
  for (const Level& l : chain_) {
    Level copy = l;
    copy.fd = fcntl(l.fd, F_DUPFD_CLOEXEC, 0);
    if (copy.fd < 0) return Failed(ErrorFromErrno(errno));
    held->chain_.push_back(copy);
  }
  int fd = openat(here.fd, name.c_str(), kFolderFlags);
  if (fd < 0) {
    // Swapped for a link or removed since the look above.
    *state = errno == ENOENT ? ChildState::kMissing : errno == ELOOP ? ChildState::kLink : ChildState::kFailed;
    return Failed(OpenError(errno, true));
  }
  if (!held->push(fd, name)) return nullptr;
  if (held->mountRoot()) {
    *state = ChildState::kOtherMount;
    return Failed(ERROR_NOT_SAME_DEVICE);
  }
  *state = ChildState::kHeld;
  return held;
}

std::unique_ptr<HeldFolder> HeldFolder::Parent() const {
  if (chain_.size() < 2) return Failed(ERROR_PATH_NOT_FOUND);
  std::unique_ptr<HeldFolder> held(new HeldFolder);
  held->readOnly_ = readOnly_;
  for (size_t i = 0; i + 1 < chain_.size(); ++i) {
    Level copy = chain_[i];
    copy.fd = fcntl(chain_[i].fd, F_DUPFD_CLOEXEC, 0);
    if (copy.fd < 0) return Failed(ErrorFromErrno(errno));
    held->chain_.push_back(copy);
  }
  return held;
}

std::string HeldFolder::host() const {
  if (chain_.size() == 1) return "/";
  std::string out;
  for (size_t i = 1; i < chain_.size(); ++i) out += "/" + chain_[i].name;
  return out;
}

bool HeldFolder::usersOwn() const {
  struct stat st;
  if (fstat(chain_.back().fd, &st) != 0 || st.st_uid != geteuid()) return false;
  if (st.st_mode & (S_IWOTH | S_ISVTX)) return false;
  if (IsHostSystemFolder(host())) return false;
  // A folder whose mount the table does not show cannot be told apart from
  // a system folder.
  const std::vector<std::string> places = placesShown();
  if (places.empty()) return false;
  for (const std::string& place : places)
    if (IsHostSystemFolder(place)) return false;
  return true;
}

std::vector<std::string> HeldFolder::placesShown() const {
  const unsigned long long mount = chain_.back().mount;
  if (mount == 0) return {};
  // The names from the root of the mount it lies on down to it.
  size_t top = chain_.size() - 1;
  while (top > 0 && chain_[top - 1].mount == mount) --top;
  std::string below;
  for (size_t i = top + 1; i < chain_.size(); ++i) below += (below.empty() ? "" : "/") + chain_[i].name;
  return stvattach::places_shown(mount, below);
}

bool HeldFolder::mountRoot() const {
  if (chain_.size() < 2) return true;
  const Level& here = chain_.back();
  const Level& parent = chain_[chain_.size() - 2];
  return here.dev != parent.dev || here.mount != parent.mount;
}

bool HeldFolder::within(const HeldFolder& outer) const {
  size_t d = outer.chain_.size() - 1;
  if (chain_.size() - 1 < d) return false;
  for (size_t i = 0; i <= d; ++i)
    if (chain_[i].dev != outer.chain_[i].dev || chain_[i].ino != outer.chain_[i].ino) return false;
  return true;
}

std::vector<FolderEntry> HeldFolder::entries() const {
  std::vector<FolderEntry> out;
  const int here = chain_.back().fd;
  int fd = openat(here, ".", kFolderFlags);
  if (fd < 0) return out;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return out;
  }
  while (struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(here, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    EntryKind kind = S_ISLNK(st.st_mode)  ? EntryKind::kLink
                     : S_ISDIR(st.st_mode) ? EntryKind::kFolder
                     : S_ISREG(st.st_mode) ? EntryKind::kFile
                                           : EntryKind::kOther;
    out.push_back({name, kind});
  }
  closedir(dir);
  return out;
}

Removal HeldFolder::removeEntry(const std::string& name) {
  if (!PlainName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return Removal::kFailed;
  }
  const int here = chain_.back().fd;
  struct stat st;
  if (fstatat(here, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Removal::kMissing;
    SetLastError(ErrorFromErrno(errno));
    return Removal::kFailed;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return Removal::kRefused;
  }
  if (readOnly_) {
    SetLastError(ERROR_WRITE_PROTECT);
    return Removal::kFailed;
  }
  if (S_ISREG(st.st_mode)) {
    int fd = openat(here, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd >= 0) {
      struct stat opened;
      bool held = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && HeldElsewhere(fd, F_WRLCK);
      close(fd);
      if (held) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return Removal::kInUse;
      }
    }
  }
  if (unlinkat(here, name.c_str(), 0) != 0) {
    if (errno == ENOENT) return Removal::kMissing;
    if (errno == EISDIR) {
      SetLastError(ERROR_ACCESS_DENIED);
      return Removal::kRefused;
    }
    SetLastError(ErrorFromErrno(errno));
    return Removal::kFailed;
  }
  return Removal::kRemoved;
}

Removal HeldFolder::removeSelf() {
  if (chain_.size() < 2) {
    SetLastError(ERROR_ACCESS_DENIED);
    return Removal::kRefused;
  }
  if (readOnly_) {
    SetLastError(ERROR_WRITE_PROTECT);
    return Removal::kFailed;
  }
  const Level& here = chain_.back();
  const Level& parent = chain_[chain_.size() - 2];
  // The name must still be the folder that is held, not something put in its place.
  struct statx sx {};
  if (statx(parent.fd, here.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_TYPE, &sx) != 0) {
    if (errno == ENOENT) return Removal::kMissing;
    SetLastError(ErrorFromErrno(errno));
    return Removal::kFailed;
  }
  unsigned long long dev = (static_cast<unsigned long long>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  if (dev != here.dev || sx.stx_ino != here.ino || !S_ISDIR(sx.stx_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return Removal::kRefused;
  }
  if (unlinkat(parent.fd, here.name.c_str(), AT_REMOVEDIR) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return Removal::kFailed;
  }
  up();
  return Removal::kRemoved;
}

bool HeldFolder::up() {
  if (chain_.size() < 2) return false;
  close(chain_.back().fd);
  chain_.pop_back();
  return true;
}

std::u16string HeldFolder::windowsNaming(const std::string& name) const {
  std::string path = host();
  unsigned long long dev = chain_.back().dev, ino = chain_.back().ino;
  if (!name.empty()) {
    if (!PlainName(name) || !Identity(chain_.back().fd, name.c_str(), &dev, &ino)) return u"";
    path += (path == "/" ? "" : "/") + name;
  }
  std::u16string windows = HostToWindows(path);
  MappedPath m;
  unsigned long long nowDev = 0, nowIno = 0;
  if (windows.empty() || !MapPath(windows, &m) || m.host != path ||
      !Identity(AT_FDCWD, path.c_str(), &nowDev, &nowIno) || nowDev != dev || nowIno != ino)
    return u"";
  return windows;
}

bool HeldFolder::entryOpens(const std::string& name) const {
  return PlainName(name) && RegularFileOpens(chain_.back().fd, name.c_str());
}

bool IsHostSystemFolder(const std::string& resolved) {
  if (resolved.empty() || resolved == "/") return true;
  // Every folder directly in "/", and the mount points and the users'
  // runtime folders one level below.
  const size_t last = resolved.find_last_of('/');
  if (last == 0) return true;
  const std::string_view above = std::string_view(resolved).substr(0, last);
  if (above == "/mnt" || above == "/media" || above == "/run/user") return true;
  const std::vector<std::string> homes = Homes();
  for (const std::string& folder : NamedSystemFolders(homes)) {
    if (resolved == folder) return true;
    std::string real = Resolved(folder);
    if (!real.empty() && resolved == real) return true;
  }
  // What lies in the user's home is the user's, wherever the home lives
  // (/var/home/USER on image-based systems).
  for (const std::string& home : homes)
    if (HomeOfItsOwn(home) && Below(resolved, home)) return false;
  // Scratch space below /var/tmp is anybody's.
  if (Below(resolved, "/var/tmp")) return false;
  return !SystemTop(resolved).empty();
}

std::string ResolvedHostPath(const std::u16string& windowsPath) {
  MappedPath m;
  if (!MapPath(windowsPath, &m)) return "";
  return Resolved(m.host);
}

namespace {

// The long form of a Windows path that names something; empty otherwise.
std::u16string LongForm(const std::u16string& path) {
  WCHAR buffer[1024];
  const DWORD n = GetLongPathNameW(path.c_str(), buffer, 1024);
  return n > 0 && n < 1024 ? std::u16string(buffer, n) : u"";
}

}  // namespace

bool NamesSameObject(const std::u16string& path, const std::u16string& other) {
  MappedPath named, found;
  const std::u16string otherLong = LongForm(other);
  if (otherLong.empty() || !MapPath(path, &named) || !MapPath(otherLong, &found)) return false;
  if (IsImageDrive(named.drive) || IsImageDrive(found.drive)) {
    const std::u16string pathLong = LongForm(path);
    return !pathLong.empty() && SameNameNoCase(pathLong, otherLong);
  }
  unsigned long long dev = 0, ino = 0, otherDev = 0, otherIno = 0;
  return Identity(AT_FDCWD, named.host.c_str(), &dev, &ino) &&
         Identity(AT_FDCWD, found.host.c_str(), &otherDev, &otherIno) && dev == otherDev && ino == otherIno;
}

bool OpensToRead(const std::u16string& windowsPath) {
  MappedPath m;
  if (!MapPath(windowsPath, &m)) return false;
  // A drive kept in a disk image first brings the file into its folder.
  if (IsImageDrive(m.drive) && !StageIn(m)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return RegularFileOpens(AT_FDCWD, m.host.c_str());
}

}  // namespace win32
