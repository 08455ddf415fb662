// process_dirs.cpp --- process paths and time zone in Windows form
#include "platform/win32/process_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"

using namespace win32;

namespace {

// Copies text with a terminator when it fits; else answers the size needed.
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD capacity) {
  // The two results can be told apart by comparing with `capacity`: a length is below it, a needed
  // size above it. `C:\` with capacity 4 is copied and answers 3; with capacity 3 it answers 4 and
  // the buffer is not touched.
  if (text.size() + 1 > capacity) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

// Works as CopyOut does but counts bytes, so callers convert to ANSI first and the size answered
// fits the converted text.
DWORD CopyOutA(const std::string& text, LPSTR buffer, DWORD capacity) {
  if (text.size() + 1 > capacity) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

std::u16string WindowsDirectory() {
  std::string host = HomeFolder() + "/" + CurrentProfile().windowsName;
  // The result is ignored because the folder usually exists already; the path is answered either
  // way.
  mkdir(host.c_str(), 0700);
  return HostToWindows(host);
}

std::u16string SystemDirectory() {
  std::string host = HomeFolder() + "/" + CurrentProfile().windowsName + (IsWin9x() ? "/SYSTEM" : "/SYSTEM32");
  // mkdir makes one level at a time, so the Windows folder has to come before the folder inside
  // it.
  mkdir((HomeFolder() + "/" + CurrentProfile().windowsName).c_str(), 0700);
  mkdir(host.c_str(), 0700);
  return HostToWindows(host);
}

}  // namespace

DWORD GetCurrentDirectoryW(DWORD capacity, LPWSTR buffer) {
  return CopyOut(CurrentDirectory(), buffer, capacity);
}

DWORD GetCurrentDirectoryA(DWORD capacity, LPSTR buffer) {
  return CopyOutA(WideToAnsi(CurrentDirectory()), buffer, capacity);
}

// Checks on the host that the path is an existing directory, then replaces only the stored Windows
// name. There is no chdir here, so host calls given a relative path do not follow this change.
BOOL SetCurrentDirectoryW(LPCWSTR path) {
  MappedPath m;
  if (path == nullptr || !MapPath(path, &m)) return FALSE;
  struct stat st;
  if (stat(m.host.c_str(), &st) != 0) return FailFromErrno();
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY_INVALID);
  SetCurrentDirectoryName(m.full);
  return TRUE;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  // The converted string is a temporary that lives until the call has returned.
  return path ? SetCurrentDirectoryW(AnsiToWide(path).c_str()) : Fail(ERROR_INVALID_PARAMETER);
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT capacity) {
  return CopyOut(WindowsDirectory(), buffer, capacity);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT capacity) {
  return CopyOutA(WideToAnsi(WindowsDirectory()), buffer, capacity);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT capacity) { return CopyOut(SystemDirectory(), buffer, capacity); }

UINT GetSystemDirectoryA(LPSTR buffer, UINT capacity) {
  return CopyOutA(WideToAnsi(SystemDirectory()), buffer, capacity);
}

