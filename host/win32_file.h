// win32_file.h --- host files over Win32 file handles
#pragma once

#include <cstdint>

#include "host/file_interfaces.h"
#include "platform/win32/types.h"

// An ordinary file: read, written, positioned, cut and flushed. Made by the
// directory operations, which open the handle; owns the handle.
class win32_file : public rio_file {
 public:
  explicit win32_file(HANDLE handle) : handle_(handle) {}
  ~win32_file() override;
  win32_file(const win32_file&) = delete;
  win32_file& operator=(const win32_file&) = delete;

  // A short count without a failure means the end of the file.
  void read(void* buffer, uint32_t count, uint32_t* done) override;
  // On a full volume the data goes out in ever smaller pieces down to single
  // bytes; what did not fit shows as *done < count with status 4.
  void write(const void* buffer, uint32_t count, uint32_t* done) override;
  void flush() override;
  uint64_t seek_set(uint64_t position) override;
  uint64_t seek_cur(int64_t distance) override;
  uint64_t seek_end(int64_t distance) override;
  void set_size(uint64_t position) override;

 private:
  uint64_t seek(int64_t distance, uint32_t method);
  HANDLE handle_;
};

// A write-only file opened past the system cache. The caller hands over
// buffers aligned to the sector size and whole sectors; anything else is
// refused by the system (status 3). Writes from the start of the new file on.
class win32_nocache_file : public o_file {
 public:
  win32_nocache_file(HANDLE handle, uint32_t sector_size)
      : handle_(handle), sector_size_(sector_size ? sector_size : 512) {}
  ~win32_nocache_file() override;
  win32_nocache_file(const win32_nocache_file&) = delete;
  win32_nocache_file& operator=(const win32_nocache_file&) = delete;

  // As win32_file::write, in whole sectors.
  void write(const void* buffer, uint32_t count, uint32_t* done) override;
  // As win32_file::flush.
  void flush() override;

 private:
  HANDLE handle_;
  uint32_t sector_size_;
};
