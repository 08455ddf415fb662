// file_object.cpp --- the status byte's defaults and the Win32 error translation
#include "host/file_object.h"

#include "platform/win32/last_error.h"

file_object* file_object::set_unsupported(void*) {
  // An earlier failure wins: status 7 stays 7, while 0 becomes 14.
  if (status == status_ok) status = status_not_supported;
  return this;
}

// Call it straight after the failed call, since another Win32 call in between may replace the
// error it reads.
uint8_t mapHostError(uint8_t fallback) {
  switch (GetLastError()) {
    case ERROR_NOT_ENOUGH_MEMORY: return status_no_memory;
    case ERROR_NO_MORE_FILES: return status_end;
    case ERROR_WRITE_PROTECT: return status_write_protected;
    case ERROR_NOT_READY: return status_not_ready;
    case ERROR_DISK_FULL: return status_disk_full;
    default: return fallback;
  }
}
