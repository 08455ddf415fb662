// win32_facade.h --- the process-wide Win32 facade with UTF-16 arguments
//
// FXWin32 calls the wide functions (NT family); FXWin9x converts texts and
// records to the ANSI code page, calls the ANSI functions and converts the
// results back. Each operation answers what the Windows function answers; an
// operation whose function the system lacks answers 0 without calling anything.
// Sizes follow the wide functions' rules on both families (names in
// characters, data in bytes). The operations are declared in the order of
// their table slots.
#pragma once

#include <cstdint>

#include "platform/win32/clipboard.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/files.h"
#include "platform/win32/find.h"
#include "platform/win32/fonts.h"
#include "platform/win32/keyboard.h"
#include "platform/win32/processes.h"
#include "platform/win32/registry.h"
#include "platform/win32/shell_items.h"
#include "platform/win32/system_parameters.h"

class FXWin32 {
 public:
  FXWin32();
  virtual ~FXWin32();
  FXWin32(const FXWin32&) = delete;
  FXWin32& operator=(const FXWin32&) = delete;

  virtual UINT RegisterClipboardFormat(LPCWSTR name);
  virtual int GetClipboardFormatName(UINT format, LPWSTR name, int capacity);
  virtual BOOL FindNextFile(HANDLE h, WIN32_FIND_DATAW* data);
  virtual HANDLE FindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data);
  virtual DWORD GetCurrentDirectory(DWORD capacity, LPWSTR buffer);
  virtual BOOL SetCurrentDirectory(LPCWSTR path);
  virtual HANDLE CreateFile(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                            DWORD disposition, DWORD flags, HANDLE templateFile);
  virtual DWORD GetLogicalDriveStrings(DWORD capacity, LPWSTR buffer);
  virtual UINT GetDriveType(LPCWSTR root);
  virtual BOOL CreateDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* security);
  virtual BOOL RemoveDirectory(LPCWSTR path);
  virtual DWORD GetFileAttributes(LPCWSTR path);
  virtual BOOL DeleteFile(LPCWSTR path);
  virtual BOOL CopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
  virtual BOOL MoveFile(LPCWSTR from, LPCWSTR to);
  virtual DWORD GetFullPathName(LPCWSTR name, DWORD capacity, LPWSTR buffer, LPWSTR* filePart);
  virtual BOOL SetWindowText(HWND window, LPCWSTR text);
  virtual void OutputDebugString(LPCWSTR text);
  virtual LONG RegOpenKeyEx(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
  virtual LONG RegCreateKeyEx(HKEY root, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                              REGSAM access, SECURITY_ATTRIBUTES* security, HKEY* result, LPDWORD disposition);
  virtual LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                            LPWSTR keyClass, LPDWORD classLength, FILETIME* lastWrite);
  virtual LONG RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                            LPDWORD type, BYTE* data, LPDWORD dataSize);
  virtual LONG RegDeleteKey(HKEY key, LPCWSTR subKey);
  virtual LONG RegSetValueEx(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
  virtual LONG RegQueryValueEx(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD size);
  virtual BOOL SystemParametersInfo(UINT action, UINT parameter, void* data, UINT update);
  virtual HFONT CreateFontIndirect(const LOGFONTW* font);
  virtual BOOL GetTextMetrics(HDC dc, TEXTMETRICW* metrics);
  // The callback receives ENUMLOGFONTEXW and NEWTEXTMETRICEXW records.
  virtual int EnumFontFamiliesEx(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM parameter, DWORD flags);
  // No printers are listed on either family.
  virtual BOOL EnumPrinters(DWORD flags, LPWSTR name, DWORD level, BYTE* buffer, DWORD size, LPDWORD needed,
                            LPDWORD returned);
  virtual DWORD ExpandEnvironmentStrings(LPCWSTR source, LPWSTR destination, DWORD capacity);
  virtual BOOL GetOpenFileName(OPENFILENAMEW* dialog);
  virtual BOOL GetSaveFileName(OPENFILENAMEW* dialog);
  virtual SHORT VkKeyScanEx(WCHAR c, HKL layout);
  virtual uintptr_t SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT size, UINT flags);
  // `path` holds MAX_PATH characters.
  virtual BOOL SHGetPathFromIDList(LPCITEMIDLIST list, LPWSTR path);
  virtual BOOL Process32First(HANDLE snapshot, PROCESSENTRY32W* entry);
  virtual BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32W* entry);
  virtual BOOL Module32First(HANDLE snapshot, MODULEENTRY32W* entry);
  // No network to enumerate: answers ERROR_NO_NETWORK and a null handle,
  // never a success without a handle.
  virtual DWORD WNetOpenEnum(DWORD scope, DWORD type, DWORD usage, void* resource, HANDLE* result);
  // The characters a key gives; `codePage` serves the Windows 9x translation
  // of the key's ANSI characters only.
  virtual int ToUnicodeEx(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int capacity,
                          UINT flags, HKL layout, UINT codePage);

 protected:
  typedef int (*to_unicode_ex)(UINT, UINT, const BYTE*, LPWSTR, int, UINT, HKL);
  typedef uintptr_t (*sh_get_file_info_w)(LPCWSTR, DWORD, SHFILEINFOW*, UINT, UINT);
  typedef BOOL (*sh_get_path_from_id_list_w)(LPCITEMIDLIST, LPWSTR);
  typedef BOOL (*process_first_w)(HANDLE, PROCESSENTRY32W*);
  typedef BOOL (*module_first_w)(HANDLE, MODULEENTRY32W*);
  typedef BOOL (*process_first_a)(HANDLE, PROCESSENTRY32*);
  typedef BOOL (*module_first_a)(HANDLE, MODULEENTRY32*);

  to_unicode_ex toUnicodeEx_ = nullptr;
  sh_get_file_info_w shGetFileInfoW_ = nullptr;
  sh_get_path_from_id_list_w shGetPathFromIDListW_ = nullptr;
  // On Windows 9x these hold the ANSI ToolHelp functions.
  void* process32First_ = nullptr;
  void* process32Next_ = nullptr;
  void* module32First_ = nullptr;
  HMODULE kernel32_ = nullptr;
};

