// win9x_facade.cpp --- the facade for Windows 9x: texts through the ANSI code page
//
// Notes: texts go to the ANSI calls converted with the system's ANSI code
// page (the default converter of the platform) and come back the same way;
// records holding texts are copied field by field.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "host/win32_facade.h"
#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process_dirs.h"
#include "platform/win32/profile.h"
#include "platform/win32/volumes.h"

namespace {

// A text argument in the ANSI code page; null stays null.
class ansi {
 public:
  // An empty text and a null one stay apart: empty gives a pointer to a lone terminator, null
  // gives a null pointer, and many Win32 calls treat the two differently.
  explicit ansi(LPCWSTR text) : null_(text == nullptr) {
    if (!null_) bytes_ = win32::WideToAnsi(text);
  }
  // Points into bytes_, so it is good only while this object lives. A temporary written inside a
  // call's arguments lasts until that call has returned, which is what the one-line wrappers below
  // rely on.
  LPCSTR c_str() const { return null_ ? nullptr : bytes_.c_str(); }

 private:
  bool null_;
  std::string bytes_;
};

// ANSI bytes (`length`, or up to the terminator when -1) into a caller's
// UTF-16 buffer of `capacity` characters, terminated; answers the characters
// stored without the terminator.
DWORD to_wide(LPCSTR text, int length, LPWSTR out, DWORD capacity) {
  // Checked first because `capacity - 1` below is unsigned and would wrap for 0. Nothing is
  // written in this case, not even a terminator.
  if (out == nullptr || capacity == 0) return 0;
  // A length of -1 is turned into strlen here and not passed on, because the converter given -1
  // would count the terminator too and the answer would be one too high.
  int n = MultiByteToWideChar(CP_ACP, 0, text, length < 0 ? static_cast<int>(std::strlen(text)) : length, out,
                              static_cast<int>(capacity - 1));
  if (n < 0) n = 0;
  out[n] = 0;
  return static_cast<DWORD>(n);
}

// A text field of `size` bytes that need not hold a terminator.
DWORD field_to_wide(const char* text, size_t size, LPWSTR out, DWORD capacity) {
  // strnlen stops at the field's end, so a name that fills all of its bytes is converted without
  // reading the member behind it.
  return to_wide(text, static_cast<int>(strnlen(text, size)), out, capacity);
}

// A wide text into a fixed ANSI field, cut and terminated.
void field_to_ansi(LPCWSTR text, char* out, size_t size) {
  // The search for the terminator ends after `size` characters, so a source array of that length
  // needs none. `size` must be at least 1, since `size - 1` below is unsigned.
  std::string bytes = win32::WideToAnsi(std::u16string(text, std::find(text, text + size, u'\0')));
  // Counted in bytes after conversion: with a double-byte code page 20 characters can become 40
  // bytes, of which a 32-byte field keeps 31 and the terminator.
  size_t n = std::min(bytes.size(), size - 1);
  std::memcpy(out, bytes.data(), n);
  out[n] = 0;
}

// Both records start with the same numeric members at the same offsets and differ only in
// lfFaceName, the last member, so one copy up to it moves everything but the name.
void font_to_ansi(const LOGFONTW& w, LOGFONTA* a) {
  std::memcpy(a, &w, offsetof(LOGFONTW, lfFaceName));
  field_to_ansi(w.lfFaceName, a->lfFaceName, LF_FACESIZE);
}

void font_to_wide(const LOGFONTA& a, LOGFONTW* w) {
  std::memcpy(w, &a, offsetof(LOGFONTA, lfFaceName));
  field_to_wide(a.lfFaceName, LF_FACESIZE, w->lfFaceName, LF_FACESIZE);
}

// Answers 0 for a byte that does not convert to exactly one character by itself.
WCHAR byte_to_wide(BYTE b) {
  WCHAR w = 0;
  char c = static_cast<char>(b);
  return MultiByteToWideChar(CP_ACP, 0, &c, 1, &w, 1) == 1 ? w : 0;
}

// The members before tmFirstChar have one layout in both records. From there on the four
// characters are bytes in one and 16-bit units in the other, which shifts the later members too,
// so each is assigned by name.
void metrics_to_wide(const TEXTMETRICA& a, TEXTMETRICW* w) {
  std::memcpy(w, &a, offsetof(TEXTMETRICA, tmFirstChar));
  w->tmFirstChar = byte_to_wide(a.tmFirstChar);
  w->tmLastChar = byte_to_wide(a.tmLastChar);
  w->tmDefaultChar = byte_to_wide(a.tmDefaultChar);
  w->tmBreakChar = byte_to_wide(a.tmBreakChar);
  w->tmItalic = a.tmItalic;
  w->tmUnderlined = a.tmUnderlined;
  w->tmStruckOut = a.tmStruckOut;
  w->tmPitchAndFamily = a.tmPitchAndFamily;
  w->tmCharSet = a.tmCharSet;
}

void find_to_wide(const WIN32_FIND_DATAA& a, WIN32_FIND_DATAW* w) {
  std::memcpy(w, &a, offsetof(WIN32_FIND_DATAA, cFileName));
  to_wide(a.cFileName, -1, w->cFileName, MAX_PATH);
  to_wide(a.cAlternateFileName, -1, w->cAlternateFileName, 14);
}

void find_to_ansi(const WIN32_FIND_DATAW& w, WIN32_FIND_DATAA* a) {
  std::memcpy(a, &w, offsetof(WIN32_FIND_DATAW, cFileName));
  std::string name = win32::WideToAnsi(w.cFileName), alt = win32::WideToAnsi(w.cAlternateFileName);
  // The name fields are cleared first and at most 259 and 13 bytes are copied, so the last byte of
  // each stays 0 as the terminator.
  std::memset(a->cFileName, 0, sizeof a->cFileName);
  std::memset(a->cAlternateFileName, 0, sizeof a->cAlternateFileName);
  std::memcpy(a->cFileName, name.data(), std::min<size_t>(name.size(), MAX_PATH - 1));
  std::memcpy(a->cAlternateFileName, alt.data(), std::min<size_t>(alt.size(), 13));
}

bool is_text(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// ANSI string data as UTF-16 bytes.
std::string data_to_wide(const std::string& bytes) {
  // The first call only measures. With the length given, zeros inside the data are converted like
  // other characters, which keeps REG_MULTI_SZ lists whole: the 3 bytes of "AB" with its
  // terminator become 3 units, or 6 bytes.
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string w(static_cast<size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
}

// String data delivered to the caller like the wide call would: bytes, with
// ERROR_MORE_DATA and the size needed when the buffer is too small.
LONG deliver(const std::string& data, BYTE* out, LPDWORD size) {
  // Without a size there is no way to say how much data there is, so this succeeds only when no
  // data is wanted either.
  if (size == nullptr) return out == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  // A null `out` is a size query and skips both the check and the copy. For 6 bytes of data and a
  // buffer of 4, nothing is copied, `*size` becomes 6 and ERROR_MORE_DATA is returned.
  if (out != nullptr && *size < data.size()) {
    *size = static_cast<DWORD>(data.size());
    return ERROR_MORE_DATA;
  }
  if (out != nullptr) std::memcpy(out, data.data(), data.size());
  *size = static_cast<DWORD>(data.size());
  return ERROR_SUCCESS;
}

}  // namespace

// The snapshot functions are looked up at run time, so a kernel32 without one leaves a null
// pointer and the matching method below answers 0. kernel32_ is not set here and has to be valid
// before this body runs.
FXWin9x::FXWin9x() {
  process32First_ = reinterpret_cast<void*>(GetProcAddress(kernel32_, "Process32First"));
  process32Next_ = reinterpret_cast<void*>(GetProcAddress(kernel32_, "Process32Next"));
  module32First_ = reinterpret_cast<void*>(GetProcAddress(kernel32_, "Module32First"));
}

// The caller's record is read before the search goes on, so it must already hold terminated names,
// as after FindFirstFile. It is written only when a further file was found.
BOOL FXWin9x::FindNextFile(HANDLE h, WIN32_FIND_DATAW* data) {
  WIN32_FIND_DATAA a;
  find_to_ansi(*data, &a);
  if (!FindNextFileA(h, &a)) return FALSE;
  find_to_wide(a, data);
  return TRUE;
}

HANDLE FXWin9x::FindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  WIN32_FIND_DATAA a;
  HANDLE h = FindFirstFileA(ansi(pattern).c_str(), &a);
  if (h != INVALID_HANDLE_VALUE) find_to_wide(a, data);
  return h;
}

DWORD FXWin9x::GetCurrentDirectory(DWORD capacity, LPWSTR buffer) {
  char a[260];
  DWORD n = GetCurrentDirectoryA(sizeof a, a);
  // 0 means failure, and 260 or more is the size the system would need for the path; both are
  // returned with the caller's buffer untouched.
  if (n == 0 || n >= sizeof a) return n;
  return to_wide(a, static_cast<int>(n), buffer, capacity);
}

BOOL FXWin9x::SetCurrentDirectory(LPCWSTR path) { return SetCurrentDirectoryA(ansi(path).c_str()); }

HANDLE FXWin9x::CreateFile(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                           DWORD disposition, DWORD flags, HANDLE templateFile) {
  return CreateFileA(ansi(name).c_str(), access, share, security, disposition, flags, templateFile);
}

DWORD FXWin9x::GetLogicalDriveStrings(DWORD capacity, LPWSTR buffer) {
  std::vector<char> a(capacity + 1);
  DWORD n = GetLogicalDriveStringsA(capacity, a.data());
  // A result that reaches or exceeds the capacity is a needed size, not a length, so there is no
  // list to convert.
  if (n == 0 || n >= capacity) return n;
  // The list of zero-terminated roots is converted whole.
  int w = MultiByteToWideChar(CP_ACP, 0, a.data(), static_cast<int>(n + 1), buffer, static_cast<int>(capacity));
  // `n` leaves out the list's closing zero, so `n + 1` bytes were converted and the count is
  // lowered again here: "A:\" and "C:\" with their terminators give n = 8, 9 converted units and
  // the answer 8.
  return w > 0 ? static_cast<DWORD>(w - 1) : 0;
}

UINT FXWin9x::GetDriveType(LPCWSTR root) { return GetDriveTypeA(ansi(root).c_str()); }
BOOL FXWin9x::CreateDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* security) {
  return CreateDirectoryA(ansi(path).c_str(), security);
}
BOOL FXWin9x::RemoveDirectory(LPCWSTR path) { return RemoveDirectoryA(ansi(path).c_str()); }
DWORD FXWin9x::GetFileAttributes(LPCWSTR path) { return GetFileAttributesA(ansi(path).c_str()); }
BOOL FXWin9x::DeleteFile(LPCWSTR path) { return DeleteFileA(ansi(path).c_str()); }
BOOL FXWin9x::CopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  return CopyFileA(ansi(from).c_str(), ansi(to).c_str(), failIfExists);
}
BOOL FXWin9x::MoveFile(LPCWSTR from, LPCWSTR to) { return MoveFileA(ansi(from).c_str(), ansi(to).c_str()); }

