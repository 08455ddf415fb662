// find.cpp --- FindFirstFile/FindNextFile over readdir, with 8.3 aliases
#include "platform/win32/find.h"

#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/win32/ascii_case.h"
#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/files.h"
#include "platform/win32/image_drive.h"
#include "platform/win32/last_error.h"
#include "platform/win32/text_case.h"

namespace win32 {
namespace {

constexpr uint64_t kEpochDelta = 116444736000000000ull;  // 1601 to 1970 in 100 ns

FILETIME ToFileTime(const struct timespec& ts) {
  uint64_t t = static_cast<uint64_t>(ts.tv_sec) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100 +
               kEpochDelta;
  return {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

bool Short83Char(char16_t c) {
  if (c >= u'A' && c <= u'Z') return true;
  if (c >= u'0' && c <= u'9') return true;
  return std::u16string_view(u"$%'-_@~`!(){}^#&").find(c) != std::u16string_view::npos;
}

struct Entry {
  std::u16string name;
  std::string host;
  bool listed = false;     // read from an image drive's partition: `data` holds it
  WIN32_FIND_DATAW data{};
};

// The 8.3 aliases of one folder's long names, as Windows gives them: the
// names that share an alias before its "~n" take numbers in name order, each
// the next one whose alias no other entry of the folder has as its name or
// alias, case aside. Made once per listing, so numbering every entry of a
// folder costs n log n rather than one pass over the folder per entry.
class AliasIndex {
 public:
  explicit AliasIndex(const std::vector<std::u16string>& names);
  // Empty for a name that is its own 8.3 name, or none of the folder's.
  std::u16string ShortName(const std::u16string& name) const;

 private:
  std::map<std::u16string, std::u16string> aliases_;  // long name to alias
};

class FindHandle : public HandleObject {
 public:
  std::vector<Entry> entries;
  std::vector<std::u16string> siblings;  // every name of the folder, for 8.3 aliases
  std::unique_ptr<AliasIndex> aliases;   // made from `siblings` on first use
  size_t next = 0;

  const AliasIndex& Aliases() {
    if (!aliases) aliases = std::make_unique<AliasIndex>(siblings);
    return *aliases;
  }
};

bool Fill(FindHandle& f, const Entry& e, WIN32_FIND_DATAW* data) {
  if (e.listed) {
    *data = e.data;
    return true;
  }
  struct stat st;
  if (stat(e.host.c_str(), &st) != 0) return false;
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = HostAttributes(e.host, st);
  data->ftCreationTime = ToFileTime(st.st_ctim);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  size_t n = std::min<size_t>(e.name.size(), MAX_PATH - 1);
  std::copy(e.name.begin(), e.name.begin() + n, data->cFileName);
  if (e.name != u"." && e.name != u"..") {
    std::u16string alias = f.Aliases().ShortName(e.name);
    std::copy(alias.begin(), alias.begin() + std::min<size_t>(alias.size(), 13), data->cAlternateFileName);
  }
  return true;
}

// The 8.3 alias of a listed entry, empty when it needs none.
std::u16string AliasOf(FindHandle& f, const Entry& e) {
  if (e.listed) return e.data.cAlternateFileName;
  if (e.name == u"." || e.name == u"..") return u"";
  return f.Aliases().ShortName(e.name);
}

// The entry a plain name names: the one of exactly that name, else the one
// alone whose name or 8.3 alias is that name case aside. A name that fits
// several entries only case aside names none: a case twin is never guessed.
const Entry* NamedEntry(FindHandle& f, const std::vector<Entry>& entries, const std::u16string& name) {
  for (const Entry& e : entries)
    if (e.name == name) return &e;
  const Entry* named = nullptr;
  for (const Entry& e : entries) {
    const std::u16string alias = AliasOf(f, e);
    if (!SameNameNoCase(e.name, name) && (alias.empty() || !SameNameNoCase(alias, name))) continue;
    if (named != nullptr) return nullptr;
    named = &e;
  }
  return named;
}

bool NextEntry(FindHandle* f, WIN32_FIND_DATAW* data) {
  while (f->next < f->entries.size()) {
    const Entry& e = f->entries[f->next++];
    if (Fill(*f, e, data)) return true;  // an entry removed meanwhile is skipped
  }
  return false;
}

void ToAnsi(const WIN32_FIND_DATAW& w, WIN32_FIND_DATAA* a) {
  std::memcpy(a, &w, offsetof(WIN32_FIND_DATAW, cFileName));
  std::memset(a->cFileName, 0, sizeof a->cFileName);
  std::memset(a->cAlternateFileName, 0, sizeof a->cAlternateFileName);
  std::string name = WideToAnsi(w.cFileName);
  std::string alt = WideToAnsi(w.cAlternateFileName);
  std::memcpy(a->cFileName, name.data(), std::min<size_t>(name.size(), MAX_PATH - 1));
  std::memcpy(a->cAlternateFileName, alt.data(), std::min<size_t>(alt.size(), 13));
}

FILETIME DosTime(uint16_t time, uint16_t date) {
  if (date == 0) return {0, 0};
  struct tm t {};
  t.tm_year = 80 + (date >> 9);
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_mday = date & 31;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 63;
  t.tm_sec = (time & 31) * 2;
  const time_t seconds = timegm(&t);
  return seconds < 0 ? FILETIME{0, 0} : ToFileTime({seconds, 0});
}

Entry ListedEntry(const std::u16string& name, const std::u16string& alias, uint8_t attributes, uint32_t size,
                  uint16_t time, uint16_t date) {
  Entry e;
  e.name = name;
  e.listed = true;
  const DWORD kept = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
  e.data.dwFileAttributes = kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
  e.data.ftCreationTime = e.data.ftLastAccessTime = e.data.ftLastWriteTime = DosTime(time, date);
  e.data.nFileSizeLow = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : size;
  std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), MAX_PATH - 1), e.data.cFileName);
  std::copy(alias.begin(), alias.begin() + std::min<size_t>(alias.size(), 13), e.data.cAlternateFileName);
  return e;
}

// An image drive's folder is listed from its partition: the staging folder
// holds only the files opened lately, and stale ones besides.
bool ListImageFolder(const MappedPath& m, std::vector<Entry>* out) {
  FatImage fat;
  if (!OpenImage(m.drive, &fat)) return false;
  std::vector<FatEntry> entries;
  if (!fat.List(PathParts(m.full, m.drive.rootName.size()), &entries)) return Fail(ERROR_PATH_NOT_FOUND);
  if (!m.isRoot) {
    out->push_back(ListedEntry(u".", u"", FILE_ATTRIBUTE_DIRECTORY, 0, 0, 0));
    out->push_back(ListedEntry(u"..", u"", FILE_ATTRIBUTE_DIRECTORY, 0, 0, 0));
  }
  for (const FatEntry& e : entries) {
    const int n = MultiByteToWideChar(CP_OEMCP, 0, e.shortName.data(), static_cast<int>(e.shortName.size()), nullptr, 0);
    std::u16string shortName(static_cast<size_t>(std::max(n, 0)), u'\0');
    if (n > 0)
      MultiByteToWideChar(CP_OEMCP, 0, e.shortName.data(), static_cast<int>(e.shortName.size()), shortName.data(), n);
    // As on Windows, a name that is its own 8.3 name (case aside) has no alias.
    bool same = shortName.size() == e.longName.size();
    for (size_t i = 0; same && i < shortName.size(); ++i) same = AsciiUpper(shortName[i]) == AsciiUpper(e.longName[i]);
    out->push_back(ListedEntry(e.longName, same ? u"" : shortName, e.attributes, e.size, e.writeTime, e.writeDate));
  }
  return true;
}

}  // namespace

