// win32_file.cpp --- Win32 handle files: transfers, the halving write on a full disk
//
// Notes: a refused write on a full volume reports 0 bytes; retrying with
// halved pieces fills the volume to the last byte (or sector), so a split
// archive can use every byte of a diskette before asking for the next one.
#include "host/win32_file.h"

#include "platform/win32/files.h"
#include "platform/win32/last_error.h"

win32_file::~win32_file() { CloseHandle(handle_); }

void win32_file::read(void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (status != status_ok) return;
  DWORD got = 0;
  if (!ReadFile(handle_, buffer, count, &got, nullptr)) {
    status = mapHostError(status_read_failure);
    return;
  }
  *done = got;
}

namespace {

// One WriteFile; a full disk counts as a success that wrote what the system
// reports. False (with `status` set) for any other failure.
bool WriteOnce(HANDLE h, const uint8_t* p, uint32_t chunk, uint32_t* written, bool* full,
               uint8_t* status) {
  DWORD n = 0;
  if (!WriteFile(h, p, chunk, &n, nullptr)) {
    if (GetLastError() != ERROR_DISK_FULL) {
      *status = mapHostError(status_write_failure);
      return false;
    }
    *full = true;
  }
  *written = n;
  return true;
}

// FlushFileBuffers; a failure is the write failure it stands for (4 when
// the volume ran out of room).
void FlushHandle(HANDLE h, uint8_t* status) {
  if (*status != status_ok) return;
  if (!FlushFileBuffers(h)) *status = mapHostError(status_write_failure);
}

}  // namespace

void win32_file::write(const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (status != status_ok) return;
  auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t chunk = count, rest = count;
  bool full = false;
  while (rest != 0) {
    uint32_t written = 0;
    if (!WriteOnce(handle_, p, chunk, &written, &full, &status)) return;
    if (written == 0) {
      if (chunk < 2) break;
      chunk = chunk / 2 + chunk % 2;
      continue;
    }
    *done += written;
    rest -= written;
    if (rest == 0 || written != chunk) break;
    p += written;
    if (rest <= written) chunk = rest / 2 + rest % 2;
  }
  // A write cut short by a full disk must not look complete to a caller that
  // tests the status once after many writes.
  if (*done < count && full) status = status_disk_full;
}

void win32_file::flush() { FlushHandle(handle_, &status); }

uint64_t win32_file::seek(int64_t distance, uint32_t method) {
  LONG high = static_cast<LONG>(static_cast<uint64_t>(distance) >> 32);
  DWORD low = SetFilePointer(handle_, static_cast<LONG>(distance), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    status = mapHostError(status_seek_failure);
    return 0;
  }
  return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
}

uint64_t win32_file::seek_set(uint64_t position) {
  return seek(static_cast<int64_t>(position), FILE_BEGIN);
}
uint64_t win32_file::seek_cur(int64_t distance) { return seek(distance, FILE_CURRENT); }
uint64_t win32_file::seek_end(int64_t distance) { return seek(distance, FILE_END); }

void win32_file::set_size(uint64_t position) {
  if (status != status_ok) return;
  seek_set(position);
  if (status != status_ok) return;
  if (!SetEndOfFile(handle_)) status = mapHostError(status_write_failure);
}

win32_nocache_file::~win32_nocache_file() { CloseHandle(handle_); }

void win32_nocache_file::write(const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (status != status_ok) return;
  const uint32_t s = sector_size_;
  auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t chunk = count, rest = count;
  bool full = false;
  while (rest != 0) {
    uint32_t written = 0;
    if (!WriteOnce(handle_, p, chunk, &written, &full, &status)) return;
    if (written == 0) {
      if (chunk <= s) break;
      chunk = s * ((chunk / s + 1) / 2);
      continue;
    }
    *done += written;
    rest -= written;
    if (rest == 0 || written != chunk) break;
    p += written;
    if (rest <= written) chunk = s * ((rest / s + 1) / 2);
  }
  if (*done < count && full) status = status_disk_full;
}

// Written past the system cache, the data may still sit in the drive's own
// cache, and a new file's size and blocks are not on the disk until flushed.
void win32_nocache_file::flush() { FlushHandle(handle_, &status); }