namespace {

std::u16string ProgramPath() {
  char buf[4096];
  // readlink writes no terminator, so one byte of the buffer is held back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return u"";
  buf[n] = 0;
  return HostToWindows(buf);
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD capacity) {
  std::u16string path = ProgramPath();
  if (path.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  if (capacity == 0) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // A cut result answers `capacity` itself, which a complete one never reaches: `C:\app.exe` with
  // capacity 4 stores `C:\` and answers 4.
  if (path.size() + 1 > capacity) {
    std::copy(path.begin(), path.begin() + (capacity - 1), buffer);
    buffer[capacity - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return capacity;
  }
  // Clears an error left by an earlier call, so that a caller testing for
  // ERROR_INSUFFICIENT_BUFFER does not take this result for a cut one.
  SetLastError(ERROR_SUCCESS);
  return CopyOut(path, buffer, capacity);
}

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD capacity) {
  std::string path = WideToAnsi(ProgramPath());
  if (path.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  if (capacity == 0) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (path.size() + 1 > capacity) {
    std::memcpy(buffer, path.data(), capacity - 1);
    buffer[capacity - 1] = 0;
    return capacity;
  }
  return CopyOutA(path, buffer, capacity);
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD capacity, LPWSTR buffer, LPWSTR* filePart) {
  MappedPath m;
  if (name == nullptr || !MapPath(name, &m)) return 0;
  std::u16string full = m.full;
  std::u16string in = name;
  // A name that ends in a separator keeps it.
  if (!in.empty() && (in.back() == u'\\' || in.back() == u'/') && full.back() != u'\\') full += u'\\';
  DWORD n = CopyOut(full, buffer, capacity);
  // `filePart` may point into `buffer` only when the text was copied there, which is when `n` is
  // below `capacity`. For `C:\dir\a.txt` the last separator is at 6 and the file part starts at 7;
  // after a trailing separator nothing follows, and the answer is null.
  if (n > 0 && n < capacity && filePart != nullptr) {
    size_t cut = full.find_last_of(u'\\');
    *filePart = (cut + 1 < full.size()) ? buffer + cut + 1 : nullptr;
  }
  return n;
}

DWORD GetFullPathNameA(LPCSTR name, DWORD capacity, LPSTR buffer, LPSTR* filePart) {
  if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  WCHAR wide[4096];
  DWORD n = GetFullPathNameW(AnsiToWide(name).c_str(), 4096, wide, nullptr);
  // From 4096 up the result is a needed size and not a length, so `wide` holds no path to convert.
  if (n == 0 || n >= 4096) return 0;
  std::string full = WideToAnsi(std::u16string(wide, n));
  DWORD r = CopyOutA(full, buffer, capacity);
  if (r > 0 && r < capacity && filePart != nullptr) {
    // The separator is searched again in the ANSI text, since an offset in the wide text need not
    // be the same byte offset.
    size_t cut = full.find_last_of('\\');
    *filePart = (cut + 1 < full.size()) ? buffer + cut + 1 : nullptr;
  }
  return r;
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info) {
  std::memset(info, 0, sizeof *info);
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // tm_gmtoff counts seconds east of UTC, while the bias is what must be added to local time: one
  // hour east is 3600 and gives -60. The offset already includes daylight saving, so the daylight
  // fields stay zero.
  info->Bias = static_cast<LONG>(-local.tm_gmtoff / 60);
  return TIME_ZONE_ID_UNKNOWN;
}

namespace {

// Replaces each pair of percent signs that encloses the name of a set variable. For an unset or
// empty name only the opening sign is copied and the scan resumes right after it, so the closing
// sign can open the next pair: with only B set, to x, `%A%B%` becomes `%Ax`. An unpaired sign is
// copied with the rest of the text.
std::u16string Expand(const std::u16string& in) {
  std::u16string out;
  size_t i = 0;
  while (i < in.size()) {
    size_t open = in.find(u'%', i);
    size_t close = open == std::u16string::npos ? open : in.find(u'%', open + 1);
    if (close == std::u16string::npos) {
      out += in.substr(i);
      break;
    }
    out += in.substr(i, open - i);
    std::string name = WideToUtf8(in.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value != nullptr) {
      out += Utf8ToWide(value);
      i = close + 1;
    } else {
      out += u'%';
      i = open + 1;
    }
  }
  return out;
}

}  // namespace

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD capacity) {
  if (source == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string out = Expand(source);
  if (out.size() + 1 <= capacity && destination != nullptr) {
    std::copy(out.begin(), out.end(), destination);
    destination[out.size()] = 0;
  }
  // The needed length is answered whether or not anything was copied, so a caller has to compare
  // it with `capacity`.
  return static_cast<DWORD>(out.size() + 1);
}

DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD capacity) {
  if (source == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::string out = WideToAnsi(Expand(AnsiToWide(source)));
  if (out.size() + 1 <= capacity && destination != nullptr) std::memcpy(destination, out.c_str(), out.size() + 1);
  return static_cast<DWORD>(out.size() + 1);
}

void OutputDebugStringW(LPCWSTR text) {
  if (text != nullptr && std::getenv("STAVEMARK_DEBUG_OUTPUT") != nullptr)
    std::fprintf(stderr, "%s", WideToUtf8(text).c_str());
}

void OutputDebugStringA(LPCSTR text) {
  // Going through the wide form keeps the test of the environment variable in one place.
  if (text != nullptr) OutputDebugStringW(AnsiToWide(text).c_str());
}
