// shell_items.cpp --- item-id lists built from paths and read back into paths
#include "platform/win32/shell_items.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"

namespace {

// The kind bytes are written by PutItem and checked by ListPath.
constexpr BYTE kRoot = 'R';
constexpr BYTE kName = 'N';
// A list longer than this is not one of ours: the path it names could not fit.
constexpr size_t kMaxItems = MAX_PATH;

// Appends one item, low bytes first. The size counts its own two bytes and the kind: "E:\" has 3
// characters, so 3 + 3 * 2 = 9, stored as 9, 0.
void PutItem(std::vector<BYTE>* out, BYTE kind, const std::u16string& text) {
  size_t size = 3 + text.size() * 2;
  out->push_back(static_cast<BYTE>(size & 0xFF));
  out->push_back(static_cast<BYTE>(size >> 8));
  out->push_back(kind);
  for (char16_t c : text) {
    out->push_back(static_cast<BYTE>(c & 0xFF));
    out->push_back(static_cast<BYTE>(c >> 8));
  }
}

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

// The path a list names, checked item by item; false when it is malformed.
bool ListPath(LPCITEMIDLIST list, std::u16string* path) {
  // Reads item by item up to the size of 0 and appends to `path`, which must come in empty. On
  // failure it may hold part of a path.
  if (list == nullptr) return false;
  const BYTE* p = reinterpret_cast<const BYTE*>(list);
  for (size_t item = 0;; ++item) {
    size_t size = p[0] | static_cast<size_t>(p[1]) << 8;
    // An end mark in first place is an empty list, which names nothing and is refused.
    if (size == 0) return item > 0;
    // A kind byte, at least one character, whole characters only.
    if (size < 5 || (size - 3) % 2 != 0 || item >= kMaxItems) return false;
    BYTE kind = p[2];
    // The root must be the first item and may not come again; every later item must be a name.
    if ((item == 0) != (kind == kRoot) || (kind != kRoot && kind != kName)) return false;
    std::u16string text;
    for (size_t i = 3; i < size; i += 2) text += static_cast<char16_t>(p[i] | p[i + 1] << 8);
    if (kind == kName) {
      // A name may not bring its own separator or be a dot name, so each item goes exactly one
      // level down.
      for (char16_t c : text)
        if (c == 0 || IsSep(c)) return false;
      if (text == u"." || text == u"..") return false;
      // The root already ends in a separator: "E:\" and "docs" give "E:\docs", and only the next
      // name needs one put before it. Item 0 was a root, so the path is not empty here.
      if (!IsSep(path->back())) *path += u'\\';
    } else if (text.find(u'\0') != std::u16string::npos || !IsSep(text.back())) {
      return false;
    }
    *path += text;
    // Leaves room for the closing null in a buffer of MAX_PATH characters.
    if (path->size() >= MAX_PATH) return false;
    p += size;
  }
}

}  // namespace

// Writes the drive map's root as the first item, then one item for each name in the rest of the
// full path.
LPITEMIDLIST ILCreateFromPathW(LPCWSTR path) {
  win32::MappedPath mapped;
  if (path == nullptr || !win32::MapPath(path, &mapped, true)) return nullptr;
  std::vector<BYTE> bytes;
  const std::u16string& root = mapped.drive.rootName;
  PutItem(&bytes, kRoot, root);
  std::u16string rest = mapped.full.substr(root.size());
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find(u'\\', start);
    if (end == std::u16string::npos) end = rest.size();
    // Empty pieces are skipped, because ListPath refuses an item without a character.
    if (end > start) PutItem(&bytes, kName, rest.substr(start, end - start));
    start = end + 1;
  }
  // Two zero bytes are the size of 0 that ends the list.
  bytes.push_back(0);
  bytes.push_back(0);
  // The list must come from malloc, because ILFree gives it to free.
  void* list = std::malloc(bytes.size());
  if (list == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(list, bytes.data(), bytes.size());
  return static_cast<LPITEMIDLIST>(list);
}

void ILFree(LPITEMIDLIST list) { std::free(list); }

BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path) {
  if (path == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER);
  // Emptied before the checks, so each later failure leaves an empty text.
  path[0] = 0;
  std::u16string named;
  if (!ListPath(list, &named)) return win32::Fail(ERROR_INVALID_PARAMETER);
  // The drive map has the last word: the drive must be there and the names valid.
  win32::MappedPath mapped;
  // Returns plain FALSE so that the drive map's own error is kept.
  if (!win32::MapPath(named, &mapped, true)) return FALSE;
  if (mapped.full.size() >= MAX_PATH) return win32::Fail(ERROR_FILENAME_EXCED_RANGE);
  std::memcpy(path, mapped.full.c_str(), (mapped.full.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
  if (path == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER);
  path[0] = 0;
  WCHAR wide[MAX_PATH];
  if (!SHGetPathFromIDListW(list, wide)) return FALSE;
  std::string bytes = win32::WideToAnsi(wide);
  // Measured again after the conversion, since one wide character can take more than one byte in a
  // multibyte code page.
  if (bytes.size() >= MAX_PATH) return win32::Fail(ERROR_FILENAME_EXCED_RANGE);
  std::memcpy(path, bytes.c_str(), bytes.size() + 1);
  return TRUE;
}

HRESULT SHGetSpecialFolderLocation(HWND, int folder, LPITEMIDLIST* list) {
  if (list == nullptr) return E_INVALIDARG;
  *list = nullptr;
  std::string host;
  if (folder == CSIDL_DESKTOP) {
    const char* setting = std::getenv("STAVEMARK_DESKTOP");
    if (setting != nullptr && std::strcmp(setting, "none") == 0) return E_FAIL;
    host = win32::HomeFolder() + "/Desktop";
    // The result is not looked at: the folder usually exists already, and the list can be built
    // without it.
    mkdir(host.c_str(), 0700);
  } else if (folder == CSIDL_PROFILE) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == 0) return E_FAIL;
    host = home;
  } else {
    return E_INVALIDARG;
  }
  *list = ILCreateFromPathW(win32::HostToWindows(host).c_str());
  // Null here means the folder has no place in the drive map, or memory ran out.
  return *list != nullptr ? S_OK : E_FAIL;
}
