// dialogs.h --- the common file dialogs of the stand-in
//
// No dialog is shown: each call takes the next answer from a process-wide
// queue that a test (or the user interface) fills, and is "cancelled" when the
// queue is empty. Every call is recorded with what it asked for.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/types.h"

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_EXTENSIONDIFFERENT 0x00000400u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u

#define CDERR_STRUCTSIZE 0x0001u
#define CDERR_INITIALIZATION 0x0002u
#define FNERR_BUFFERTOOSMALL 0x3003u

// The record's first layout (76 bytes on a 32-bit system); pointers have
// pointer size here. lStructSize must hold sizeof the record.
struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HMODULE hInstance;
  LPCWSTR lpstrFilter;  // pairs of zero-terminated texts, ended by an empty one
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;  // in: initial name; out: the chosen path
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;  // out: the chosen name without its folder
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;     // out: where the name starts in lpstrFile
  WORD nFileExtension;  // out: where its extension starts (0: none)
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCWSTR lpTemplateName;
};
struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HMODULE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCSTR lpTemplateName;
};

// TRUE with the queued path in lpstrFile (and its name in lpstrFileTitle),
// the offsets set and the queued filter index when it names one; the default
// extension is added to a name without one. FALSE with CommDlgExtendedError 0
// when cancelled, FNERR_BUFFERTOOSMALL (the size needed in the first character
// of lpstrFile) when the path does not fit, CDERR_STRUCTSIZE for a wrong
// record size, CDERR_INITIALIZATION for a null or empty file buffer.
BOOL GetOpenFileNameW(OPENFILENAMEW* dialog);
BOOL GetOpenFileNameA(OPENFILENAMEA* dialog);
BOOL GetSaveFileNameW(OPENFILENAMEW* dialog);
BOOL GetSaveFileNameA(OPENFILENAMEA* dialog);
// The failure of the calling thread's latest dialog call, 0 after a success or a cancel.
DWORD CommDlgExtendedError();

namespace win32 {

struct FileDialogAnswer {
  bool chosen = false;       // false: the user cancelled
  std::u16string path;       // the full path chosen
  DWORD filterIndex = 0;     // 0 keeps the caller's
};
void QueueFileDialogAnswer(const FileDialogAnswer& answer);

// What one dialog call asked for, in wide form.
struct FileDialogRequest {
  bool save = false;
  std::u16string title;
  std::u16string initialDir;
  std::u16string initialFile;
  std::u16string defaultExtension;
  std::vector<std::u16string> filter;  // description, pattern, description, ...
  DWORD filterIndex = 0;
  DWORD flags = 0;
};
// The calls recorded since the last time; clears the record and the queue.
std::vector<FileDialogRequest> TakeFileDialogRequests();

}  // namespace win32