DWORD HostAttributes(const std::string& hostPath, const struct stat& st) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  size_t slash = hostPath.find_last_of('/');
  const char* leaf = hostPath.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  if (leaf[0] == '.' && std::strcmp(leaf, ".") != 0 && std::strcmp(leaf, "..") != 0)
    a |= FILE_ATTRIBUTE_HIDDEN;
  if (!S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_ARCHIVE;
  return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

namespace {

// Base and extension of an 8.3 alias before its "~n" is added.
void AliasParts(const std::u16string& name, std::u16string* base, std::u16string* ext) {
  size_t dot = name.find_last_of(u'.');
  std::u16string stem = name.substr(0, dot == 0 ? name.size() : dot);
  std::u16string tail = (dot == std::u16string::npos || dot == 0) ? u"" : name.substr(dot + 1);
  base->clear();
  ext->clear();
  for (char16_t c : stem) {
    c = AsciiUpper(c);
    if (c == u' ' || c == u'.') continue;
    base->push_back(Short83Char(c) ? c : u'_');
  }
  for (char16_t c : tail) {
    c = AsciiUpper(c);
    if (c == u' ') continue;
    if (ext->size() < 3) ext->push_back(Short83Char(c) ? c : u'_');
  }
}

bool Is83(const std::u16string& name) {
  size_t dot = name.find(u'.');
  std::u16string stem = name.substr(0, dot);
  std::u16string ext = dot == std::u16string::npos ? u"" : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || ext.size() > 3 || ext.find(u'.') != std::u16string::npos)
    return false;
  // Case alone does not need an alias: "a.txt" has none.
  for (char16_t c : stem + ext)
    if (!Short83Char(AsciiUpper(c))) return false;
  return true;
}

// The alias a long name shares with others before its number: its first six
// base characters and its extension.
std::u16string AliasGroup(const std::u16string& name, std::u16string* base, std::u16string* ext) {
  AliasParts(name, base, ext);
  return base->substr(0, 6) + u'.' + *ext;
}

// A name as names are compared case aside.
std::u16string NameKey(std::u16string name) {
  for (char16_t& c : name) c = NameUpper(c);
  return name;
}

std::u16string NumberedAlias(const std::u16string& base, const std::u16string& ext, int n) {
  const std::u16string number = std::u16string(u"~").append(Utf8ToWide(std::to_string(n)));
  std::u16string out = base.substr(0, 8 - std::min<size_t>(number.size(), 8)) + number;
  if (!ext.empty()) out.append(u".").append(ext);
  return out;
}

}  // namespace

