// files.cpp --- CreateFile and the transfer calls over POSIX descriptors
//
// Notes: Windows sharing rules are kept between this process's opens; another
// process holds a file through a POSIX record lock (see HeldElsewhere). Drive
// options (read-only, not ready, quota) are looked up again at each transfer
// so a test can change them mid-stream.
#include "platform/win32/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/file_holds.h"
#include "platform/win32/find.h"
#include "platform/win32/image_drive.h"
#include "platform/win32/last_error.h"
#include "platform/win32/raw_volumes.h"
#include "platform/win32/restart.h"

namespace win32 {
namespace {

// Carries out the Windows file calls on POSIX descriptors. CreateFileW maps the name, opens the
// host file and returns a FileHandle, which the transfer, seek, flush and size calls get back from
// the HANDLE; CloseHandle deletes it, which ends its sharing entry and its descriptor. Opens of
// mapped files are entered by device and inode in one table under shareLock, and that table
// decides sharing conflicts. A write on an image drive goes to a staging copy first and then into
// the partition. The calls that take names map them afresh each time.
struct OpenRecord {
  // The FileHandle that made the entry, compared by address only, so its destructor can find its
  // own record among several opens of one file.
  const void* owner;
  DWORD access;
  DWORD share;
};

// Function-local so that files opened during static initialisation (the
// message catalogue) find the table already made.
std::mutex shareLock;
// Hold shareLock for every use of the table and of the lists in it. The map is never destroyed, so
// a handle closed during static destruction can still take its entry out.
std::map<std::pair<dev_t, ino_t>, std::vector<OpenRecord>>& OpenFiles() {
  static auto* table = new std::map<std::pair<dev_t, ino_t>, std::vector<OpenRecord>>;
  return *table;
}

// Sharing must agree both ways: the earlier open has to allow what the new one does, and the new
// one has to allow what the earlier one does. With an earlier GENERIC_WRITE open that shares
// reads, a new GENERIC_READ open sharing only reads passes the first test but fails the last, as
// it does not allow the writer.
bool Conflicts(const OpenRecord& a, DWORD access, DWORD share) {
  if ((access & GENERIC_READ) && !(a.share & FILE_SHARE_READ)) return true;
  if ((access & GENERIC_WRITE) && !(a.share & FILE_SHARE_WRITE)) return true;
  if ((a.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
  if ((a.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
  return false;
}

class FileHandle : public HandleObject {
 public:
  ~FileHandle() override {
    // The entry goes before the descriptor is closed: while fd is open the inode number cannot
    // pass to a new file, so the key still means this file.
    if (registered) {
      std::lock_guard<std::mutex> hold(shareLock);
      auto& list = OpenFiles()[key];
      for (auto it = list.begin(); it != list.end(); ++it)
        if (it->owner == this) {
          list.erase(it);
          break;
        }
      // An empty list is dropped, so the table holds only files that are open now.
      if (list.empty()) OpenFiles().erase(key);
    }
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  DWORD access = 0;
  DWORD flags = 0;
  std::u16string rootName;  // the drive it lies on, for its current options
  // True only while the table has an entry for this handle; the destructor takes shareLock only
  // then.
  bool registered = false;
  bool folder = false;     // opened with FILE_FLAG_BACKUP_SEMANTICS: flushed with fsync
  bool rawVolume = false;  // below the file system: no quota
  // In bytes from the image's start. The descriptor's own position includes it; SetFilePointer
  // takes it off for callers and adds it again.
  uint64_t base = 0;        // raw volume of an image drive: where the partition starts in the image
  uint64_t length = 0;      // and its bytes (0: to the image's end)
  std::u16string imageName;  // on an image drive, written: each change goes back to the partition
  std::u16string fullName;   // the Windows path (files, not raw volumes)
  std::pair<dev_t, ino_t> key;
};

// The drive's options as they stand now.
bool DriveNow(const std::u16string& rootName, Drive* out) {
  // The ready check lies in this mapping, so a transfer can fail although its descriptor is still
  // good. Callers return FALSE at once and leave the last error as the mapping set it.
  MappedPath m;
  if (!MapPath(rootName, &m)) return false;
  *out = m.drive;
  return true;
}

}  // namespace

// Another process's hold on a file: a POSIX record lock over any of its bytes.
// A read lock stands for a program that keeps the file open sharing reads (a
// running program's file): it cannot be deleted. A write lock stands for one
// that shares nothing: the file cannot be opened either.
bool HeldElsewhere(int fd, short type) {
  // Zeroed start and length cover the whole file, to its end and beyond, and the
  // open-file-description query needs a zero l_pid.
  struct flock query {};
  query.l_type = type;
  query.l_whence = SEEK_SET;
  // A query that fails counts as no hold, so a file system without record locks does not block
  // opens or deletes.
  if (fcntl(fd, F_OFD_GETLK, &query) != 0) return false;
  // The kernel overwrites l_type: F_UNLCK when the asked lock could be placed, otherwise the type
  // of the lock in the way.
  return query.l_type != F_UNLCK;
}

namespace {

bool HeldElsewhere(const std::string& host, short type) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. O_NOFOLLOW makes a symbolic
  // link count as not held, since unlink takes away the link and not its target.
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  // The qualified name is needed: inside this unnamed namespace the overload for paths hides the
  // one for descriptors.
  bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && win32::HeldElsewhere(fd, type);
  close(fd);
  return held;
}

// ENOENT means ERROR_PATH_NOT_FOUND when the parent folder is missing too.
DWORD MissingError(const std::string& host) {
  size_t slash = host.find_last_of('/');
  // For "/a/b/c.txt" the parent is "/a/b". For "/c.txt" the slash is at 0 and substr would give an
  // empty string, hence the special case.
  std::string parent = slash == 0 ? "/" : host.substr(0, slash);
  struct stat st;
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

BOOL FailPath(const std::string& host) {
  // Call this straight after the failing system call. errno is copied first because the stat in
  // MissingError can change it.
  int err = errno;
  SetLastError(err == ENOENT ? MissingError(host) : ErrorFromErrno(err));
  return FALSE;
}

// A handle owning `fd`; null (fd closed, last error set) without memory.
FileHandle* AdoptDescriptor(int fd) {
  // The handle owns fd from here on, so later error paths need only delete the handle and must not
  // close fd as well.
  auto* h = new (std::nothrow) FileHandle;
  if (h == nullptr) {
    close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  h->fd = fd;
  return h;
}

// The raw volume "\\.\X:": the drive's device file, opened also while the
// drive is not ready (its transfers then fail, as with an empty drive); on an
// image drive the partition inside the image.
HANDLE OpenRawVolume(char letter, DWORD access) {
  MappedPath m;
  char16_t root[] = {static_cast<char16_t>(letter), u':', u'\\', 0};
  if (!MapPath(root, &m, true)) return INVALID_HANDLE_VALUE;
  uint64_t base = 0, length = 0;
  if (IsImageDrive(m.drive)) {
    // From here the image file plays the part of the device, so both kinds of drive share the
    // checks and the open below.
    m.drive.device = m.drive.image;
    base = m.drive.imageSector * 512;
    VolumePlacement where;
    // If the volume cannot be placed, length stays 0 and transfers may run to the image's end.
    if (PlaceVolume(m.drive, &where)) length = where.extents.front().sectorCount * 512;
  }
  if (m.drive.device.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (stat(m.drive.device.c_str(), &st) != 0) {
    FailPath(m.drive.device);
    return INVALID_HANDLE_VALUE;
  }
  // Tests never reach a real device of the machine.
  if (std::getenv("STAVEMARK_TEST") != nullptr && !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  int fd = open(m.drive.device.c_str(), ((access & GENERIC_WRITE) ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    FailPath(m.drive.device);
    return INVALID_HANDLE_VALUE;
  }
  FileHandle* h = AdoptDescriptor(fd);
  if (h == nullptr) return INVALID_HANDLE_VALUE;
  h->access = access;
  h->rootName = m.drive.rootName;
  h->rawVolume = true;
  h->base = base;
  h->length = length;
  // The first transfer must start at the partition's first byte, not the image's. The error is
  // taken from errno before the delete, whose close could overwrite it.
  if (base != 0 && lseek(fd, static_cast<off_t>(base), SEEK_SET) < 0) {
    FailFromErrno();
    delete h;
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}

}  // namespace
}  // namespace win32

using namespace win32;

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES*,
                   DWORD disposition, DWORD flags, HANDLE) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string wide(name);
  // Device names are split off before MapPath. They skip the sharing table, and the share and
  // disposition arguments have no effect on a raw volume.
  if (wide.size() >= 4 && wide.compare(0, 4, u"\\\\.\\") == 0) {
    char letter = RawVolumeLetter(wide);
    return letter != 0 ? OpenRawVolume(letter, access) : OpenRawDevice(wide, access);
  }
  MappedPath m;
  if (!MapPath(name, &m)) return INVALID_HANDLE_VALUE;
  bool writes = (access & GENERIC_WRITE) != 0;
  bool creates = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  // The disposition alone is enough to be refused: OPEN_ALWAYS with only GENERIC_READ fails on a
  // read-only drive even when the file is there.
  if ((writes || creates) && m.drive.readOnly) {
    SetLastError(ERROR_WRITE_PROTECT);
    return INVALID_HANDLE_VALUE;
  }
  const bool image = IsImageDrive(m.drive);
  // Staging comes before the stat, so that exists and the open below look at the staged copy on
  // the host.
  if (image) StageIn(m);
  struct stat st;
  // Taken before the open, because O_CREAT would make the file and hide whether it was there. The
  // folder checks, the write to the partition and ERROR_ALREADY_EXISTS rest on it.
  bool exists = stat(m.host.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  int oflags = O_CLOEXEC;
  if ((access & GENERIC_READ) && writes) oflags |= O_RDWR;
  else if (writes) oflags |= O_WRONLY;
  else oflags |= O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  // POSIX refuses to open a folder for writing, so it is opened read-only whatever was asked. The
  // handle's access still keeps GENERIC_WRITE, which FlushFileBuffers requires.
  if (exists && S_ISDIR(st.st_mode)) oflags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = open(m.host.c_str(), oflags, 0666);
  if (fd < 0) {
    if (errno == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else FailPath(m.host);
    return INVALID_HANDLE_VALUE;
  }
  FileHandle* h = AdoptDescriptor(fd);
  if (h == nullptr) return INVALID_HANDLE_VALUE;
  h->access = access;
  h->flags = flags;
  h->rootName = m.drive.rootName;
  h->fullName = m.full;
  h->folder = exists && S_ISDIR(st.st_mode);
  // The descriptor is asked, not the path, so the key names the file really opened. Two spellings
  // or hard links of one file get the same key and are checked against each other.
  if (fstat(fd, &st) == 0) {
    if (S_ISREG(st.st_mode) && win32::HeldElsewhere(fd, F_RDLCK)) {
      delete h;
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> hold(shareLock);
    h->key = {st.st_dev, st.st_ino};
    auto& list = OpenFiles()[h->key];
    for (const OpenRecord& r : list)
      if (Conflicts(r, access, share)) {
        // shareLock is held here and is not recursive: with registered true, the destructor would
        // lock it again and hang.
        h->registered = false;
        if (list.empty()) OpenFiles().erase(h->key);
        delete h;
        // A file we just made is not left behind by a refused open.
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
      }
    list.push_back({h, access, share});
    h->registered = true;
  }
  // Truncate only once the sharing check has passed.
  if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && ftruncate(fd, 0) != 0) {
    FailPath(m.host);
    delete h;
    return INVALID_HANDLE_VALUE;
  }
  if (image && writes && !S_ISDIR(st.st_mode)) {
    // Set only on handles that can write; when it is empty, the write-back helpers return at once.
    h->imageName = m.full;
    // Creating or truncating has already changed the file, so the partition must get the new state
    // now. An existing file opened without truncation has nothing to send yet.
    if ((!exists || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && !StageOut(m)) {
      DWORD error = GetLastError();
      delete h;
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  // ERROR_ALREADY_EXISTS comes with a good handle here; it tells the caller that the file was
  // there before, not that the call failed.
  SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return h;
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(AnsiToWide(name).c_str(), access, share, security, disposition, flags,
                     templateFile);
}

BOOL CloseHandle(HANDLE h) {
  auto* obj = FromHandle<HandleObject>(h);
  if (obj == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // The virtual destructor does the releasing, so one call closes each kind of HandleObject. The
  // handle must not be used afterwards.
  delete obj;
  return TRUE;
}

namespace {

// A file of an image drive goes back into the partition after every change,
// so that the partition's clusters are real when the call returns.
bool ImageWriteBack(const FileHandle* f) {
  // An empty name means an ordinary drive or a handle without write access: there is nothing to
  // copy, and that is success.
  if (f->imageName.empty()) return true;
  MappedPath m;
  return MapPath(f->imageName, &m) && StageOut(m);
}

// The staging copy's size before a write, for ImageWriteThrough.
off_t StagedSize(const FileHandle* f) {
  struct stat st;
  return !f->imageName.empty() && fstat(f->fd, &st) == 0 ? st.st_size : 0;
}

// A write to a file of an image drive lands in the file's own clusters. When
// the partition takes fewer bytes (it is full), the staging copy is cut back
// to what the partition holds and the file position follows, so the caller
// sees a partial write and the next write goes on from there.
bool ImageWriteThrough(const FileHandle* f, off_t at, off_t sizeBefore, const void* buffer, DWORD count,
                       DWORD* taken) {
  *taken = count;
  if (f->imageName.empty()) return true;
  MappedPath m;
  size_t written = 0;
  if (at >= 0 && MapPath(f->imageName, &m) && ImageWrite(m, static_cast<uint64_t>(at), buffer, count, &written))
    return true;
  const DWORD error = GetLastError();
  *taken = static_cast<DWORD>(written);
  const off_t end = at + static_cast<off_t>(written);
  // Example: a 1000-byte file gets 4096 bytes at 1000 and the partition takes 2048. The end is
  // 3048, so the copy is cut to 3048 and the position set there. With nothing taken, the copy
  // returns to its old size and the position to where the write began.
  if (ftruncate(f->fd, written > 0 ? std::max(sizeBefore, end) : sizeBefore) != 0 || lseek(f->fd, end, SEEK_SET) < 0)
    return FailFromErrno();
  // The partition's error is put back last, so the caller learns why the write fell short.
  SetLastError(error);
  return false;
}

// A raw volume of an image drive ends where its partition ends.
DWORD WithinVolume(const FileHandle* f, DWORD count) {
  if (f->length == 0) return count;
  const off_t pos = lseek(f->fd, 0, SEEK_CUR);
  // An unknown position is treated as the volume's end, so nothing is transferred. With base
  // 1048576 and length 10240, a position of 1058576 leaves 240 bytes, and a request for 512 is cut
  // to 240.
  const uint64_t at = pos < 0 ? f->base + f->length : static_cast<uint64_t>(pos);
  const uint64_t left = at >= f->base + f->length ? 0 : f->base + f->length - at;
  return static_cast<DWORD>(std::min<uint64_t>(count, left));
}

bool Unaligned(const FileHandle* f, const void* buffer, DWORD count, DWORD sector) {
  // Only FILE_FLAG_NO_BUFFERING asks for alignment. The buffer address, the count and the position
  // must each be a multiple of the sector size.
  if (!(f->flags & FILE_FLAG_NO_BUFFERING)) return false;
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  return reinterpret_cast<uintptr_t>(buffer) % sector != 0 || count % sector != 0 ||
         pos < 0 || static_cast<uint64_t>(pos) % sector != 0;
}

}  // namespace

bool win32::RawVolumeRoot(HANDLE h, std::u16string* rootName) {
  auto* f = FromHandle<FileHandle>(h);
  if (f == nullptr || !f->rawVolume) return false;
  *rootName = f->rootName;
  return true;
}

bool win32::FileName(HANDLE h, std::u16string* fullName) {
  auto* f = FromHandle<FileHandle>(h);
  if (f == nullptr || f->rawVolume) return false;
  *fullName = f->fullName;
  return true;
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD done, void*) {
  if (done != nullptr) *done = 0;
  auto* f = FromHandle<FileHandle>(h);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (!(f->access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
  Drive d;
  if (!DriveNow(f->rootName, &d)) return FALSE;
  if (Unaligned(f, buffer, count, d.sectorSize)) return Fail(ERROR_INVALID_PARAMETER);
  // Cut only after the alignment test, which judges the count the caller asked for.
  count = WithinVolume(f, count);
  DWORD total = 0;
  while (total < count) {
    // A short read is not the end, so the loop goes on until the count is met or read gives 0. End
    // of file is success with fewer bytes in done.
    ssize_t n = read(f->fd, static_cast<char*>(buffer) + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes that arrived before the error are still reported, though the call fails.
      if (done != nullptr) *done = total;
      return FailFromErrno();
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (done != nullptr) *done = total;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace {
// Each thread has its own log, so it needs no lock.
thread_local std::vector<DWORD> writeLog;
}

std::vector<DWORD> win32::TakeWriteLog() {
  std::vector<DWORD> out;
  out.swap(writeLog);
  return out;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD done, void*) {
  if (done != nullptr) *done = 0;
  // Logged before any check, so refused calls are in the log too. Once it has 256 entries no more
  // are added until TakeWriteLog empties it.
  if (writeLog.size() < 256) writeLog.push_back(count);
  auto* f = FromHandle<FileHandle>(h);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  Drive d;
  if (!DriveNow(f->rootName, &d)) return FALSE;
  if (d.readOnly) return Fail(ERROR_WRITE_PROTECT);
  if (Unaligned(f, buffer, count, d.sectorSize)) return Fail(ERROR_INVALID_PARAMETER);
  uint64_t* used = nullptr;
  uint64_t grows = count;  // bytes past the file's end: only these take room
  if (d.quota != UINT64_MAX && !f->rawVolume) {
    used = &QuotaUsed(d.letter);
    struct stat st;
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos >= 0 && fstat(f->fd, &st) == 0) {
      uint64_t end = static_cast<uint64_t>(pos) + count;
      uint64_t size = static_cast<uint64_t>(st.st_size);
      // With size 1000, writing 200 bytes at 900 ends at 1100 and grows the file by 100. At 1500
      // it counts 200: the gap from 1000 to 1500 is not charged. A write that ends within the file
      // counts 0.
      grows = end > size ? end - std::max<uint64_t>(size, static_cast<uint64_t>(pos)) : 0;
    }
    // A volume with too little room refuses the whole request.
    if (*used + grows > d.quota) return Fail(ERROR_DISK_FULL);
  }
  // Position and size must be read before the loop, which moves both; ImageWriteThrough needs the
  // old values to find the clusters and to undo what did not fit.
  const off_t start = lseek(f->fd, 0, SEEK_CUR);
  const off_t sizeBefore = StagedSize(f);
  // Unlike a read, a write that would pass the partition's end is refused whole, before any byte
  // is written.
  if (WithinVolume(f, count) != count) return Fail(ERROR_SECTOR_NOT_FOUND);
  DWORD total = 0;
  while (total < count) {
    ssize_t n = write(f->fd, static_cast<const char*>(buffer) + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done != nullptr) *done = total;
      if (used != nullptr) *used += std::min<uint64_t>(grows, total);
      return FailFromErrno();
    }
    total += static_cast<DWORD>(n);
  }
  if (used != nullptr) *used += grows;
  DWORD taken = total;
  if (!ImageWriteThrough(f, start, sizeBefore, buffer, total, &taken)) {
    if (done != nullptr) *done = taken;
    return FALSE;
  }
  if (done != nullptr) *done = total;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
  auto* f = FromHandle<FileHandle>(h);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t move = distance;
  // With a high half the two make one signed 64-bit distance: high 1 and low 0 move 4294967296
  // bytes, and high -1 with low -1 moves back one. Without it, distance alone is signed. The
  // unsigned casts stop a negative low half from spreading into the high one.
  if (distanceHigh != nullptr)
    move = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                static_cast<uint32_t>(distance));
  int64_t from = 0;
  const int64_t base = static_cast<int64_t>(f->base);
  if (method == FILE_CURRENT) {
    from = lseek(f->fd, 0, SEEK_CUR);
    if (from >= 0) from -= base;
  } else if (method == FILE_END) {
    struct stat st;
    // A partition ends at its own length, not at the image's end.
    from = f->length != 0 ? static_cast<int64_t>(f->length) : fstat(f->fd, &st) == 0 ? st.st_size - base : -1;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (from < 0) {
    FailFromErrno();
    return INVALID_SET_FILE_POINTER;
  }
  int64_t to = from + move;
  if (to < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high half the result must fit in 32 bits and differ from 0xFFFFFFFF, which means
  // failure.
  if (distanceHigh == nullptr && to > 0xFFFFFFFELL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(f->fd, to + base, SEEK_SET) < 0) {
    FailFromErrno();
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(to) >> 32);
  // With a high half, a good low half may equal INVALID_SET_FILE_POINTER; the cleared last error
  // is how the caller tells them apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(to);
}

BOOL SetEndOfFile(HANDLE h) {
  auto* f = FromHandle<FileHandle>(h);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  // The file ends at the current position, so callers seek first. This can lengthen a file as well
  // as cut it.
  if (pos < 0 || ftruncate(f->fd, pos) != 0) return FailFromErrno();
  return ImageWriteBack(f) ? TRUE : FALSE;
}

namespace {

std::mutex flushHookLock;
std::shared_ptr<const std::function<int(const win32::FlushCall&)>> flushHook;

// The test hook's errno for this flush (0: none or none injected).
int FlushHookAnswer(int fd, bool folder) {
  std::shared_ptr<const std::function<int(const win32::FlushCall&)>> hook;
  {
    // Only the pointer is copied under the lock. The hook then runs without it, so it may call
    // SetFlushHook itself, and the copy keeps it alive if another thread replaces it meanwhile.
    std::lock_guard<std::mutex> hold(flushHookLock);
    hook = flushHook;
  }
  if (!hook) return 0;
  win32::FlushCall call;
  call.folder = folder;
  char name[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), name, sizeof name);
  // readlink adds no terminating null, so the length it returns is used. If it fails, the path
  // stays empty.
  if (n > 0) call.path.assign(name, static_cast<size_t>(n));
  struct stat st;
  if (fstat(fd, &st) == 0) call.size = static_cast<uint64_t>(st.st_size);
  return (*hook)(call);
}

}  // namespace

void win32::SetFlushHook(std::function<int(const FlushCall&)> hook) {
  // An empty function becomes a null pointer, which FlushHookAnswer takes as no hook.
  auto kept = hook ? std::make_shared<const std::function<int(const FlushCall&)>>(std::move(hook)) : nullptr;
  std::lock_guard<std::mutex> hold(flushHookLock);
  flushHook = std::move(kept);
}

BOOL FlushFileBuffers(HANDLE h) {
  auto* f = FromHandle<FileHandle>(h);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  // A folder's entries are its metadata: only fsync writes them.
  int err = (f->folder ? fsync(f->fd) : fdatasync(f->fd)) == 0 || errno == EINVAL ? 0 : errno;
  // Asked even when the real sync failed; a non-zero answer takes the place of that result.
  if (const int injected = FlushHookAnswer(f->fd, f->folder)) err = injected;
  if (err != 0) return Fail(ErrorFromErrno(err));
  return TRUE;
}

DWORD GetFileSize(HANDLE h, LPDWORD high) {
  auto* f = FromHandle<FileHandle>(h);
  struct stat st;
  if (f == nullptr || fstat(f->fd, &st) != 0) {
    SetLastError(f == nullptr ? ERROR_INVALID_HANDLE : ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  // A size of 5000000000 gives high 1 and low 705032704. Without high, the caller gets only the
  // low 32 bits.
  if (high != nullptr) *high = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(st.st_size);
}

namespace {

// The common gate for calls that change names: the name must be given, must map, and must lie on a
// drive that is not read-only. On failure the last error is already set.
bool MapForChange(LPCWSTR name, MappedPath* m) {
  if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!MapPath(name, m)) return false;
  if (m->drive.readOnly) return Fail(ERROR_WRITE_PROTECT);
  return true;
}

}  // namespace

BOOL DeleteFileW(LPCWSTR name) {
  MappedPath m;
  if (!MapForChange(name, &m)) return FALSE;
  if (IsImageDrive(m.drive)) return ImageDelete(m) ? TRUE : FALSE;
  struct stat st;
  // lstat looks at the link itself, so a symbolic link to a folder can be deleted like a file.
  if (lstat(m.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (HeldElsewhere(m.host, F_WRLCK)) return Fail(ERROR_SHARING_VIOLATION);
  if (unlink(m.host.c_str()) != 0) return FailPath(m.host);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
  return name ? DeleteFileW(AnsiToWide(name).c_str()) : Fail(ERROR_INVALID_PARAMETER);
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  // Tested before the names are mapped, so a delayed request goes on with its arguments just as
  // given.
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return RecordRenameAtRestart(from, to, flags);
  MappedPath a, b;
  if (!MapForChange(from, &a) || to == nullptr || !MapForChange(to, &b)) return FALSE;
  if (IsImageDrive(a.drive) || IsImageDrive(b.drive)) {
    if (a.drive.rootName != b.drive.rootName) return Fail(ERROR_NOT_SAME_DEVICE);
    return ImageMove(a, b, (flags & MOVEFILE_REPLACE_EXISTING) != 0) ? TRUE : FALSE;
  }
  struct stat st;
  if (lstat(a.host.c_str(), &st) != 0) return FailPath(a.host);
  if (lstat(b.host.c_str(), &st) == 0) {
    // rename would silently replace an existing file, so this check is what enforces the flag. A
    // folder as target is refused even with the flag.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) || S_ISDIR(st.st_mode)) return Fail(ERROR_ALREADY_EXISTS);
  }
  if (rename(a.host.c_str(), b.host.c_str()) != 0) return FailPath(b.host);
  return TRUE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, 0); }

BOOL MoveFileA(LPCSTR from, LPCSTR to) {
  if (from == nullptr || to == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return MoveFileW(AnsiToWide(from).c_str(), AnsiToWide(to).c_str());
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  HANDLE in = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return FALSE;
  // The source is open sharing only reads, so copying a file onto itself ends here with
  // ERROR_SHARING_VIOLATION, before CREATE_ALWAYS has truncated it.
  HANDLE out = CreateFileW(to, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                           0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    CloseHandle(in);
    return Fail(err);
  }
  std::vector<char> buf(65536);
  BOOL ok = TRUE;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(in, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) { ok = FALSE; break; }
    // A read of 0 bytes is the end: a file of 150000 bytes goes in pieces of 65536, 65536 and
    // 18928, then 0.
    if (got == 0) break;
    if (!WriteFile(out, buf.data(), got, &put, nullptr) || put != got) { ok = FALSE; break; }
  }
  // Saved before the closes and the delete, which may set another last error.
  DWORD err = GetLastError();
  CloseHandle(in);
  CloseHandle(out);
  if (!ok) {
    // A half-written target is removed, and only after its handle is closed.
    DeleteFileW(to);
    return Fail(err);
  }
  return TRUE;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  if (from == nullptr || to == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return CopyFileW(AnsiToWide(from).c_str(), AnsiToWide(to).c_str(), failIfExists);
}

BOOL CreateDirectoryW(LPCWSTR name, SECURITY_ATTRIBUTES*) {
  MappedPath m;
  if (!MapForChange(name, &m)) return FALSE;
  if (IsImageDrive(m.drive)) return ImageMakeFolder(m) ? TRUE : FALSE;
  if (mkdir(m.host.c_str(), 0777) != 0) return FailPath(m.host);
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR name, SECURITY_ATTRIBUTES* security) {
  return name ? CreateDirectoryW(AnsiToWide(name).c_str(), security) : Fail(ERROR_INVALID_PARAMETER);
}

BOOL RemoveDirectoryW(LPCWSTR name) {
  MappedPath m;
  if (!MapForChange(name, &m)) return FALSE;
  // rmdir takes only an empty folder, so contents are never deleted along with it.
  if (rmdir(m.host.c_str()) != 0) return FailPath(m.host);
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR name) {
  return name ? RemoveDirectoryW(AnsiToWide(name).c_str()) : Fail(ERROR_INVALID_PARAMETER);
}

DWORD GetFileAttributesW(LPCWSTR name) {
  MappedPath m;
  struct stat st;
  if (name == nullptr || !MapPath(name, &m)) return INVALID_FILE_ATTRIBUTES;
  if (IsImageDrive(m.drive)) {
    FatEntry e;
    if (!ImageFind(m, &e)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_FILE_ATTRIBUTES;
    }
    // 0x37 is the sum of the read-only, hidden, system, directory and archive bits (1, 2, 4, 0x10,
    // 0x20); other bits of the entry are dropped. An entry with none of them gives
    // FILE_ATTRIBUTE_NORMAL, not 0.
    return e.attributes & 0x37 ? e.attributes & 0x37 : FILE_ATTRIBUTE_NORMAL;
  }
  if (stat(m.host.c_str(), &st) != 0) {
    FailPath(m.host);
    return INVALID_FILE_ATTRIBUTES;
  }
  return HostAttributes(m.host, st);
}

DWORD GetFileAttributesA(LPCSTR name) {
  return name ? GetFileAttributesW(AnsiToWide(name).c_str()) : INVALID_FILE_ATTRIBUTES;
}

namespace {
std::atomic<UINT> errorMode{0};
}

// Sets the new mode and returns the one before it in a single atomic step, so a caller can restore
// it later.
UINT SetErrorMode(UINT mode) { return errorMode.exchange(mode); }

// There is nothing to switch: the calls ending in A convert their names with AnsiToWide in any
// case.
void SetFileApisToANSI() {}