DWORD FXWin9x::GetFullPathName(LPCWSTR name, DWORD capacity, LPWSTR buffer, LPWSTR* filePart) {
  std::vector<char> a(capacity + 1);
  // Passed to the call but not used for the result: it points into the ANSI bytes, whose positions
  // differ from the wide ones once a character takes two bytes.
  LPSTR part = nullptr;
  DWORD n = GetFullPathNameA(ansi(name).c_str(), capacity, a.data(), &part);
  if (n == 0 || n >= capacity) return n;
  DWORD w = to_wide(a.data(), static_cast<int>(n), buffer, capacity);
  if (filePart != nullptr) {
    // The file part starts behind the last separator of the converted path.
    *filePart = nullptr;
    // Scans backwards over the wide text, where a double-byte character is one unit and its second
    // byte cannot pass for a backslash. "C:\a\b.txt" has w = 10 and its last separator at index 4,
    // so i is 5 and the file part is "b.txt".
    for (DWORD i = w; i > 0; --i)
      if (buffer[i - 1] == u'\\' || buffer[i - 1] == u'/') {
        // A path ending in a separator has i == w and keeps a null file part.
        if (i < w) *filePart = buffer + i;
        break;
      }
  }
  return w;
}

void FXWin9x::OutputDebugString(LPCWSTR text) { OutputDebugStringA(ansi(text).c_str()); }