AliasIndex::AliasIndex(const std::vector<std::u16string>& names) {
  std::set<std::u16string> taken;
  std::map<std::u16string, std::vector<std::u16string>> groups;
  std::u16string base, ext;
  for (const std::u16string& n : names) {
    // A plain name is looked up without trailing dots and spaces, so a
    // name holds that form too.
    taken.insert(NameKey(n));
    std::u16string trimmed = n;
    while (trimmed.size() > 1 && (trimmed.back() == u'.' || trimmed.back() == u' ')) trimmed.pop_back();
    taken.insert(NameKey(trimmed));
    if (!Is83(n)) groups[AliasGroup(n, &base, &ext)].push_back(n);
  }
  for (auto& [key, members] : groups) {
    std::sort(members.begin(), members.end());
    int next = 1;
    for (const std::u16string& name : members) {
      AliasParts(name, &base, &ext);
      std::u16string alias;
      do alias = NumberedAlias(base, ext, next++);
      while (!taken.insert(NameKey(alias)).second);
      aliases_.emplace(name, std::move(alias));
    }
  }
}

std::u16string AliasIndex::ShortName(const std::u16string& name) const {
  auto found = aliases_.find(name);
  return found == aliases_.end() ? u"" : found->second;
}

std::u16string ShortName(const std::u16string& name, const std::u16string* siblings, size_t count) {
  std::vector<std::u16string> names(siblings, siblings + count);
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return AliasIndex(names).ShortName(name);
}

}  // namespace win32

