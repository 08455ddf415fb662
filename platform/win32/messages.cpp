// messages.cpp --- the system's texts for the Win32 error codes the stand-in produces
#include "platform/win32/messages.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"

namespace {

// Finds fixed English texts for Win32 error codes and converts ANSI text to the OEM code page.
// FormatMessageA searches the table, appends a line break and either fills the caller's buffer or
// hands over a new block, which LocalFree releases. When it fails it leaves the reason in the
// thread's last error and answers 0.
struct Text {
  DWORD code;
  const char* text;
};
const Text texts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {13, "The data is invalid."},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {82, "The directory or file cannot be created."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_MORE_DATA, "More data is available."},
};
constexpr DWORD kNotFound = 317;  // ERROR_MR_MID_NOT_FOUND

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPSTR buffer, DWORD size,
                     void* arguments) {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* found = nullptr;
  // The scan does not stop at a hit, so if a code were listed twice the later row would win.
  for (const Text& t : texts)
    if (t.code == id) found = t.text;
  if (found == nullptr) {
    SetLastError(kNotFound);
    return 0;
  }
  std::string text = std::string(found) + "\r\n";
  // With this flag `buffer` is really the address of a char*, so the text itself must not be
  // copied there, and `size` is not consulted. The block has to come from malloc because LocalFree
  // passes it to free.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    char* block = static_cast<char*>(std::malloc(text.size() + 1));
    if (block == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(block, text.c_str(), text.size() + 1);
    *reinterpret_cast<char**>(buffer) = block;
  } else {
    // `size` must leave room for the terminator, which the result does not count: "Access is
    // denied." has 17 characters, 19 with the line break, so it needs a size of 20 and answers 19.
    if (text.size() + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  return static_cast<DWORD>(text.size());
}

HANDLE LocalFree(HANDLE memory) {
  std::free(memory);
  return nullptr;
}

BOOL CharToOemA(LPCSTR source, LPSTR target) {
  if (source == nullptr || target == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER);
  // The text goes through UTF-16 into buffers of its own, and `target` is written only at the end,
  // so `source` and `target` may be the same array.
  std::u16string wide = win32::AnsiToWide(source);
  // The length -1 makes the count include the terminator; without an output buffer this call only
  // asks for the size.
  int n = WideCharToMultiByte(CP_OEMCP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string oem(static_cast<size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, wide.c_str(), -1, oem.data(), n, nullptr, nullptr);
  // The OEM text is never longer than the ANSI text: one byte per character.
  std::memcpy(target, oem.c_str(), std::strlen(oem.c_str()) + 1);
  return TRUE;
}
