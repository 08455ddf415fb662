// win32_facade.cpp --- the facade for the NT family: wide calls straight through
#include "host/win32_facade.h"

#include <new>

#include "platform/win32/network.h"
#include "platform/win32/process_dirs.h"
#include "platform/win32/profile.h"
#include "platform/win32/volumes.h"

// Hands UTF-16 calls on to the wide Windows functions and manages the one facade object that the
// process shares. Functions that may be absent are looked up by name in the constructor, and their
// wrappers answer 0 when the lookup found nothing. newWin32Facade() reads the shell version and
// picks the class for the system family; createWin32Facade() stores the result here, and
// deleteWin32Facade() clears it. The pointer starts as a constant null, set before dynamic
// initialisers run, so an early theWin32Facade() call from another static object is not
// overwritten later.
FXWin32* win32Facade = nullptr;
DWORD shellMajorVersion = 0;

namespace {

// F may be a function pointer type or plain void*, since the address passes through void* first. A
// module that failed to load and a missing export both give null, so callers test just the
// pointer.
template <class F>
F lookup(HMODULE module, const char* name) {
  return module != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Made with the program's other static objects, deleted at exit.
struct DeleteW32Dummy {
  // Does nothing if another static initialiser has already made the facade through
  // theWin32Facade().
  DeleteW32Dummy() { createWin32Facade(); }
  ~DeleteW32Dummy() { deleteWin32Facade(); }
} deleteW32Dummy;

}  // namespace

// Also runs as the base part of an FXWin9x, before that class's own constructor body.
FXWin32::FXWin32() {
  // User32 and shell32 stay loaded for the process's lifetime.
  static HMODULE user = LoadLibraryA("USER32.DLL");
  toUnicodeEx_ = lookup<to_unicode_ex>(user, "ToUnicodeEx");
  HMODULE shell = LoadLibraryA("SHELL32.DLL");
  shGetFileInfoW_ = lookup<sh_get_file_info_w>(shell, "SHGetFileInfoW");
  shGetPathFromIDListW_ = lookup<sh_get_path_from_id_list_w>(shell, "SHGetPathFromIDListW");
  // This reference belongs to the object and is given back by the destructor, unlike the user32
  // and shell32 ones.
  kernel32_ = LoadLibraryA("Kernel32.DLL");
  // Kept as void* because the same slots can hold ANSI functions with another record type; the
  // wrappers below cast them back before calling.
  process32First_ = lookup<void*>(kernel32_, "Process32FirstW");
  process32Next_ = lookup<void*>(kernel32_, "Process32NextW");
  module32First_ = lookup<void*>(kernel32_, "Module32FirstW");
}

FXWin32::~FXWin32() { FreeLibrary(kernel32_); }

UINT FXWin32::RegisterClipboardFormat(LPCWSTR name) { return RegisterClipboardFormatW(name); }
int FXWin32::GetClipboardFormatName(UINT format, LPWSTR name, int capacity) {
  return GetClipboardFormatNameW(format, name, capacity);
}
BOOL FXWin32::FindNextFile(HANDLE h, WIN32_FIND_DATAW* data) { return FindNextFileW(h, data); }
HANDLE FXWin32::FindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data) { return FindFirstFileW(pattern, data); }
// The result has two meanings: for "C:\Temp", a capacity of 8 gives 7, the characters written
// without the terminator, while a capacity of 7 gives 8, the size needed with it.
DWORD FXWin32::GetCurrentDirectory(DWORD capacity, LPWSTR buffer) { return GetCurrentDirectoryW(capacity, buffer); }
BOOL FXWin32::SetCurrentDirectory(LPCWSTR path) { return SetCurrentDirectoryW(path); }
// Failure is INVALID_HANDLE_VALUE, not null, so a null test on the result does not detect it.
HANDLE FXWin32::CreateFile(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                           DWORD disposition, DWORD flags, HANDLE templateFile) {
  return CreateFileW(name, access, share, security, disposition, flags, templateFile);
}
DWORD FXWin32::GetLogicalDriveStrings(DWORD capacity, LPWSTR buffer) {
  return GetLogicalDriveStringsW(capacity, buffer);
}
UINT FXWin32::GetDriveType(LPCWSTR root) { return GetDriveTypeW(root); }
BOOL FXWin32::CreateDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* security) {
  return CreateDirectoryW(path, security);
}
BOOL FXWin32::RemoveDirectory(LPCWSTR path) { return RemoveDirectoryW(path); }
DWORD FXWin32::GetFileAttributes(LPCWSTR path) { return GetFileAttributesW(path); }
BOOL FXWin32::DeleteFile(LPCWSTR path) { return DeleteFileW(path); }
BOOL FXWin32::CopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists) { return CopyFileW(from, to, failIfExists); }
BOOL FXWin32::MoveFile(LPCWSTR from, LPCWSTR to) { return MoveFileW(from, to); }
// On success filePart points into the caller's buffer, so it is valid just as long as that buffer
// is.
DWORD FXWin32::GetFullPathName(LPCWSTR name, DWORD capacity, LPWSTR buffer, LPWSTR* filePart) {
  return GetFullPathNameW(name, capacity, buffer, filePart);
}
BOOL FXWin32::SetWindowText(HWND window, LPCWSTR text) { return SetWindowTextW(window, text); }
void FXWin32::OutputDebugString(LPCWSTR text) { OutputDebugStringW(text); }
LONG FXWin32::RegOpenKeyEx(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result) {
  return RegOpenKeyExW(root, subKey, options, access, result);
}
LONG FXWin32::RegCreateKeyEx(HKEY root, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                             REGSAM access, SECURITY_ATTRIBUTES* security, HKEY* result, LPDWORD disposition) {
  return RegCreateKeyExW(root, subKey, reserved, keyClass, options, access, security, result, disposition);
}
// nameLength goes in as the capacity with room for the terminator and comes out as the length
// without it, so a loop over the indexes must set it again before each call.
LONG FXWin32::RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                           LPWSTR keyClass, LPDWORD classLength, FILETIME* lastWrite) {
  return RegEnumKeyExW(key, index, name, nameLength, reserved, keyClass, classLength, lastWrite);
}
LONG FXWin32::RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                           LPDWORD type, BYTE* data, LPDWORD dataSize) {
  return RegEnumValueW(key, index, name, nameLength, reserved, type, data, dataSize);
}
// The NT function refuses a key that still has subkeys, so a tree has to be deleted from its
// leaves upwards.
LONG FXWin32::RegDeleteKey(HKEY key, LPCWSTR subKey) { return RegDeleteKeyW(key, subKey); }
// The size counts bytes, terminator included: the text "ab" stored as REG_SZ takes 3 characters of
// 2 bytes, so 6.
LONG FXWin32::RegSetValueEx(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  return RegSetValueExW(key, name, reserved, type, data, size);
}
LONG FXWin32::RegQueryValueEx(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, BYTE* data,
                              LPDWORD size) {
  return RegQueryValueExW(key, name, reserved, type, data, size);
}
BOOL FXWin32::SystemParametersInfo(UINT action, UINT parameter, void* data, UINT update) {
  return SystemParametersInfoW(action, parameter, data, update);
}
HFONT FXWin32::CreateFontIndirect(const LOGFONTW* font) { return CreateFontIndirectW(font); }
BOOL FXWin32::GetTextMetrics(HDC dc, TEXTMETRICW* metrics) { return GetTextMetricsW(dc, metrics); }
int FXWin32::EnumFontFamiliesEx(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM parameter, DWORD flags) {
  return EnumFontFamiliesExW(dc, font, callback, parameter, flags);
}
// Both counts are zeroed, if given, so a caller that sizes its buffer from them asks for nothing.
// The last error is not set, so GetLastError() says nothing about this FALSE.
BOOL FXWin32::EnumPrinters(DWORD, LPWSTR, DWORD, BYTE*, DWORD, LPDWORD needed, LPDWORD returned) {
  if (needed) *needed = 0;
  if (returned) *returned = 0;
  return FALSE;
}
DWORD FXWin32::ExpandEnvironmentStrings(LPCWSTR source, LPWSTR destination, DWORD capacity) {
  return ExpandEnvironmentStringsW(source, destination, capacity);
}
BOOL FXWin32::GetOpenFileName(OPENFILENAMEW* dialog) { return GetOpenFileNameW(dialog); }
BOOL FXWin32::GetSaveFileName(OPENFILENAMEW* dialog) { return GetSaveFileNameW(dialog); }
SHORT FXWin32::VkKeyScanEx(WCHAR c, HKL layout) { return VkKeyScanExW(c, layout); }
// Without the shell function the answer is 0 and `info` stays as the caller left it.
uintptr_t FXWin32::SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT size, UINT flags) {
  return shGetFileInfoW_ ? shGetFileInfoW_(path, attributes, info, size, flags) : 0;
}
BOOL FXWin32::SHGetPathFromIDList(LPCITEMIDLIST list, LPWSTR path) {
  return shGetPathFromIDListW_ ? shGetPathFromIDListW_(list, path) : 0;
}
// A missing ToolHelp function looks like an empty snapshot, which ends the caller's walk at once.
// The caller must have set the record's dwSize, as it is passed on unchanged.
BOOL FXWin32::Process32First(HANDLE snapshot, PROCESSENTRY32W* entry) {
  return process32First_ ? reinterpret_cast<process_first_w>(process32First_)(snapshot, entry) : 0;
}
BOOL FXWin32::Process32Next(HANDLE snapshot, PROCESSENTRY32W* entry) {
  // The first and next functions have the same signature, so one typedef serves both.
  return process32Next_ ? reinterpret_cast<process_first_w>(process32Next_)(snapshot, entry) : 0;
}
BOOL FXWin32::Module32First(HANDLE snapshot, MODULEENTRY32W* entry) {
  return module32First_ ? reinterpret_cast<module_first_w>(module32First_)(snapshot, entry) : 0;
}
DWORD FXWin32::WNetOpenEnum(DWORD scope, DWORD type, DWORD usage, void* resource, HANDLE* result) {
  return WNetOpenEnumW(scope, type, usage, resource, result);
}
// A negative result, which marks a dead key, is passed on; 0 means no translation, or that the
// function is absent.
int FXWin32::ToUnicodeEx(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int capacity,
                         UINT flags, HKL layout, UINT) {
  return toUnicodeEx_ ? toUnicodeEx_(virtualKey, scanCode, keyState, buffer, capacity, flags, layout) : 0;
}

