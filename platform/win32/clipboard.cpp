// clipboard.cpp --- the process-wide table of registered clipboard formats
#include "platform/win32/clipboard.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"
#include "platform/win32/text_case.h"

namespace {

// Hands out numbers for clipboard format names and turns the numbers back into names. Both
// registration calls go through one table of UTF-16 names, where a name's index plus 0xC000 is its
// number, so entries must never be removed or reordered. The ANSI calls convert at the edge. One
// lock guards the table.
constexpr UINT kFirstFormat = 0xC000;
constexpr UINT kLastFormat = 0xFFFF;
constexpr size_t kMaxName = 255;

std::mutex tableLock;
// Made on first use and never destroyed, so calls during static initialisation or exit still find
// it.
std::vector<std::u16string>& Names() {
  static auto* names = new std::vector<std::u16string>;
  return *names;
}

UINT Register(const std::u16string& name) {
  using win32::SameTextNoCase;
  if (name.empty() || name.size() > kMaxName) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> hold(tableLock);
  std::vector<std::u16string>& names = Names();
  for (size_t i = 0; i < names.size(); ++i)
    if (SameTextNoCase(names[i], name))
      return kFirstFormat + static_cast<UINT>(i);
  // The last number is usable: with 0x3FFF names stored the next gets 0xFFFF, and with 0x4000 a
  // new name fails.
  if (kFirstFormat + names.size() > kLastFormat) return win32::Fail(ERROR_NOT_ENOUGH_MEMORY);
  names.push_back(name);
  return kFirstFormat + static_cast<UINT>(names.size() - 1);
}

bool Lookup(UINT format, std::u16string* name) {
  std::lock_guard<std::mutex> hold(tableLock);
  // The lower bound is tested first, as the unsigned subtraction would wrap for a predefined
  // format.
  if (format < kFirstFormat || format - kFirstFormat >= Names().size()) return false;
  *name = Names()[format - kFirstFormat];
  return true;
}

}  // namespace

UINT RegisterClipboardFormatW(LPCWSTR name) {
  if (name == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER);
  return Register(name);
}

UINT RegisterClipboardFormatA(LPCSTR name) {
  if (name == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER);
  return Register(win32::AnsiToWide(name));
}

int GetClipboardFormatNameW(UINT format, LPWSTR out, int capacity) {
  std::u16string name;
  if (out == nullptr || capacity < 1 || !Lookup(format, &name)) return win32::Fail(ERROR_INVALID_PARAMETER);
  // One place is kept for the terminator: capacity 4 stores three characters.
  size_t n = std::min(name.size(), static_cast<size_t>(capacity) - 1);
  std::copy(name.begin(), name.begin() + n, out);
  out[n] = 0;
  return static_cast<int>(n);
}

int GetClipboardFormatNameA(UINT format, LPSTR out, int capacity) {
  std::u16string name;
  if (out == nullptr || capacity < 1 || !Lookup(format, &name)) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::string bytes = win32::WideToAnsi(name);
  size_t n = std::min(bytes.size(), static_cast<size_t>(capacity) - 1);
  std::memcpy(out, bytes.data(), n);
  out[n] = 0;
  return static_cast<int>(n);
}