LONG FXWin9x::RegOpenKeyEx(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result) {
  return RegOpenKeyExA(root, ansi(subKey).c_str(), options, access, result);
}

LONG FXWin9x::RegCreateKeyEx(HKEY root, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                             REGSAM access, SECURITY_ATTRIBUTES* security, HKEY* result, LPDWORD disposition) {
  // The system's parameter is a writable LPSTR, so the class is held in a string of its own and
  // not in an `ansi`, whose c_str() is const. A null class stays null.
  std::string cls = keyClass ? win32::WideToAnsi(keyClass) : "";
  return RegCreateKeyExA(root, ansi(subKey).c_str(), reserved, keyClass ? cls.data() : nullptr, options, access,
                         security, result, disposition);
}

LONG FXWin9x::RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                           LPWSTR keyClass, LPDWORD classLength, FILETIME* lastWrite) {
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<char> a(*nameLength + 1);
  DWORD n = *nameLength;
  // The class is not asked for: the two nulls here go with the empty class reported below.
  LONG r = RegEnumKeyExA(key, index, a.data(), &n, reserved, nullptr, nullptr, lastWrite);
  // On failure, also for a name longer than the buffer, the caller's name and length are left as
  // they came.
  if (r != ERROR_SUCCESS) return r;
  // The old `*classLength` tells whether there is room for the terminator, so it has to be tested
  // before the next line clears it.
  if (keyClass != nullptr && classLength != nullptr && *classLength > 0) keyClass[0] = 0;
  if (classLength != nullptr) *classLength = 0;
  *nameLength = to_wide(a.data(), static_cast<int>(n), name, *nameLength);
  return ERROR_SUCCESS;
}

