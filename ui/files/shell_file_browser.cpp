// shell_file_browser.cpp --- shell names, type names and system icons for the file browser's entries
#include "ui/files/shell_file_browser.h"

#include "host/system_icon.h"
#include "host/win32_facade.h"
#include "library/avl_tree.h"

using namespace FX;

namespace {

// Asks the shell for an entry's icon and texts and keeps the icons in a tree keyed by system image
// index. getClosedIcon() and getOpenIcon() go through shellIcon(), which queries the shell with
// shellFileInfo() and builds a toolkit icon only for an index not yet in the tree. The catalogue's
// texts are put in place before the shell is asked, so an entry still has names when the shell
// fails. The tree owns its records and icons until the browser is destroyed.
struct CachedIcon {
  int index;
  FXIcon* icon;
};

// Compares instead of subtracting, which could overflow for indexes far apart.
int compareIndex(const void* a, const void* b, void*) {
  int x = static_cast<const CachedIcon*>(a)->index, y = static_cast<const CachedIcon*>(b)->index;
  return x < y ? -1 : x > y ? 1 : 0;
}

void destroyCached(void* item, void*) {
  auto* cached = static_cast<CachedIcon*>(item);
  if (cached->icon != nullptr) cached->icon->destroy();
  delete cached->icon;
  delete cached;
}

// Type names are the shell's only from version 5 on.
bool shellGivesTypeNames() { return shellMajorVersion >= 5; }

}  // namespace

FXIMPLEMENT(FXKShellFileBrowser, FXKFileBrowser, nullptr, 0)

FXKFileBrowser* FXKFileBrowser::newShellFileBrowser(rio_dir* dir, FXApp* app, FXObject* target,
                                                    FXSelector message) {
  return new FXKShellFileBrowser(dir, app, target, message);
}

FXKShellFileBrowser::FXKShellFileBrowser(rio_dir* dir, FXApp* app, FXObject* target, FXSelector message)
    : FXKFileBrowser(dir, app, target, message), shellIcons_(avl_tree_create(compareIndex, nullptr)) {}

FXKShellFileBrowser::~FXKShellFileBrowser() {
  // The default constructor leaves the tree null, so there may be nothing to free.
  if (shellIcons_ != nullptr) avl_tree_destroy(shellIcons_, destroyCached);
}

size_t FXKShellFileBrowser::cachedIconCount() const { return avl_tree_count(shellIcons_); }

HIMAGELIST FXKShellFileBrowser::shellFileInfo(FXKFileBrowserItem* entry, FXuint flags, SHFILEINFOW* info) {
  if (entry == nullptr || info == nullptr) return nullptr;
  *info = SHFILEINFOW{};
  uintptr_t answer = 0;
  // With SHGFI_PIDL the shell reads the first argument as an item id list rather than a path,
  // hence the cast.
  if (void* id = entry->getShellId()) {
    answer = theWin32Facade()->SHGetFileInfo(static_cast<LPCWSTR>(id), 0, info, sizeof *info, flags | SHGFI_PIDL);
  } else {
    FXWString path = entry->getPath();
    if (path.isEmpty()) path = FXWString(CSIDL_DRIVES_PATH);
    answer = theWin32Facade()->SHGetFileInfo(path.text(), 0, info, sizeof *info, flags);
  }
  // The answer is an image list handle only when the flags include SHGFI_SYSICONINDEX, as both
  // callers here ensure; otherwise it merely tells success.
  return reinterpret_cast<HIMAGELIST>(answer);
}

FXIcon* FXKShellFileBrowser::shellIcon(FXKFileBrowserItem* entry, FXuint iconFlags) {
  if (entry == nullptr) return nullptr;
  FXuint textFlags = 0;
  const bool firstAsk = !entry->typeInfo;
  if (firstAsk) {
    // The qualified call takes the catalogue's version; the virtual one would ask the shell a
    // second time, as the query below fetches the texts along with the icon.
    FXKFileBrowser::loadTypeInfo(entry);
    textFlags = SHGFI_DISPLAYNAME | (shellGivesTypeNames() ? SHGFI_TYPENAME : 0);
  }
  SHFILEINFOW info;
  HIMAGELIST list = shellFileInfo(entry, iconFlags | SHGFI_SYSICONINDEX | textFlags, &info);
  if (list == nullptr) return nullptr;
  if (firstAsk && entry->typeInfo) {
    entry->typeInfo->displayName = FXWString(info.szDisplayName);
    if (shellGivesTypeNames()) entry->typeInfo->typeName = FXWString(info.szTypeName);
  }
  CachedIcon key{info.iIcon, nullptr};
  // Entries with the same index share one icon: ten files at index 7 cost one conversion. A failed
  // conversion is not stored, so the next request tries again.
  if (auto* cached = static_cast<CachedIcon*>(avl_tree_find(shellIcons_, &key))) return cached->icon;
  FXIcon* icon = make_image_list_icon(getApp(), list, info.iIcon);
  if (icon == nullptr) return nullptr;
  avl_tree_probe(shellIcons_, new CachedIcon{info.iIcon, icon});
  return icon;
}

FXIcon* FXKShellFileBrowser::getClosedIcon(FXKFileBrowserItem* entry) {
  if (FXIcon* icon = shellIcon(entry, SHGFI_SMALLICON)) return icon;
  return FXKFileBrowser::getClosedIcon(entry);
}

FXIcon* FXKShellFileBrowser::getOpenIcon(FXKFileBrowserItem* entry) {
  if (FXIcon* icon = shellIcon(entry, SHGFI_SMALLICON | SHGFI_OPENICON)) return icon;
  return FXKFileBrowser::getOpenIcon(entry);
}

bool FXKShellFileBrowser::showContextMenu(FXKFileBrowserItem*, FXWindow*, FXint, FXint) { return false; }

bool FXKShellFileBrowser::loadTypeInfo(FXKFileBrowserItem* entry) {
  if (entry == nullptr) return false;
  FXKFileBrowser::loadTypeInfo(entry);
  SHFILEINFOW info;
  FXuint flags = SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX | (shellGivesTypeNames() ? SHGFI_TYPENAME : 0);
  // False means only that the shell gave no answer; the entry keeps the catalogue's texts set
  // above.
  if (shellFileInfo(entry, flags, &info) == nullptr) return false;
  entry->typeInfo->displayName = FXWString(info.szDisplayName);
  if (shellGivesTypeNames()) entry->typeInfo->typeName = FXWString(info.szTypeName);
  entry->typeInfo->iconIndex = info.iIcon;
  return true;
}
