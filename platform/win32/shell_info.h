// shell_info.h --- the shell's file information and its system image list, for paths and item-id lists
//
// Names, type names and icons as the shell gives them: drives read
// "label (X:)" (the drive kind's name without a label), folders are "File
// Folder", files "<EXT> File". Icons are the stand-in's own small set, one
// per kind of object: computer, closed and open folder, the drive kinds,
// document and program; the system image list holds them under fixed
// indexes.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct SHFILEINFOW {
  HICON hIcon;
  int iIcon;
  DWORD dwAttributes;
  WCHAR szDisplayName[MAX_PATH];
  WCHAR szTypeName[80];
};
struct SHFILEINFOA {
  HICON hIcon;
  int iIcon;
  DWORD dwAttributes;
  CHAR szDisplayName[MAX_PATH];
  CHAR szTypeName[80];
};
#define SHGFI_LARGEICON 0x0u
#define SHGFI_SMALLICON 0x1u
#define SHGFI_OPENICON 0x2u
#define SHGFI_PIDL 0x8u
#define SHGFI_ICON 0x100u
#define SHGFI_DISPLAYNAME 0x200u
#define SHGFI_TYPENAME 0x400u
#define SHGFI_SYSICONINDEX 0x4000u

// The shell's name of the computer folder (the drive level).
#define CSIDL_DRIVES_PATH u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"

typedef struct ImageListTag* HIMAGELIST;
#define ILD_NORMAL 0x0u

// With SHGFI_PIDL, `path` is an item-id list (shell_items.h). Answers 0 for
// an object that does not exist; with SHGFI_SYSICONINDEX the system image
// list (iIcon its index), else non-zero. SHGFI_ICON hands out a new icon
// (freed with DestroyIcon).
uintptr_t SHGetFileInfoW(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT size, UINT flags);
uintptr_t SHGetFileInfoA(LPCSTR path, DWORD attributes, SHFILEINFOA* info, UINT size, UINT flags);

// A new icon of the image at `index` of the system image list (freed with
// DestroyIcon), or null for another list or an index it does not hold.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
int ImageList_GetImageCount(HIMAGELIST list);