// Works in two passes: the first call learns the type and the data size, the second fetches name
// and data into a buffer of that size.
LONG FXWin9x::RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                           LPDWORD type, BYTE* data, LPDWORD dataSize) {
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<char> a(*nameLength + 1);
  DWORD n = *nameLength, t = 0, size = 0;
  LONG r = RegEnumValueA(key, index, a.data(), &n, reserved, &t, nullptr, &size);
  if (r != ERROR_SUCCESS) return r;
  std::string bytes(size, '\0');
  // The first call replaced `n` by the name's length. Left so, a name of 3 characters would offer
  // the second call 3 bytes, with no room for the terminator, and it would fail.
  n = *nameLength;
  r = RegEnumValueA(key, index, a.data(), &n, reserved, &t, reinterpret_cast<BYTE*>(bytes.data()), &size);
  if (r != ERROR_SUCCESS) return r;
  // Cuts the buffer to what the second call really delivered, so that surplus zeros are neither
  // converted nor counted.
  bytes.resize(size);
  *nameLength = to_wide(a.data(), static_cast<int>(n), name, *nameLength);
  // Name and type are stored before the data is delivered, so they are set even when the answer is
  // ERROR_MORE_DATA.
  if (type) *type = t;
  // Data that does not fit after conversion answers the more-data error, as
  // the wide call does.
  return deliver(is_text(t) ? data_to_wide(bytes) : bytes, data, dataSize);
}

LONG FXWin9x::RegDeleteKey(HKEY key, LPCWSTR subKey) { return RegDeleteKeyA(key, ansi(subKey).c_str()); }

LONG FXWin9x::RegSetValueEx(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (!is_text(type) || data == nullptr) return RegSetValueExA(key, ansi(name).c_str(), reserved, type, data, size);
  // `size` counts bytes, so half of it is the number of characters; an odd last byte is dropped.
  // The explicit length keeps the zeros between the texts of a REG_MULTI_SZ list.
  std::u16string text(reinterpret_cast<const char16_t*>(data), size / 2);
  std::string bytes = win32::WideToAnsi(text);
  // The size is counted anew from the converted bytes, since the caller's size measures UTF-16.
  return RegSetValueExA(key, ansi(name).c_str(), reserved, type, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()));
}

LONG FXWin9x::RegQueryValueEx(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD size) {
  ansi n(name);
  DWORD t = 0, length = 0;
  LONG r = RegQueryValueExA(key, n.c_str(), reserved, &t, nullptr, &length);
  if (r != ERROR_SUCCESS) return r;
  // The value is fetched even if the caller only asks for its size: text takes a different number
  // of bytes in UTF-16, known only after converting.
  std::string bytes(length, '\0');
  r = RegQueryValueExA(key, n.c_str(), reserved, &t, reinterpret_cast<BYTE*>(bytes.data()), &length);
  if (r != ERROR_SUCCESS) return r;
  bytes.resize(length);
  if (type) *type = t;
  return deliver(is_text(t) ? data_to_wide(bytes) : bytes, data, size);
}

DWORD FXWin9x::ExpandEnvironmentStrings(LPCWSTR source, LPWSTR destination, DWORD capacity) {
  std::vector<char> a(capacity + 1);
  DWORD n = ExpandEnvironmentStringsA(ansi(source).c_str(), a.data(), capacity);
  // The system's count includes the terminator here, so `n == capacity` still fits and only a
  // larger value is a needed size, unlike in the directory calls above.
  if (n == 0 || n > capacity) return n;
  // to_wide leaves the terminator out and this call counts it: "C:\TEMP" converts to 7 characters
  // and the answer is 8.
  return to_wide(a.data(), -1, destination, capacity) + 1;
}

