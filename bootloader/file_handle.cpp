// file_handle.cpp --- raw file and volume access of the installer
#include "bootloader/file_handle.h"

#include "bootloader/install_errors.h"
#include "platform/win32/win32.h"

// Wraps one Win32 handle and turns failed or incomplete transfers into exceptions that carry the
// stored name. Opening first drops any earlier handle, then picks sharing and disposition from the
// access mask; reads, writes and seeks then work at the handle's current position. The name is
// kept before the open, so even a failed open reports it with its slashes converted.
void file_handle::open(const std::u16string& name, uint32_t access) {
  close();
  name_ = name;
  for (char16_t& c : name_)
    if (c == u'/') c = u'\\';
  DWORD share = FILE_SHARE_READ;
  DWORD disposition = OPEN_EXISTING;
  if (access == GENERIC_WRITE) {
    share = 0;
    disposition = CREATE_NEW;
  } else if (access == (GENERIC_READ | GENERIC_WRITE)) {
    share = 0;
  }
  // Tested after the slashes are converted, so "//./C:" matches too. It overrides the exclusive
  // modes above, because a volume in use by the system refuses an unshared open.
  if (name_.rfind(u"\\\\.\\", 0) == 0) share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  handle_ = CreateFileW(name_.c_str(), access, share, nullptr, disposition, 0, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) throw open_file_exception(GetLastError(), name_);
}

void file_handle::close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

uint32_t file_handle::read(void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!ReadFile(handle_, buffer, count, &done, nullptr)) throw read_file_exception(GetLastError(), name_);
  return done;
}

void file_handle::read_exactly(void* buffer, uint32_t count) {
  // A plain read returns a short count at end of file; here that becomes an exception.
  if (read(buffer, count) != count) throw read_less_exception(GetLastError(), name_);
}

void file_handle::write(const void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!WriteFile(handle_, buffer, count, &done, nullptr)) throw write_file_exception(GetLastError(), name_);
  if (done != count) throw write_less_exception(GetLastError(), name_);
}

void file_handle::seek(uint32_t offset) {
  LONG high = 0;
  DWORD at = SetFilePointer(handle_, static_cast<LONG>(offset), &high, FILE_BEGIN);
  // Passing a high part makes the low one unsigned, so offsets from 2 GB up to 4 GB work.
  if (at != offset || high != 0) throw seek_file_exception(GetLastError(), name_);
}

uint32_t file_handle::size() {
  LONG high = 0;
  DWORD here = SetFilePointer(handle_, 0, &high, FILE_CURRENT);
  if (here == INVALID_SET_FILE_POINTER || high != 0) throw seek_file_exception(GetLastError(), name_);
  high = 0;
  DWORD end = SetFilePointer(handle_, 0, &high, FILE_END);
  if (end == INVALID_SET_FILE_POINTER || high != 0) throw seek_file_exception(GetLastError(), name_);
  // Measuring moved the pointer to the end; this puts it back.
  seek(here);
  return end;
}

void file_handle::remove(const std::u16string& name) { DeleteFileW(name.c_str()); }

void file_handle::rename(const std::u16string& source, const std::u16string& target) {
  if (!MoveFileExW(source.c_str(), target.c_str(), 0)) throw rename_exception(source, target);
}
