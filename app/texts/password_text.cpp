// password_text.cpp --- 8-bit forms of typed texts, and wiping secret texts
#include "app/texts/password_text.h"

#include <string.h>

#include "platform/win32/codepage.h"

int32_t codePageBytes(const FXWString& text, char* buffer, int32_t capacity) {
  explicit_bzero(buffer, static_cast<size_t>(capacity));
  if (text.isEmpty()) return 0;
  // One byte stays for the terminating zero.
  const int written = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.getBuffer()), text.length(),
                                          buffer, capacity - 1, nullptr, nullptr);
  if (written <= 0) {
    explicit_bzero(buffer, static_cast<size_t>(capacity));
    return -1;
  }
  buffer[written] = 0;
  return static_cast<int32_t>(strnlen(buffer, static_cast<size_t>(written)));
}

void wipeText(FXWString& text) {
  // The string's own buffer (on the heap or inside the object) is written
  // in place; a buffer shared with a copy is left to that copy.
  const int32_t capacity = text.getCapacity();
  char16_t* buffer = text.getBuffer(-1);
  if (buffer != nullptr) {
    explicit_bzero(buffer, static_cast<size_t>(capacity) * sizeof(char16_t));
    text.releaseBuffer(0);
  }
  text.remove();
}