// The caller's record size is ignored; the local ANSI record's size is passed in its place, and
// `info` is written as a full SHFILEINFOW.
uintptr_t FXWin9x::SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT, UINT flags) {
  SHFILEINFOA a{};
  // An item list is passed on as it is; a path is converted.
  LPCSTR p = (flags & SHGFI_PIDL) ? reinterpret_cast<LPCSTR>(path) : nullptr;
  // With SHGFI_PIDL `path` is no text but a binary item list; giving the converter null keeps it
  // from reading the list as characters.
  ansi converted((flags & SHGFI_PIDL) ? nullptr : path);
  uintptr_t r = SHGetFileInfoA(p ? p : converted.c_str(), attributes, &a, sizeof a, flags);
  if (r == 0 || info == nullptr) return r;
  // The handle is passed on, not duplicated: if an icon was requested, destroying it is the
  // caller's task.
  info->hIcon = a.hIcon;
  info->iIcon = a.iIcon;
  info->dwAttributes = a.dwAttributes;
  to_wide(a.szDisplayName, -1, info->szDisplayName, MAX_PATH);
  to_wide(a.szTypeName, -1, info->szTypeName, 80);
  return r;
}

namespace {

void process_to_wide(const PROCESSENTRY32& a, PROCESSENTRY32W* w) {
  // dwSize describes the caller's wide record, but the copy below brings in the ANSI record's
  // size, so it is saved here and put back afterwards.
  DWORD size = w->dwSize;
  std::memcpy(w, &a, offsetof(PROCESSENTRY32, szExeFile));
  w->dwSize = size;
  to_wide(a.szExeFile, -1, w->szExeFile, MAX_PATH);
}

}  // namespace

BOOL FXWin9x::Process32First(HANDLE snapshot, PROCESSENTRY32W* entry) {
  if (process32First_ == nullptr) return 0;
  PROCESSENTRY32 a{};
  // The system checks dwSize and fails if it is not set, so the local record carries its own; the
  // caller's dwSize is not examined.
  a.dwSize = sizeof a;
  if (!reinterpret_cast<process_first_a>(process32First_)(snapshot, &a)) return FALSE;
  process_to_wide(a, entry);
  return TRUE;
}

BOOL FXWin9x::Process32Next(HANDLE snapshot, PROCESSENTRY32W* entry) {
  if (process32Next_ == nullptr) return 0;
  PROCESSENTRY32 a{};
  a.dwSize = sizeof a;
  // The type of the First function serves here too, since both take a snapshot and a record
  // pointer.
  if (!reinterpret_cast<process_first_a>(process32Next_)(snapshot, &a)) return FALSE;
  process_to_wide(a, entry);
  return TRUE;
}

BOOL FXWin9x::Module32First(HANDLE snapshot, MODULEENTRY32W* entry) {
  if (module32First_ == nullptr) return 0;
  MODULEENTRY32 a{};
  a.dwSize = sizeof a;
  if (!reinterpret_cast<module_first_a>(module32First_)(snapshot, &a)) return FALSE;
  // Same care for dwSize as in process_to_wide. Only the members before szModule share a layout,
  // so both texts are converted separately.
  DWORD size = entry->dwSize;
  std::memcpy(entry, &a, offsetof(MODULEENTRY32, szModule));
  entry->dwSize = size;
  to_wide(a.szModule, -1, entry->szModule, 256);
  to_wide(a.szExePath, -1, entry->szExePath, MAX_PATH);
  return TRUE;
}

UINT FXWin9x::RegisterClipboardFormat(LPCWSTR name) { return RegisterClipboardFormatA(ansi(name).c_str()); }

int FXWin9x::GetClipboardFormatName(UINT format, LPWSTR name, int capacity) {
  // Names have at most 255 characters: no bigger ANSI buffer than they can fill.
  int bytes = std::min(capacity, 2 * 255 + 1);
  // At least one byte, so that a capacity of 0 or less does not ask for an empty or huge vector;
  // the call itself still gets `bytes` as computed. Capacity 1000 gives 511 bytes, capacity 64
  // gives 64.
  std::vector<char> a(static_cast<size_t>(std::max(bytes, 1)));
  int n = GetClipboardFormatNameA(format, a.data(), bytes);
  if (n <= 0) return n;
  return static_cast<int>(to_wide(a.data(), n, name, static_cast<DWORD>(capacity)));
}

BOOL FXWin9x::SetWindowText(HWND window, LPCWSTR text) { return SetWindowTextA(window, ansi(text).c_str()); }

