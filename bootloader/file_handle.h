// file_handle.h --- the installer's raw file and volume access over the Win32 file calls
//
// Below the host file layer: the installer needs raw volumes ("\\.\C:"), exact
// transfer sizes and the handle itself for the file-system control calls.
// Every failure throws one of install_errors.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/types.h"

class file_handle {
 public:
  file_handle() = default;
  ~file_handle() { close(); }
  file_handle(const file_handle&) = delete;
  file_handle& operator=(const file_handle&) = delete;

  // GENERIC_READ opens an existing file shared for reading; GENERIC_WRITE
  // makes a new one (an existing file is an error); both open an existing
  // file unshared. A device ("\\.\...") is shared for reading and writing.
  // Every "/" of the name becomes "\".
  void open(const std::u16string& name, uint32_t access);
  void close();
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  uint32_t read(void* buffer, uint32_t count);
  void read_exactly(void* buffer, uint32_t count);
  void write(const void* buffer, uint32_t count);
  void seek(uint32_t offset);
  // The size; the position stays where it was.
  uint32_t size();
  HANDLE handle() const { return handle_; }
  const std::u16string& name() const { return name_; }

  // DeleteFileW; callers ignore the result.
  static void remove(const std::u16string& name);
  // MoveFileExW without flags; throws rename_exception.
  static void rename(const std::u16string& source, const std::u16string& target);

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::u16string name_;
};
