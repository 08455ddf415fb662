// shell_items.h --- the shell's item-id lists of the stand-in, for file-system objects
//
// An item-id list is a run of items, each a 16-bit little-endian size (the
// size field included) and its bytes, ended by a size of 0. The stand-in's
// items are its own: a kind byte ('R' a drive or share root, 'N' one name
// below it) and the text in UTF-16 little-endian. A list names a path through
// the drive map; lists that name no file-system object do not exist here.
#pragma once

#include "platform/win32/types.h"

struct ITEMIDLIST;  // opaque: read as bytes
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;

// A new list for a path on a mapped drive or share (need not exist), or null
// with the drive map's error. Freed with ILFree.
LPITEMIDLIST ILCreateFromPathW(LPCWSTR path);
void ILFree(LPITEMIDLIST list);

// The full path a list names, into a buffer of MAX_PATH characters. FALSE with
// an empty text for a null or malformed list, one that names no mapped drive,
// or a path that does not fit.
BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path);
BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path);

typedef LONG HRESULT;
#define S_OK 0
#define E_FAIL (static_cast<HRESULT>(0x80004005u))
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057u))
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROFILE 0x0028

// The item-id list of a special folder (freed with ILFree): CSIDL_DESKTOP is
// $STAVEMARK_HOME/Desktop, made on demand, or E_FAIL while the setting
// STAVEMARK_DESKTOP is "none" (a profile without a desktop); CSIDL_PROFILE is
// the host user's home folder ($HOME). Other folders answer E_INVALIDARG.
HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* list);
