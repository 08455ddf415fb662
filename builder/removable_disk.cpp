// removable_disk.cpp --- diskette sectors through VWIN32 (Windows 9x) or the volume device (NT)
#include "builder/removable_disk.h"

#include <new>

#include "host/restart.h"
#include "platform/win32/win32.h"

namespace {

// Opened once by the first disk made on Windows 9x, kept for the process (a
// failed open is tried again by the next one).
HANDLE vwin32_handle = INVALID_HANDLE_VALUE;

// Bit 0 of the returned flags register is the processor's carry flag, which DOS sets when an
// absolute disk call fails.
constexpr DWORD kCarry = 1;
constexpr uint32_t kDiskSector = 512;

}  // namespace

// Running out of memory for the path is kept in the status instead of thrown. As io() refuses to
// work once a status is set, such an object never reaches the drive.
removable_disk::removable_disk(const char* drive_path) {
  try {
    drive_path_ = drive_path;
  } catch (const std::bad_alloc&) {
    status = status_no_memory;
  }
  if (is_win9x() && vwin32_handle == INVALID_HANDLE_VALUE)
    vwin32_handle = CreateFileA("\\\\.\\vwin32", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Clearing bit 0x20 turns a lower-case letter into upper case, so "a:\" and "A:\" both give 0 and
// "B:\" gives 1, the numbering that the DOS absolute disk calls expect.
int removable_disk::drive_number() const {
  char letter = drive_path_.empty() ? 0 : static_cast<char>(drive_path_[0] & ~0x20);
  return letter - 'A';
}

// The status is sticky: after one failure every later call on the same object returns false
// without touching the disk. The result is read from the status, so both platform paths have to
// record their failures there.
bool removable_disk::io(int kind, uint32_t start, void* buffer, uint32_t count) {
  if (kind != kRead && kind != kWrite) return false;
  if (status != status_ok) return false;
  bool write = kind == kWrite;
  if (is_win9x())
    io_win9x(write, start, buffer, count);
  else
    io_nt(write, start, buffer, count);
  return status == status_ok;
}

// Succeeds as soon as one of two call forms does. DeviceIoControl returning true only means that
// the driver took the request; the DOS result is in the carry flag, so both are tested.
bool removable_disk::io_win9x(bool write, uint32_t start, void* buffer, uint32_t count) {
  uint8_t failure = write ? status_write_failure : status_read_failure;
  if (vwin32_handle == INVALID_HANDLE_VALUE) {
    status = failure;
    return false;
  }
  DWORD code = write ? VWIN32_DIOC_DOS_INT26 : VWIN32_DIOC_DOS_INT25;
  DIOC_REGISTERS r{};
  DWORD returned = 0;
  auto call = [&]() {
    return DeviceIoControl(vwin32_handle, code, &r, sizeof r, &r, sizeof r, &returned, nullptr) != 0;
  };
  // The plain form first, then the large-disk packet.
  r.reg_EAX = static_cast<DWORD>(drive_number());
  r.reg_EBX = reinterpret_cast<uintptr_t>(buffer);
  r.reg_ECX = count;
  r.reg_EDX = start;
  bool called = call();
  if (called && !(r.reg_Flags & kCarry)) return true;
  // ECX = 0xFFFFFFFF tells DOS that EBX points to a packet holding start, count and buffer. The
  // registers are cleared first because the failed plain call has overwritten them.
  DISKIO packet{start, static_cast<WORD>(count), reinterpret_cast<uintptr_t>(buffer)};
  r = DIOC_REGISTERS{};
  r.reg_EAX = static_cast<DWORD>(drive_number());
  r.reg_EBX = reinterpret_cast<uintptr_t>(&packet);
  r.reg_ECX = 0xFFFFFFFFu;
  called = call();
  if (called && !(r.reg_Flags & kCarry)) return true;
  status = failure;
  // AL holds a DOS error code only if the driver ran the call. Code 0 means write-protected, so it
  // is given that meaning for writes alone; a read that ends with 0 stays a read failure.
  if (called) {
    uint8_t al = static_cast<uint8_t>(r.reg_EAX);
    if (al == 2) status = status_not_ready;
    else if (write && al == 0) status = status_write_protected;
  }
  return false;
}

bool removable_disk::io_nt(bool write, uint32_t start, void* buffer, uint32_t count) {
  char path[] = "\\\\.\\?:";
  // Index 4 is the '?' in "\\.\?:", so drive A opens "\\.\A:". There is no trailing backslash,
  // since that would name the root directory instead of the volume.
  path[4] = drive_path_.empty() ? '?' : drive_path_[0];
  HANDLE h = CreateFileA(path, write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    status = write ? status_write_failure : status_read_failure;
    return false;
  }
  // Widened to 64 bits before multiplying, as sector 8388608 already lies at byte 4294967296,
  // beyond 32 bits. Sector 2879 gives 1474048.
  uint64_t offset = static_cast<uint64_t>(start) * kDiskSector;
  LONG high = static_cast<LONG>(offset >> 32);
  DWORD done = 0;
  // 0xFFFFFFFF can also be the valid low half of a position, so it counts as a failure only
  // together with a last error.
  bool ok = !(SetFilePointer(h, static_cast<LONG>(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
              GetLastError() != ERROR_SUCCESS);
  if (ok) {
    ok = write ? WriteFile(h, buffer, count * kDiskSector, &done, nullptr) != 0
               : ReadFile(h, buffer, count * kDiskSector, &done, nullptr) != 0;
    // A short transfer leaves no error code of its own, so one is set here for the mapping below
    // to pick up.
    if (ok && done != count * kDiskSector) {
      ok = false;
      SetLastError(write ? ERROR_WRITE_FAULT : ERROR_READ_FAULT);
    }
  }
  if (!ok) {
    // Fetched before CloseHandle, which could replace the last error.
    DWORD error = GetLastError();
    if (error == ERROR_NOT_READY) status = status_not_ready;
    else if (write && error == ERROR_WRITE_PROTECT) status = status_write_protected;
    else status = write ? status_write_failure : status_read_failure;
  }
  CloseHandle(h);
  return ok;
}

namespace {

// Uses a fresh disk object for each call, so a status left by one attempt cannot block the next
// and callers can simply retry.
uint8_t boot_sector_io(const FXWString& drive_path, int kind, void* buffer) {
  std::string path;
  for (int32_t i = 0; i < drive_path.length() && i < 63; ++i) path.push_back(static_cast<char>(drive_path.charAt(i)));
  removable_disk disk(path.c_str());
  disk.io(kind, 0, buffer, 1);
  return disk.status;
}

}  // namespace

uint8_t read_boot_sector(const FXWString& drive_path, uint8_t buffer[512]) {
  return boot_sector_io(drive_path, removable_disk::kRead, buffer);
}

uint8_t write_boot_sector(const FXWString& drive_path, const uint8_t buffer[512]) {
  // The cast only fits the shared signature; a write takes its bytes from the buffer and does not
  // change it.
  return boot_sector_io(drive_path, removable_disk::kWrite, const_cast<uint8_t*>(buffer));
}

bool is_running_from_cdrom(const char16_t* started_as) {
  if (started_as == nullptr || started_as[0] == 0 || started_as[0] > 0x7F) return false;
  // GetDriveType wants a root path with its trailing backslash, such as "D:\".
  char root[] = {static_cast<char>(started_as[0]), ':', '\\', 0};
  return GetDriveTypeA(root) == DRIVE_CDROM;
}
