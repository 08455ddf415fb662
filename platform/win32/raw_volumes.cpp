// raw_volumes.cpp --- the VWIN32 device and its absolute disk read and write services
//
// Notes: the services go through the same "\\.\X:" raw volume files as the NT
// path, so drive options (not ready, read-only) act alike on both flavours.
#include "platform/win32/raw_volumes.h"

#include <new>

#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"

namespace win32 {
namespace {

class Vwin32Handle : public HandleObject {};

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool SameNoCase(const std::u16string& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return i == a.size() && b[i] == 0;
}

constexpr DWORD kCarry = 1;
constexpr uint8_t kDosWriteProtected = 0x00, kDosNotReady = 0x02, kDosWriteFault = 0x0A,
                  kDosReadFault = 0x0B;

// One absolute transfer; answers the DOS error code or -1 on success.
int Transfer(bool write, DWORD drive, DWORD start, DWORD count, void* buffer) {
  if (drive > 25 || buffer == nullptr) return write ? kDosWriteFault : kDosReadFault;
  char16_t name[] = {u'\\', u'\\', u'.', u'\\', static_cast<char16_t>(u'A' + drive), u':', 0};
  HANDLE h = CreateFileW(name, write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD error = ERROR_SUCCESS;
  if (h == INVALID_HANDLE_VALUE) {
    error = GetLastError();
  } else {
    uint64_t offset = static_cast<uint64_t>(start) * 512;
    LONG high = static_cast<LONG>(offset >> 32);
    DWORD done = 0;
    uint64_t bytes = static_cast<uint64_t>(count) * 512;
    if (bytes > 0xFFFFFFFFu ||
        (SetFilePointer(h, static_cast<LONG>(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
         GetLastError() != ERROR_SUCCESS))
      error = ERROR_SEEK;
    else if (!(write ? WriteFile(h, buffer, static_cast<DWORD>(bytes), &done, nullptr)
                     : ReadFile(h, buffer, static_cast<DWORD>(bytes), &done, nullptr)))
      error = GetLastError();
    else if (done != bytes)
      error = write ? ERROR_WRITE_FAULT : ERROR_READ_FAULT;
    CloseHandle(h);
  }
  if (error == ERROR_SUCCESS) return -1;
  if (error == ERROR_NOT_READY) return kDosNotReady;
  if (write && error == ERROR_WRITE_PROTECT) return kDosWriteProtected;
  return write ? kDosWriteFault : kDosReadFault;
}

}  // namespace

char RawVolumeLetter(const std::u16string& name) {
  if (name.size() != 6 || name.compare(0, 4, u"\\\\.\\") != 0 || name[5] != u':') return 0;
  char16_t letter = Upper(name[4]);
  return (letter >= u'A' && letter <= u'Z') ? static_cast<char>(letter) : 0;
}

HANDLE OpenRawDevice(const std::u16string& name, DWORD) {
  if (!IsWin9x() || !SameNoCase(name, u"\\\\.\\vwin32")) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* h = new (std::nothrow) Vwin32Handle;
  if (h == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}

}  // namespace win32

using namespace win32;

BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, void*) {
  if (returned != nullptr) *returned = 0;
  if (FromHandle<Vwin32Handle>(h) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (code != VWIN32_DIOC_DOS_INT25 && code != VWIN32_DIOC_DOS_INT26) return Fail(ERROR_INVALID_FUNCTION);
  if (in == nullptr || out == nullptr || inSize < sizeof(DIOC_REGISTERS) || outSize < sizeof(DIOC_REGISTERS))
    return Fail(ERROR_INVALID_PARAMETER);
  DIOC_REGISTERS r = *static_cast<DIOC_REGISTERS*>(in);
  bool write = code == VWIN32_DIOC_DOS_INT26;
  int dosError;
  if (r.reg_ECX == 0xFFFFFFFFu) {
    const auto* packet = reinterpret_cast<const DISKIO*>(r.reg_EBX);
    dosError = packet == nullptr ? (write ? kDosWriteFault : kDosReadFault)
                                 : Transfer(write, r.reg_EAX & 0xFF, packet->dwStartSector, packet->wSectors,
                                            reinterpret_cast<void*>(packet->dwBuffer));
  } else {
    dosError = Transfer(write, r.reg_EAX & 0xFF, r.reg_EDX, r.reg_ECX, reinterpret_cast<void*>(r.reg_EBX));
  }
  if (dosError < 0) {
    r.reg_Flags &= ~kCarry;
  } else {
    r.reg_Flags |= kCarry;
    r.reg_EAX = (r.reg_EAX & ~0xFFu) | static_cast<DWORD>(dosError);
  }
  *static_cast<DIOC_REGISTERS*>(out) = r;
  if (returned != nullptr) *returned = sizeof(DIOC_REGISTERS);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
