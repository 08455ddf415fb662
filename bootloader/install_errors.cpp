// install_errors.cpp --- printing the installation's failures
#include "bootloader/install_errors.h"

#include <cstdio>

#include "platform/win32/win32.h"

namespace {

// Turns the installer's exceptions into text on the standard error stream and host status bytes
// into Win32 codes. For file failures, print() fixes the order, message before details, while the
// derived classes supply both parts.
std::string Narrow(const std::u16string& text) { return win32::WideToUtf8(text); }

// The system's text for a code, in the OEM code page as a console shows it.
std::string SystemText(uint32_t code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  // A code the system has no text for leaves the message empty, and the file name is still
  // printed.
  if (n == 0 || text == nullptr) return "";
  CharToOemA(text, text);
  std::string out = text;
  // The system allocated this buffer, so it is released here, after the copy is made.
  LocalFree(text);
  return out;
}

}  // namespace

void file_exception::print() const {
  message();
  details();
}

void file_exception::details() const {
  std::fprintf(stderr, "File name: %s\nError message: %s\n", Narrow(file_name_).c_str(),
               SystemText(error_).c_str());
}

void file_exception::print_line(const char* format) const {
  std::fprintf(stderr, format, Narrow(file_name_).c_str());
}

void fixed_exception::print() const { std::fputs(line_, stderr); }

void func_exception::print() const {
  std::fprintf(stderr, "Error: unable to find %s function!\n", function_.c_str());
}

void rename_exception::print() const {
  std::fprintf(stderr, "Error: unable to rename file %s to %s!\n", Narrow(source_).c_str(),
               Narrow(target_).c_str());
}

void resolve_symlink_exception::print_lines(const char* format) const {
  // A format without "%lx" is fine: the surplus status argument is ignored.
  std::fprintf(stderr, format, Narrow(device_).c_str(), static_cast<unsigned long>(status_));
}

uint32_t win32_error_from_file_error(uint8_t& status) {
  uint32_t code = 0;
  switch (status) {
    case 1: code = 30; break;
    case 3: code = 29; break;
    case 4: code = 112; break;
    case 7: code = 2; break;
    case 12: code = 19; break;
    default: break;
  }
  // The status is consumed: 4 returns 112 and leaves 0 behind. An unlisted status returns 0 as
  // well, so callers need a fallback.
  status = 0;
  return code;
}
