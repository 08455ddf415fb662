// processes.h --- processes, modules, windows and shell icons of the stand-in
//
// Processes and their program files come from /proc. Linux has no Win32
// windows: the window list is one the process fills itself (tests add windows
// of chosen processes with AddTopLevelWindow). Icons are small RGBA images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/shell_info.h"
#include "platform/win32/types.h"

#define TH32CS_SNAPPROCESS 0x2u
#define TH32CS_SNAPMODULE 0x8u
#define PROCESS_QUERY_INFORMATION 0x400u
#define PROCESS_VM_READ 0x10u

// The pointer-sized field is widened (ULONG_PTR); every other field as on Windows.
struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  uintptr_t th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
};
struct PROCESSENTRY32 {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  uintptr_t th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  CHAR szExeFile[MAX_PATH];
};
struct MODULEENTRY32W {
  DWORD dwSize;
  DWORD th32ModuleID;
  DWORD th32ProcessID;
  DWORD GlblcntUsage;
  DWORD ProccntUsage;
  BYTE* modBaseAddr;
  DWORD modBaseSize;
  HMODULE hModule;
  WCHAR szModule[256];
  WCHAR szExePath[MAX_PATH];
};
struct MODULEENTRY32 {
  DWORD dwSize;
  DWORD th32ModuleID;
  DWORD th32ProcessID;
  DWORD GlblcntUsage;
  DWORD ProccntUsage;
  BYTE* modBaseAddr;
  DWORD modBaseSize;
  HMODULE hModule;
  CHAR szModule[256];
  CHAR szExePath[MAX_PATH];
};

// ToolHelp (Windows 9x and NT from 2000 on; not NT 4).
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry);
BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry);
BOOL Module32FirstW(HANDLE snapshot, MODULEENTRY32W* entry);
BOOL Module32First(HANDLE snapshot, MODULEENTRY32* entry);

// Processes and PSAPI (NT family). A process whose program file cannot be
// read (another user's) opens but answers ERROR_ACCESS_DENIED for its modules.
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
DWORD GetCurrentProcessId();
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD needed);
DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR name, DWORD capacity);
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR name, DWORD capacity);

// Windows of the stand-in's own list.
#define GWL_STYLE (-16)
#define GCL_HICONSM (-34)
#define WS_CHILD 0x40000000u
#define WS_POPUP 0x80000000u
#define WS_VISIBLE 0x10000000u
#define WM_GETICON 0x7Fu
#define ICON_SMALL 0u
typedef BOOL (*WNDENUMPROC)(HWND window, LPARAM parameter);
BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter);
BOOL IsWindowVisible(HWND window);
LONG GetWindowLongA(HWND window, int index);
HWND GetParent(HWND window);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
int GetWindowTextW(HWND window, LPWSTR text, int capacity);
int GetWindowTextA(HWND window, LPSTR text, int capacity);
// Replaces a listed window's title; ERROR_INVALID_WINDOW_HANDLE for another handle.
BOOL SetWindowTextW(HWND window, LPCWSTR text);
BOOL SetWindowTextA(HWND window, LPCSTR text);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
uintptr_t GetClassLongA(HWND window, int index);

// Icons: a width, a height and RGBA pixels.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};
#define IMAGE_ICON 1u
// Shell32 resource 153 is the default program icon; others are not there.
HANDLE LoadImageA(HMODULE module, LPCSTR name, UINT type, int width, int height, UINT flags);
BOOL DestroyIcon(HICON icon);


namespace win32 {

// The image behind an icon handle, or null.
const IconImage* IconPixels(HICON icon);
// A new icon handle holding a copy of `image` (freed with DestroyIcon).
HICON NewIcon(const IconImage& image);

// Adds a window to the stand-in's list; EnumWindows reports windows in the
// order they were added. Answers its handle.
struct WindowSpec {
  DWORD processId = 0;
  std::u16string title;
  uint32_t style = WS_VISIBLE;
  HWND parent = nullptr;
  bool hasIcon = true;
};
HWND AddTopLevelWindow(const WindowSpec& spec);
void RemoveAllWindows();

// How often LoadImageA has been asked for an icon (for load-once checks).
int IconLoadCount();

}  // namespace win32
