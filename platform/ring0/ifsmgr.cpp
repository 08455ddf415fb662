// ifsmgr.cpp --- IFSMgr's ring-0 file calls over the Windows stand-in's drive map
//
// Names arrive in the OEM code page and must name a mapped drive ("D:\...")
// or share ("\\server\share\..."). Every read is logged with its offset,
// length, cache mode and buffer, so that tests can see how the driver reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ring0/handle_table.h"
#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"
#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"

namespace {

// Serves file requests that arrive as a register block, by running them on host files. The
// dispatcher picks a handler from the function code in eax. Opening resolves the name to a host
// path and puts an open file in a shared handle table, and later calls find it there by the handle
// in ebx. Results go back in the same registers, and a failure sets carry with an error code in
// eax. The table and the read log are shared by all callers, each behind its own mutex.
struct OpenFile {
  int fd = -1;
  std::string host;
  bool writable = false;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Allocated once and never destroyed, so the table stays usable while other statics are torn down
// at exit.
r0impl::HandleTable<OpenFile>& Files() {
  static auto* t = new r0impl::HandleTable<OpenFile>;
  return *t;
}

struct ReadLog {
  std::mutex m;
  std::vector<r0sim::FileRead> reads;
};
ReadLog& Log() {
  static auto* l = new ReadLog;
  return *l;
}

// Overwrites eax, which held the function code, so handlers return right after calling this.
void Fail(ifsmgr::Registers& r, uint16_t error) {
  r.carry = true;
  r.eax = error;
}

// The OEM name at `address`, NUL-terminated inside the arena; empty when none.
std::string NameAt(uint32_t address) {
  std::string name;
  for (uint32_t i = 0; i < 32768; ++i) {
    // Each byte is checked on its own, so a name that runs off the arena before its NUL gives an
    // empty string, which Resolve then refuses as too short.
    auto* c = static_cast<const char*>(r0::Span(address + i, 1));
    if (!c) return {};
    if (*c == 0) return name;
    name += *c;
  }
  return {};
}

bool Resolve(const std::string& oemName, win32::MappedPath* mapped) {
  if (oemName.size() < 3) return false;
  // A drive letter needs a slash after the colon: "D:\a" passes, while the drive-relative "D:a" is
  // refused.
  const bool lettered = oemName[1] == ':' && (oemName[2] == '\\' || oemName[2] == '/');
  const bool share = oemName[0] == '\\' && oemName[1] == '\\';
  if (!lettered && !share) return false;
  std::u16string wide(oemName.size() + 1, u'\0');
  int n = MultiByteToWideChar(CP_OEMCP, 0, oemName.data(), static_cast<int>(oemName.size()),
                              reinterpret_cast<LPWSTR>(wide.data()), static_cast<int>(wide.size()));
  if (n <= 0) return false;
  // The length passed in excludes a terminator, so n counts only name characters; the spare unit
  // is cut off before mapping.
  wide.resize(static_cast<size_t>(n));
  return win32::MapPath(wide, mapped) && !mapped->isRoot;
}

void Open(ifsmgr::Registers& r) {
  win32::MappedPath mapped;
  if (!Resolve(NameAt(r.esi), &mapped)) return Fail(r, ifsmgr::kErrFileNotFound);
  // Only the low three bits choose the access, so 0x42 gives mode 2, read and write.
  const uint32_t mode = r.ebx & 7;
  const uint8_t action = r.edx & 0xFF;
  if (mode > 2) return Fail(r, ifsmgr::kErrInvalidAccess);
  const bool writable = mode != 0;
  if (writable && mapped.drive.readOnly) return Fail(r, ifsmgr::kErrAccessDenied);
  int flags = mode == 0 ? O_RDONLY : mode == 1 ? O_WRONLY : O_RDWR;
  switch (action) {
    case 0x01: break;                                    // open an existing file
    case 0x02: flags |= O_TRUNC; break;                  // replace an existing file
    case 0x10: flags |= O_CREAT | O_EXCL; break;         // create a new file
    case 0x12: flags |= O_CREAT | O_TRUNC; break;        // create or replace
    default: return Fail(r, ifsmgr::kErrInvalidParameter);
  }
  // Refused before the open, so a read-only request can neither create nor empty a file.
  if ((flags & (O_CREAT | O_TRUNC)) && !writable) return Fail(r, ifsmgr::kErrAccessDenied);
  int fd = ::open(mapped.host.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(r, errno == ENOENT ? ifsmgr::kErrFileNotFound : ifsmgr::kErrAccessDenied);
  struct stat st;
  // A directory can be opened read-only on the host, so the type is checked here. No OpenFile owns
  // the descriptor yet, hence the explicit close.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(r, ifsmgr::kErrAccessDenied);
  }
  auto file = std::make_shared<OpenFile>();
  file->fd = fd;
  file->host = mapped.host;
  file->writable = writable;
  r.eax = Files().Add(file);
}

void Transfer(ifsmgr::Registers& r, bool write) {
  // This shared reference keeps the descriptor open until the transfer ends, even if another
  // thread closes the handle meanwhile.
  auto file = Files().Get(r.ebx);
  if (!file) return Fail(r, ifsmgr::kErrInvalidHandle);
  void* buffer = r.ecx ? r0::Span(r.esi, r.ecx) : nullptr;
  if (r.ecx && !buffer) return Fail(r, ifsmgr::kErrInvalidParameter);
  if (write && !file->writable) return Fail(r, ifsmgr::kErrAccessDenied);
  if (!write) {
    ReadLog& log = Log();
    std::lock_guard<std::mutex> g(log.m);
    // Logged before the read runs, so the entry holds the requested length, even for a read that
    // then fails or comes up short.
    log.reads.push_back({file->host, r.edx, r.ecx, (r.eax & ifsmgr::R0_NO_CACHE) != 0, r.esi,
                         r.ecx && r0sim::IsLocked(buffer, r.ecx)});
  }
  uint32_t done = 0;
  while (done < r.ecx) {
    // Positioned calls leave the descriptor's own offset alone, so transfers sharing a handle
    // don't disturb each other's position.
    ssize_t n = write ? ::pwrite(file->fd, static_cast<uint8_t*>(buffer) + done, r.ecx - done,
                                 static_cast<off_t>(r.edx) + done)
                      : ::pread(file->fd, static_cast<uint8_t*>(buffer) + done, r.ecx - done,
                                static_cast<off_t>(r.edx) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(r, ifsmgr::kErrAccessDenied);
    // End of file is no error: reading 512 bytes at offset 800 of a 1000-byte file returns 200 in
    // ecx with carry clear.
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  r.ecx = done;
}

void Size(ifsmgr::Registers& r) {
  auto file = Files().Get(r.ebx);
  if (!file) return Fail(r, ifsmgr::kErrInvalidHandle);
  struct stat st;
  if (::fstat(file->fd, &st) != 0) return Fail(r, ifsmgr::kErrAccessDenied);
  // The call has 32 bits for the size: a larger file is refused rather than
  // answered with its low part.
  if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull) return Fail(r, ifsmgr::kErrInvalidParameter);
  r.eax = static_cast<uint32_t>(st.st_size);
}

void DiskFreeSpace(ifsmgr::Registers& r) {
  const uint8_t drive = r.edx & 0xFF;
  if (drive < 1 || drive > 26) return Fail(r, ifsmgr::kErrInvalidParameter);
  for (const win32::Drive& d : win32::LetteredDrives()) {
    // Drives count from 1, so 3 matches 'C'.
    if (d.letter == 'A' + drive - 1) {
      r.ecx = d.sectorSize;
      return;
    }
  }
  Fail(r, ifsmgr::kErrInvalidParameter);
}

}  // namespace

namespace ifsmgr {

void Ring0_FileIO(Registers& r) {
  r.carry = false;
  // The no-cache bit is masked only for the choice; r.eax keeps it for Transfer to log.
  switch (r.eax & ~R0_NO_CACHE) {
    case R0_OPENCREATFILE: return Open(r);
    case R0_READFILE: return Transfer(r, false);
    case R0_WRITEFILE: return Transfer(r, true);
    case R0_CLOSEFILE:
      if (!Files().Remove(r.ebx)) Fail(r, kErrInvalidHandle);
      return;
    case R0_GETFILESIZE: return Size(r);
    case R0_GETDISKFREESPACE: return DiskFreeSpace(r);
    default: return Fail(r, kErrInvalidFunction);
  }
}

uint8_t UniCharToOEM(char16_t c) {
  char out = '?';
  const WCHAR in = c;
  // The one-byte output makes a character that needs two OEM bytes fail, and it becomes '?'.
  if (WideCharToMultiByte(CP_OEMCP, 0, &in, 1, &out, 1, "?", nullptr) != 1) return '?';
  return static_cast<uint8_t>(out);
}

}  // namespace ifsmgr

namespace r0sim {

std::vector<FileRead> FileLog() {
  ReadLog& log = Log();
  std::lock_guard<std::mutex> g(log.m);
  return log.reads;
}

void ClearFileLog() {
  ReadLog& log = Log();
  std::lock_guard<std::mutex> g(log.m);
  log.reads.clear();
}

// Counts handles still in the table; a file closed during a transfer is no longer counted.
uint64_t OpenFiles() { return Files().Size(); }

}  // namespace r0sim