using namespace win32;

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string p = pattern;
  size_t cut = p.find_last_of(u"\\/");
  std::u16string folder = cut == std::u16string::npos ? u"." : p.substr(0, cut + 1);
  std::u16string leaf = cut == std::u16string::npos ? p : p.substr(cut + 1);
  if (leaf.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (HoldsControlCharacter(leaf)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  // "C:" alone as the folder means the drive root here.
  if (folder.size() == 2 && folder[1] == u':') folder += u'\\';
  MappedPath m;
  if (!MapPath(folder, &m)) return INVALID_HANDLE_VALUE;
  std::vector<Entry> found;
  if (IsImageDrive(m.drive)) {
    if (!ListImageFolder(m, &found)) return INVALID_HANDLE_VALUE;
  } else {
    DIR* dir = opendir(m.host.c_str());
    if (dir == nullptr) {
      SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
    std::string base = m.host == "/" ? "" : m.host;
    while (struct dirent* d = readdir(dir)) {
      std::u16string name = Utf8ToWide(d->d_name);
      // Drive roots have no "." and ".." entries on Windows.
      if ((name == u"." || name == u"..") && m.isRoot) continue;
      found.push_back({name, base + "/" + d->d_name});
    }
    closedir(dir);
  }
  auto* f = new (std::nothrow) FindHandle;
  if (f == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  for (const Entry& e : found)
    if (e.name != u"." && e.name != u"..") f->siblings.push_back(e.name);
  // A host name with a character 1 to 31 is no Windows name: it is not
  // listed (it still counts in its folder's 8.3 numbering, which stays as it is).
  found.erase(std::remove_if(found.begin(), found.end(), [](const Entry& e) { return HoldsControlCharacter(e.name); }),
              found.end());
  // Only "*" and "?" are wildcards; every other character stands for itself.
  bool wild = leaf.find_first_of(u"*?") != std::u16string::npos;
  if (wild) {
    if (leaf == u"*.*") leaf = u"*";  // Windows lists every name for *.*
    for (Entry& e : found)
      if (WildcardMatch(leaf, e.name)) f->entries.push_back(std::move(e));
  } else {
    // A plain name ending in dots or spaces names the same entry without them.
    while (leaf.size() > 1 && leaf != u".." && (leaf.back() == u'.' || leaf.back() == u' ')) leaf.pop_back();
    if (const Entry* named = NamedEntry(*f, found, leaf)) f->entries.push_back(*named);
  }
  std::sort(f->entries.begin(), f->entries.end(), [](const Entry& a, const Entry& b) {
    auto rank = [](const std::u16string& n) { return n == u"." ? 0 : n == u".." ? 1 : 2; };
    if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
    return a.name < b.name;
  });
  if (!NextEntry(f, data)) {
    delete f;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return f;
}

BOOL FindNextFileW(HANDLE h, WIN32_FIND_DATAW* data) {
  auto* f = FromHandle<FindHandle>(h);
  if (f == nullptr || data == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (!NextEntry(f, data)) return Fail(ERROR_NO_MORE_FILES);
  return TRUE;
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(AnsiToWide(pattern).c_str(), &w);
  if (h != INVALID_HANDLE_VALUE) ToAnsi(w, data);
  return h;
}

BOOL FindNextFileA(HANDLE h, WIN32_FIND_DATAA* data) {
  WIN32_FIND_DATAW w;
  if (data == nullptr || !FindNextFileW(h, &w)) return FALSE;
  ToAnsi(w, data);
  return TRUE;
}

BOOL FindClose(HANDLE h) {
  auto* f = FromHandle<FindHandle>(h);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  delete f;
  return TRUE;
}

namespace {

// Copies `text` into a caller's buffer: its length, or the capacity it
// needs when it does not fit.
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD capacity) {
  if (buffer == nullptr || text.size() + 1 > capacity) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

// The path `m` names, part by part as FindFirstFileW finds each part in its
// folder (by its name or its 8.3 alias), each part given in its 8.3 form
// (`shortForm`) or by its long name. False with the last error set when a
// part names nothing.
bool FoundPath(const MappedPath& m, bool shortForm, std::u16string* out) {
  const std::u16string rest = m.full.substr(m.drive.rootName.size());
  std::u16string sofar = m.drive.rootName;
  *out = m.drive.rootName;
  size_t i = 0;
  while (i < rest.size()) {
    size_t end = rest.find(u'\\', i);
    if (end == std::u16string::npos) end = rest.size();
    const std::u16string part = rest.substr(i, end - i);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((sofar + part).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    if (out->back() != u'\\') *out += u'\\';
    *out += shortForm && fd.cAlternateFileName[0] ? fd.cAlternateFileName : fd.cFileName;
    // The folders are mapped by their names, not by what found them.
    sofar += std::u16string(fd.cFileName) + u"\\";
    i = end + 1;
  }
  return true;
}

}  // namespace

DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD capacity) {
  MappedPath m;
  if (longPath == nullptr || !MapPath(longPath, &m)) return 0;
  std::u16string out = m.drive.rootName;
  if (IsImageDrive(m.drive)) {
    // The 8.3 names the partition's directory entries hold.
    FatImage fat;
    if (!OpenImage(m.drive, &fat)) return 0;
    std::vector<std::u16string> parts = PathParts(m.full, m.drive.rootName.size());
    for (size_t i = 0; i < parts.size(); ++i) {
      FatEntry e;
      if (!fat.Find(std::vector<std::u16string>(parts.begin(), parts.begin() + i + 1), &e)) {
        SetLastError(i + 1 == parts.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return 0;
      }
      if (i > 0) out += u'\\';
      int n = MultiByteToWideChar(CP_OEMCP, 0, e.shortName.data(), static_cast<int>(e.shortName.size()), nullptr, 0);
      std::u16string name(static_cast<size_t>(n), u'\0');
      MultiByteToWideChar(CP_OEMCP, 0, e.shortName.data(), static_cast<int>(e.shortName.size()), name.data(), n);
      out += name;
    }
    return CopyOut(out, shortPath, capacity);
  }
  if (!FoundPath(m, true, &out)) return 0;
  return CopyOut(out, shortPath, capacity);
}

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD capacity) {
  MappedPath m;
  if (shortPath == nullptr || !MapPath(shortPath, &m)) return 0;
  std::u16string out;
  if (!FoundPath(m, false, &out)) return 0;
  return CopyOut(out, longPath, capacity);
}

DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD capacity) {
  if (longPath == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  WCHAR wide[1024];
  DWORD n = GetShortPathNameW(AnsiToWide(longPath).c_str(), wide, 1024);
  if (n == 0 || n >= 1024) return 0;
  std::string a = WideToAnsi(std::u16string(wide, n));
  if (a.size() + 1 > capacity) return static_cast<DWORD>(a.size() + 1);
  std::memcpy(shortPath, a.c_str(), a.size() + 1);
  return static_cast<DWORD>(a.size());
}