BOOL FXWin9x::SystemParametersInfo(UINT action, UINT parameter, void* data, UINT update) {
  if (action != SPI_GETNONCLIENTMETRICS || data == nullptr)
    return SystemParametersInfoA(action, parameter, data, update);
  // The wide record is filled whole: a caller's record of another size would be overrun.
  if (static_cast<NONCLIENTMETRICSW*>(data)->cbSize != sizeof(NONCLIENTMETRICSW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  NONCLIENTMETRICSA a{};
  a.cbSize = sizeof a;
  // `sizeof a` replaces the caller's `parameter`, which would measure the wide record. The
  // caller's record is not touched unless the call succeeds.
  if (!SystemParametersInfoA(action, sizeof a, &a, update)) return FALSE;
  auto* w = static_cast<NONCLIENTMETRICSW*>(data);
  UINT size = w->cbSize;
  // The widths and heights before the first font have the same layout. Behind it the offsets part,
  // as a LOGFONTA takes 60 bytes and a LOGFONTW 92, so the rest goes member by member.
  std::memcpy(w, &a, offsetof(NONCLIENTMETRICSA, lfCaptionFont));
  w->cbSize = size;
  font_to_wide(a.lfCaptionFont, &w->lfCaptionFont);
  w->iSmCaptionWidth = a.iSmCaptionWidth;
  w->iSmCaptionHeight = a.iSmCaptionHeight;
  font_to_wide(a.lfSmCaptionFont, &w->lfSmCaptionFont);
  w->iMenuWidth = a.iMenuWidth;
  w->iMenuHeight = a.iMenuHeight;
  font_to_wide(a.lfMenuFont, &w->lfMenuFont);
  font_to_wide(a.lfStatusFont, &w->lfStatusFont);
  font_to_wide(a.lfMessageFont, &w->lfMessageFont);
  return TRUE;
}

HFONT FXWin9x::CreateFontIndirect(const LOGFONTW* font) {
  if (font == nullptr) return CreateFontIndirectA(nullptr);
  LOGFONTA a;
  font_to_ansi(*font, &a);
  return CreateFontIndirectA(&a);
}

BOOL FXWin9x::GetTextMetrics(HDC dc, TEXTMETRICW* metrics) {
  TEXTMETRICA a;
  // A null `metrics` is handed on as null so that the system's call refuses it and the conversion,
  // which writes through the pointer, is not reached.
  if (!GetTextMetricsA(dc, metrics != nullptr ? &a : nullptr)) return FALSE;
  metrics_to_wide(a, metrics);
  return TRUE;
}

namespace {

// The caller's wide callback and parameter, reached through the ANSI callback's parameter.
struct font_forward {
  FONTENUMPROCW callback;
  LPARAM parameter;
};

// Runs once for each font the system reports. `font` is the first member of an extended record, so
// the cast reaches the full name, style and script behind it. The wide records live in this stack
// frame, so the caller's callback has to copy what it wants to keep.
int forward_font(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD type, LPARAM parameter) {
  const auto* to = reinterpret_cast<const font_forward*>(parameter);
  const auto* ea = reinterpret_cast<const ENUMLOGFONTEXA*>(font);
  const auto* ma = reinterpret_cast<const NEWTEXTMETRICEXA*>(metrics);
  ENUMLOGFONTEXW ew{};
  font_to_wide(ea->elfLogFont, &ew.elfLogFont);
  field_to_wide(reinterpret_cast<const char*>(ea->elfFullName), LF_FULLFACESIZE, ew.elfFullName, LF_FULLFACESIZE);
  field_to_wide(reinterpret_cast<const char*>(ea->elfStyle), LF_FACESIZE, ew.elfStyle, LF_FACESIZE);
  field_to_wide(reinterpret_cast<const char*>(ea->elfScript), LF_FACESIZE, ew.elfScript, LF_FACESIZE);
  NEWTEXTMETRICEXW mw{};
  metrics_to_wide(ma->ntmTm, &mw.ntmTm);
  mw.ntmTm.ntmFlags = ma->ntmTm.ntmFlags;
  mw.ntmTm.ntmSizeEM = ma->ntmTm.ntmSizeEM;
  mw.ntmTm.ntmCellHeight = ma->ntmTm.ntmCellHeight;
  mw.ntmTm.ntmAvgWidth = ma->ntmTm.ntmAvgWidth;
  mw.ntmFontSig = ma->ntmFontSig;
  // The callback's result goes back to the system, where 0 ends the enumeration.
  return to->callback(&ew.elfLogFont, &mw.ntmTm, type, to->parameter);
}

}  // namespace

int FXWin9x::EnumFontFamiliesEx(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM parameter, DWORD flags) {
  if (font == nullptr || callback == nullptr) return EnumFontFamiliesExA(dc, nullptr, nullptr, 0, flags);
  LOGFONTA a;
  font_to_ansi(*font, &a);
  // Lives on the stack, which is enough because the enumeration makes its callbacks before
  // EnumFontFamiliesExA returns.
  font_forward to{callback, parameter};
  return EnumFontFamiliesExA(dc, &a, forward_font, reinterpret_cast<LPARAM>(&to), flags);
}

namespace {

// The texts of a zero-separated list (up to `limit` characters, or up to its
// empty text when `limit` is 0) joined the same way in the ANSI code page.
std::string list_to_ansi(LPCWSTR list, size_t texts, size_t limit) {
  std::string out;
  size_t at = 0;
  // With `texts` and `limit` both 0, "Text\0*.txt\0\0" gives the texts at 0 and 5; at 11 the text
  // is empty, the loop ends and the closing zero is added.
  for (size_t i = 0; texts == 0 || i < texts; ++i) {
    if (limit != 0 && at >= limit) break;
    size_t end = at;
    while ((limit == 0 || end < limit) && list[end] != 0) ++end;
    // An empty text ends only an open-ended list. With a fixed count it is kept, so an empty first
    // text does not hide the second.
    if (end == at && texts == 0) break;
    out += win32::WideToAnsi(std::u16string(list + at, end - at));
    out += '\0';
    at = end + 1;
  }
  out += '\0';
  return out;
}

// ANSI bytes before `offset` counted as UTF-16 characters.
WORD wide_offset(const char* text, WORD offset) {
  // The converter rejects a length of 0, and an offset of 0 is 0 in either count. With one
  // double-byte character before it, a byte offset of 6 becomes 5.
  if (offset == 0) return 0;
  int n = MultiByteToWideChar(CP_ACP, 0, text, offset, nullptr, 0);
  return static_cast<WORD>(n > 0 ? n : 0);
}

// Shared by the open and save dialogs, which differ only in `call`. The texts the ANSI record
// points to are locals of this function and have to stay alive until the results are converted
// back.
BOOL file_dialog(OPENFILENAMEW* w, BOOL (*call)(OPENFILENAMEA*)) {
  if (w == nullptr) return call(nullptr);
  if (w->lStructSize != sizeof *w) {
    // Not read further: the record may be shorter. The system's own check
    // refuses a record of size 0 and reports it.
    OPENFILENAMEA refused{};
    return call(&refused);
  }
  OPENFILENAMEA a{};
  a.lStructSize = sizeof a;
  a.hwndOwner = w->hwndOwner;
  a.hInstance = w->hInstance;
  std::string filter = w->lpstrFilter ? list_to_ansi(w->lpstrFilter, 0, 0) : "";
  a.lpstrFilter = w->lpstrFilter ? filter.data() : nullptr;
  // The buffers hold as many bytes as the caller's hold characters.
  std::vector<char> custom(w->nMaxCustFilter + 1, '\0');
  if (w->lpstrCustomFilter != nullptr && w->nMaxCustFilter > 0) {
    std::string texts = list_to_ansi(w->lpstrCustomFilter, 2, w->nMaxCustFilter);
    // The vector has nMaxCustFilter + 1 zeroed bytes and this copy spares the last, so a
    // terminator remains however long the texts are.
    std::memcpy(custom.data(), texts.data(), std::min(texts.size(), custom.size() - 1));
    a.lpstrCustomFilter = custom.data();
    a.nMaxCustFilter = w->nMaxCustFilter;
  }
  a.nFilterIndex = w->nFilterIndex;
  std::vector<char> file(w->nMaxFile + 1, '\0');
  if (w->lpstrFile != nullptr) {
    // Raised to 1 because field_to_ansi subtracts one from the size and 0 would wrap. The caller's
    // text goes in because the dialog starts from it.
    field_to_ansi(w->lpstrFile, file.data(), std::max<size_t>(w->nMaxFile, 1));
    a.lpstrFile = file.data();
    a.nMaxFile = w->nMaxFile;
  }
  std::vector<char> title(w->nMaxFileTitle + 1, '\0');
  if (w->lpstrFileTitle != nullptr) {
    a.lpstrFileTitle = title.data();
    a.nMaxFileTitle = w->nMaxFileTitle;
  }
  // Named objects and not temporaries, since the record keeps the pointers until `call` returns.
  ansi initialDir(w->lpstrInitialDir), dialogTitle(w->lpstrTitle), extension(w->lpstrDefExt),
      templateName(w->lpTemplateName);
  a.lpstrInitialDir = initialDir.c_str();
  a.lpstrTitle = dialogTitle.c_str();
  a.Flags = w->Flags;
  a.lpstrDefExt = extension.c_str();
  a.lCustData = w->lCustData;
  a.lpfnHook = w->lpfnHook;
  a.lpTemplateName = templateName.c_str();

  BOOL ok = call(&a);
  if (!ok) {
    // The size the path needs, which the system leaves at the buffer's start.
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL && w->lpstrFile != nullptr && w->nMaxFile >= 1) {
      WORD needed;
      // The size is a 16-bit number in the first two bytes, not text, so it is copied raw. An
      // nMaxFile of at least 1 gives `file` the two bytes read here.
      std::memcpy(&needed, file.data(), sizeof needed);
      w->lpstrFile[0] = needed;
    }
    return FALSE;
  }
  // Converted back only on success: a cancelled dialog leaves the caller's
  // texts as they were, also characters the code page lacks.
  if (a.lpstrCustomFilter != nullptr) {
    // The list holds two texts, and bytes and characters are tracked apart: if the first is 10
    // bytes but 8 characters, the second is read from byte 11 and written from character 9.
    size_t first = strnlen(custom.data(), custom.size());
    DWORD n = to_wide(custom.data(), static_cast<int>(first), w->lpstrCustomFilter, w->nMaxCustFilter);
    if (n + 1 < w->nMaxCustFilter && first + 1 < custom.size())
      field_to_wide(custom.data() + first + 1, custom.size() - first - 1, w->lpstrCustomFilter + n + 1,
                    w->nMaxCustFilter - n - 1);
  }
  if (a.lpstrFile != nullptr) field_to_wide(file.data(), file.size(), w->lpstrFile, w->nMaxFile);
  if (a.lpstrFileTitle != nullptr) field_to_wide(title.data(), title.size(), w->lpstrFileTitle, w->nMaxFileTitle);
  w->Flags = a.Flags;
  w->nFilterIndex = a.nFilterIndex;
  // Offsets count the caller's UTF-16 characters, not the ANSI bytes.
  w->nFileOffset = wide_offset(file.data(), a.nFileOffset);
  w->nFileExtension = wide_offset(file.data(), a.nFileExtension);
  return TRUE;
}

}  // namespace

BOOL FXWin9x::GetOpenFileName(OPENFILENAMEW* dialog) { return file_dialog(dialog, GetOpenFileNameA); }
BOOL FXWin9x::GetSaveFileName(OPENFILENAMEW* dialog) { return file_dialog(dialog, GetSaveFileNameA); }

SHORT FXWin9x::VkKeyScanEx(WCHAR c, HKL layout) {
  char bytes[4];
  WCHAR back = 0;
  // A character that the code page has no single byte for would come out as
  // the key of its substitute ('?'): no key types it.
  if (WideCharToMultiByte(CP_ACP, 0, &c, 1, bytes, sizeof bytes, nullptr, nullptr) != 1 ||
      MultiByteToWideChar(CP_ACP, 0, bytes, 1, &back, 1) != 1 || back != c)
    return -1;
  // Only a character that survives the conversion there and back arrives here, so bytes[0] is the
  // whole character.
  return VkKeyScanExA(bytes[0], layout);
}

BOOL FXWin9x::SHGetPathFromIDList(LPCITEMIDLIST list, LPWSTR path) {
  // Zeroed so that a failed lookup gives the caller an empty path and not stray bytes.
  char a[MAX_PATH] = {};
  BOOL ok = SHGetPathFromIDListA(list, a);
  if (path != nullptr) to_wide(a, -1, path, MAX_PATH);
  return ok;
}

int FXWin9x::ToUnicodeEx(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int capacity,
                         UINT flags, HKL layout, UINT codePage) {
  if (buffer == nullptr || capacity < 1) return 0;
  WORD out = 0;
  int n = ToAsciiEx(virtualKey, scanCode, keyState, &out, flags, layout);
  // ToAsciiEx reports a dead key as a negative number; it is answered like a key without
  // translation.
  if (n <= 0) return 0;
  // ToAsciiEx packs up to two characters into `out`, the first in the low byte. With n == 1 only
  // that one is converted.
  char bytes[2] = {static_cast<char>(out & 0xFF), static_cast<char>(out >> 8)};
  // The bytes are read in `codePage`, not in the system's ANSI code page, as a keyboard layout can
  // belong to another language.
  int w = MultiByteToWideChar(codePage, MB_PRECOMPOSED, bytes, std::min(n, 2), buffer, capacity);
  return w > 0 ? w : 0;
}

// Opens nothing: the caller gets a null handle together with 0, the success code.
DWORD FXWin9x::WNetOpenEnum(DWORD, DWORD, DWORD, void*, HANDLE* result) {
  if (result) *result = nullptr;
  return 0;
}