class FXWin9x : public FXWin32 {
 public:
  FXWin9x();
  UINT RegisterClipboardFormat(LPCWSTR name) override;
  int GetClipboardFormatName(UINT format, LPWSTR name, int capacity) override;
  BOOL FindNextFile(HANDLE h, WIN32_FIND_DATAW* data) override;
  HANDLE FindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data) override;
  DWORD GetCurrentDirectory(DWORD capacity, LPWSTR buffer) override;
  BOOL SetCurrentDirectory(LPCWSTR path) override;
  HANDLE CreateFile(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                    DWORD flags, HANDLE templateFile) override;
  DWORD GetLogicalDriveStrings(DWORD capacity, LPWSTR buffer) override;
  UINT GetDriveType(LPCWSTR root) override;
  BOOL CreateDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* security) override;
  BOOL RemoveDirectory(LPCWSTR path) override;
  DWORD GetFileAttributes(LPCWSTR path) override;
  BOOL DeleteFile(LPCWSTR path) override;
  BOOL CopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists) override;
  BOOL MoveFile(LPCWSTR from, LPCWSTR to) override;
  DWORD GetFullPathName(LPCWSTR name, DWORD capacity, LPWSTR buffer, LPWSTR* filePart) override;
  BOOL SetWindowText(HWND window, LPCWSTR text) override;
  void OutputDebugString(LPCWSTR text) override;
  LONG RegOpenKeyEx(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result) override;
  LONG RegCreateKeyEx(HKEY root, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                      SECURITY_ATTRIBUTES* security, HKEY* result, LPDWORD disposition) override;
  LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR keyClass,
                    LPDWORD classLength, FILETIME* lastWrite) override;
  LONG RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                    BYTE* data, LPDWORD dataSize) override;
  LONG RegDeleteKey(HKEY key, LPCWSTR subKey) override;
  LONG RegSetValueEx(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) override;
  LONG RegQueryValueEx(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD size) override;
  BOOL SystemParametersInfo(UINT action, UINT parameter, void* data, UINT update) override;
  HFONT CreateFontIndirect(const LOGFONTW* font) override;
  BOOL GetTextMetrics(HDC dc, TEXTMETRICW* metrics) override;
  int EnumFontFamiliesEx(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM parameter, DWORD flags) override;
  DWORD ExpandEnvironmentStrings(LPCWSTR source, LPWSTR destination, DWORD capacity) override;
  BOOL GetOpenFileName(OPENFILENAMEW* dialog) override;
  BOOL GetSaveFileName(OPENFILENAMEW* dialog) override;
  // A character with no byte of its own in the ANSI code page answers -1.
  SHORT VkKeyScanEx(WCHAR c, HKL layout) override;
  uintptr_t SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT size, UINT flags) override;
  BOOL SHGetPathFromIDList(LPCITEMIDLIST list, LPWSTR path) override;
  BOOL Process32First(HANDLE snapshot, PROCESSENTRY32W* entry) override;
  BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32W* entry) override;
  BOOL Module32First(HANDLE snapshot, MODULEENTRY32W* entry) override;
  int ToUnicodeEx(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int capacity, UINT flags,
                  HKL layout, UINT codePage) override;
  // Answers 0 and no handle: Windows 9x enumerates no network here.
  DWORD WNetOpenEnum(DWORD scope, DWORD type, DWORD usage, void* resource, HANDLE* result) override;
};

// The process-wide facade: made during static initialisation (after the
// message catalogue) and deleted at exit. theWin32Facade() makes it if a static
// initialiser needs it earlier.
extern FXWin32* win32Facade;
FXWin32* theWin32Facade();

// The shell's major version, read when the facade is made (0: not reported).
extern DWORD shellMajorVersion;

// A new facade for the running system family.
FXWin32* newWin32Facade();
void createWin32Facade();
void deleteWin32Facade();
