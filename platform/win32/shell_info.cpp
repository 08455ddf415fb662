// shell_info.cpp --- display names, type names and the system image list of the stand-in's shell
#include "platform/win32/shell_info.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/last_error.h"
#include "platform/win32/processes.h"
#include "platform/win32/shell_items.h"

// The one image list there is: the system's.
struct ImageListTag {};

namespace {

// Holds no data: its address is the handle that SHGetFileInfoW gives out and the ImageList
// functions compare against.
ImageListTag systemList;

// Indexes of the system image list.
enum Picture : int {
  // These values leave the module as iIcon and come back as the index of ImageList_GetIcon, so a
  // new picture put in between renumbers those after it. kPictureCount must stay last: it is both
  // the count and the upper bound.
  kComputer,
  kFolder,
  kFolderOpen,
  kRemovable,
  kFixed,
  kNetwork,
  kCdrom,
  kRamdisk,
  kDocument,
  kProgram,
  kPictureCount
};

// Colours in the toolkit's order, 0xAABBGGRR.
constexpr uint32_t kClear = 0x00000000u, kDark = 0xFF743C00u, kWhite = 0xFFFFFFFFu, kLine = 0xFFB99D7Fu,
                   kYellow = 0xFF70D8F8u, kDeep = 0xFF30A0D0u, kGrey = 0xFFA0A0A0u, kGreen = 0xFF4AB43Cu,
                   kBlue = 0xFFE09050u;

// Paints a rectangle, clipped at the right and bottom edges only, so x and y must not be negative.
// Pixels lie row by row: x 2, y 1 is element 18.
void Fill(IconImage* image, int x, int y, int w, int h, uint32_t colour) {
  for (int j = y; j < y + h && j < 16; ++j)
    for (int i = x; i < x + w && i < 16; ++i) image->pixels[static_cast<size_t>(j * 16 + i)] = colour;
}

// Builds a 16x16 image from rectangles on a clear ground. Later fills cover earlier ones, so the
// dark outline comes first and the lighter face is set one pixel inside it.
IconImage Draw(int picture) {
  IconImage image;
  image.width = image.height = 16;
  image.pixels.assign(256, kClear);
  switch (picture) {
    case kComputer:
      Fill(&image, 1, 1, 14, 10, kDark);
      Fill(&image, 2, 2, 12, 8, kBlue);
      Fill(&image, 6, 11, 4, 2, kDark);
      Fill(&image, 3, 13, 10, 2, kLine);
      break;
    case kFolder:
    case kFolderOpen:
      // The tab takes rows 3 and 4 and the body starts at row 4, so the two join and only row 3
      // stands out.
      Fill(&image, 1, 3, 6, 2, kDeep);
      Fill(&image, 1, 4, 14, 10, kDeep);
      Fill(&image, 2, 5, 12, 8, kYellow);
      // The open folder is the closed one with a white sheet laid over its lower right part.
      if (picture == kFolderOpen) Fill(&image, 4, 8, 11, 6, kWhite);
      break;
    case kDocument:
    case kProgram:
      Fill(&image, 3, 1, 10, 14, kDark);
      Fill(&image, 4, 2, 8, 12, kWhite);
      if (picture == kProgram) Fill(&image, 4, 2, 8, 3, kBlue);
      else
        for (int k = 0; k < 4; ++k) Fill(&image, 5, 5 + 2 * k, 6, 1, kLine);
      break;
    default:  // the drive kinds: a box with a light, told apart by a mark
      Fill(&image, 1, 5, 14, 8, kDark);
      Fill(&image, 2, 6, 12, 6, kGrey);
      Fill(&image, 3, 10, 2, 1, kGreen);
      if (picture == kCdrom) Fill(&image, 8, 7, 5, 1, kDark);
      if (picture == kRemovable) Fill(&image, 6, 6, 6, 2, kWhite);
      if (picture == kNetwork) Fill(&image, 3, 14, 10, 1, kDark);
      if (picture == kRamdisk) Fill(&image, 8, 9, 4, 2, kBlue);
      break;
  }
  return image;
}

// What Describe finds out about an object, and SHGetFileInfoW turns into the caller's record. A
// directory is kept as kFolder here; the open picture is chosen later, from the flags.
struct ShellObject {
  int picture = kDocument;
  std::u16string displayName;
  std::u16string typeName;
  bool folder = false;
};

// Also serves as the display name of a lettered drive without a label. Kinds not listed count as a
// local disk.
std::u16string DriveKindName(UINT kind) {
  switch (kind) {
    case DRIVE_REMOVABLE: return u"Removable Disk";
    case DRIVE_REMOTE: return u"Network Drive";
    case DRIVE_CDROM: return u"CD Drive";
    case DRIVE_RAMDISK: return u"RAM Disk";
    default: return u"Local Disk";
  }
}

// Tells the same kinds apart as DriveKindName; a kind added to one needs its case in the other, or
// name and picture disagree.
int DrivePicture(UINT kind) {
  switch (kind) {
    case DRIVE_REMOVABLE: return kRemovable;
    case DRIVE_REMOTE: return kNetwork;
    case DRIVE_CDROM: return kCdrom;
    case DRIVE_RAMDISK: return kRamdisk;
    default: return kFixed;
  }
}

// Tries the computer folder first, by its exact name, then a mapped root, then a file or folder on
// the host. False means there is nothing to describe.
bool Describe(const std::u16string& target, ShellObject* o) {
  if (target == CSIDL_DRIVES_PATH) {
    o->picture = kComputer;
    o->displayName = u"My Computer";
    o->typeName = u"System Folder";
    o->folder = true;
    return true;
  }
  win32::MappedPath m;
  if (!win32::MapPath(target, &m, true)) return false;
  // A root is described from the drive record alone, without asking the host whether its folder is
  // there.
  if (m.isRoot) {
    const win32::Drive& d = m.drive;
    o->picture = DrivePicture(d.kind);
    o->typeName = DriveKindName(d.kind);
    o->folder = true;
    if (d.letter == 0) {
      // A share has no letter, so its root path is the name, less the last character, the closing
      // separator.
      o->displayName = d.rootName.substr(0, d.rootName.size() - 1);
    } else {
      // Label "DATA" on drive E gives "DATA (E:)"; without a label a removable drive reads
      // "Removable Disk (E:)".
      o->displayName = (d.label.empty() ? o->typeName : d.label) + u" (" + static_cast<char16_t>(d.letter) + u":)";
    }
    return true;
  }
  struct stat st;
  // stat follows symbolic links: a link to a directory is shown as a folder, and a dangling link
  // counts as missing.
  if (stat(m.host.c_str(), &st) != 0) return false;
  size_t cut = m.full.find_last_of(u'\\');
  o->displayName = cut == std::u16string::npos ? m.full : m.full.substr(cut + 1);
  if (S_ISDIR(st.st_mode)) {
    o->picture = kFolder;
    o->typeName = u"File Folder";
    o->folder = true;
    return true;
  }
  // A dot in first place starts a name, not an extension: ".profile" is a plain "File", while
  // "a.tar.gz" is a "GZ File".
  size_t dot = o->displayName.find_last_of(u'.');
  std::u16string extension = dot == std::u16string::npos || dot == 0 ? u"" : o->displayName.substr(dot + 1);
  // Only ASCII letters are raised; this must come before the comparison with "EXE" and "COM", so
  // that "setup.exe" gets the program picture.
  for (char16_t& c : extension)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  o->typeName = extension.empty() ? u"File" : extension + u" File";
  o->picture = extension == u"EXE" || extension == u"COM" ? kProgram : kDocument;
  return true;
}

// Cuts a text that is too long and always ends it with a null. The capacity counts that null and
// must be at least 1, since 0 would wrap around in the subtraction.
void CopyWide(const std::u16string& text, WCHAR* out, size_t capacity) {
  size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

// As CopyWide, but the capacity is in bytes.
void CopyAnsi(const std::string& text, CHAR* out, size_t capacity) {
  size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace

// Both names and iIcon are filled in whatever the flags ask for; the flags decide only how `path`
// is read, whether an icon is made and what is returned.
uintptr_t SHGetFileInfoW(LPCWSTR path, DWORD, SHFILEINFOW* info, UINT, UINT flags) {
  if (path == nullptr || info == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::u16string target;
  if (flags & SHGFI_PIDL) {
    WCHAR named[MAX_PATH];
    if (!SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(path), named)) return 0;
    target = named;
  } else {
    target = path;
  }
  ShellObject o;
  if (!Describe(target, &o)) return 0;
  // Cleared only once the object is known, so a failed call leaves the caller's record as it was.
  // dwAttributes stays 0.
  std::memset(info, 0, sizeof *info);
  CopyWide(o.displayName, info->szDisplayName, MAX_PATH);
  CopyWide(o.typeName, info->szTypeName, 80);
  // SHGFI_OPENICON changes directories only; drives, files and the computer keep their one
  // picture.
  int picture = o.picture == kFolder && (flags & SHGFI_OPENICON) ? kFolderOpen : o.picture;
  info->iIcon = picture;
  if (flags & SHGFI_ICON) info->hIcon = win32::NewIcon(Draw(picture));
  // Tested after SHGFI_ICON, so one call can give both an icon and the list.
  if (flags & SHGFI_SYSICONINDEX) return reinterpret_cast<uintptr_t>(&systemList);
  return 1;
}

// Lets the wide version do the work on a local record, then copies it over field by field, as the
// text arrays differ in size. The icon handle passes to the caller with it.
uintptr_t SHGetFileInfoA(LPCSTR path, DWORD attributes, SHFILEINFOA* info, UINT, UINT flags) {
  if (path == nullptr || info == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER);
  SHFILEINFOW w;
  // An item-id list is bytes, not text: it is passed on as it is.
  uintptr_t r = (flags & SHGFI_PIDL)
                    ? SHGetFileInfoW(reinterpret_cast<LPCWSTR>(path), attributes, &w, sizeof w, flags)
                    : SHGetFileInfoW(win32::AnsiToWide(path).c_str(), attributes, &w, sizeof w, flags);
  // The local record is filled only on success and must not be read before this test.
  if (r == 0) return 0;
  info->hIcon = w.hIcon;
  info->iIcon = w.iIcon;
  info->dwAttributes = w.dwAttributes;
  CopyAnsi(win32::WideToAnsi(w.szDisplayName), info->szDisplayName, MAX_PATH);
  CopyAnsi(win32::WideToAnsi(w.szTypeName), info->szTypeName, 80);
  return r;
}

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
  if (list != &systemList || index < 0 || index >= kPictureCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Each call draws afresh, so icons handed out share nothing and each is freed on its own.
  return win32::NewIcon(Draw(index));
}

int ImageList_GetImageCount(HIMAGELIST list) { return list == &systemList ? kPictureCount : 0; }
