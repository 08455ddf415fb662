// window_messages.cpp --- registered window message numbers derived from their names
//
// Notes: Windows hands out numbers from a table shared by the session; here
// no table is shared between processes, so the number is a hash of the
// case-folded name. Two names may share a number, as they never could on
// Windows; a receiver that also checks the sender (the setup channel does)
// does not depend on the numbers being unique.
#include "platform/win32/window_messages.h"

#include "platform/win32/last_error.h"

UINT RegisterWindowMessageA(LPCSTR name) {
  if (name == nullptr || *name == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char* p = name; *p; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return 0xC000u + (hash & 0x3FFFu);
}