// Leaves shellMajorVersion at 0 unless the shell exports DllGetVersion and the call succeeds; a
// shell reporting 6.0 gives 6. The caller owns the returned object, which is null when memory runs
// out.
FXWin32* newWin32Facade() {
  HMODULE shell = LoadLibraryA("Shell32.dll");
  shellMajorVersion = 0;
  if (auto get = lookup<DLLGETVERSIONPROC>(shell, "DllGetVersion")) {
    DLLVERSIONINFO info{};
    // DllGetVersion uses the size to tell which version of the record it was given, so it must be
    // set before the call.
    info.cbSize = sizeof info;
    if (get(&info) == 0) shellMajorVersion = info.dwMajorVersion;
  }
  // Drops just the reference taken above; the FXWin32 constructor takes its own.
  FreeLibrary(shell);
  // The top bit of GetVersion() is clear on the NT family and set on Windows 9x.
  if (GetVersion() & 0x80000000u) return new (std::nothrow) FXWin9x;
  return new (std::nothrow) FXWin32;
}

void createWin32Facade() {
  if (win32Facade == nullptr) win32Facade = newWin32Facade();
}

// The virtual destructor lets this delete either family's object. Resetting the pointer makes a
// second call harmless.
void deleteWin32Facade() {
  delete win32Facade;
  win32Facade = nullptr;
}

// Null means the allocation failed; as the pointer then stays null, the next call tries again.
FXWin32* theWin32Facade() {
  createWin32Facade();
  return win32Facade;
}
