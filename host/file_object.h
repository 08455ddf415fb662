// file_object.h --- common base of host files, directories and iterators; status codes
#pragma once

#include <cstdint>

// Status codes of the host file layer, one byte, the same in every object.
constexpr uint8_t status_ok = 0;
constexpr uint8_t status_read_failure = 1;
constexpr uint8_t status_end = 2;             // no more entries; the entry or drive does not exist
constexpr uint8_t status_write_failure = 3;
constexpr uint8_t status_disk_full = 4;
constexpr uint8_t status_seek_failure = 5;
constexpr uint8_t status_no_memory = 6;
constexpr uint8_t status_not_found = 7;       // also: cannot open, bad path, failed iterator
constexpr uint8_t status_delete_failed = 8;
constexpr uint8_t status_rename_failed = 9;
constexpr uint8_t status_cannot_create = 10;
constexpr uint8_t status_not_ready = 11;
constexpr uint8_t status_write_protected = 12;
constexpr uint8_t status_bad_format = 13;
constexpr uint8_t status_not_supported = 14;

// Virtual base of every file, directory and iterator: an object that offers
// several interfaces still has exactly one status byte. Operations never throw;
// they set `status` on failure and callers test it.
class file_object {
 public:
  uint8_t status = status_ok;

  virtual ~file_object() = default;

  // The object's control request; the record starts with a four-character
  // code. No request is understood here: sets 14 unless a failure is already
  // recorded. Answers the object itself.
  virtual file_object* set_unsupported(void* request);
};

// Status for the failure of the Win32 call just made, from the thread's last
// error: 6 for error 8, 2 for 18, 12 for 19, 11 for 21, 4 for 112, `fallback`
// for every other error.
uint8_t mapHostError(uint8_t fallback);
