// drive_map.cpp --- Windows path resolution over the drive and share settings
#include "platform/win32/drive_map.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/stvattach/state/attach_entries.h"
#include "platform/win32/ascii_case.h"
#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"

namespace win32 {
namespace {

// Translates Windows paths to host paths and back. AllDrives builds the list of drives and shares
// from the environment and the attached disks at every look-up, so a changed setting takes effect
// at once. MapPath finds a path's root, using the current directory for relative forms, matches it
// against that list and cleans up the remaining parts. HostToWindows goes the other way and also
// supplies the first current directory. The current directory and the quota counts are the only
// state kept, under one lock.
bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    // Empty pieces are dropped, so "a;;b" gives two entries and a trailing separator adds none.
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Roots end up without a trailing slash, except "/" itself; HostToWindows and MapPath rely on this
// when they add their own.
std::string TrimRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

void ParseOptions(const std::vector<std::string>& fields, Drive* d) {
  // Field 0 is the host folder. Unknown options are ignored, and of two that set the same value
  // the later wins.
  for (size_t i = 1; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    if (f == "removable") d->kind = DRIVE_REMOVABLE;
    else if (f == "fixed") d->kind = DRIVE_FIXED;
    else if (f == "remote") d->kind = DRIVE_REMOTE;
    else if (f == "cdrom") d->kind = DRIVE_CDROM;
    else if (f == "ramdisk") d->kind = DRIVE_RAMDISK;
    else if (f == "readonly") d->readOnly = true;
    else if (f == "notready") d->notReady = true;
    else if (f.rfind("sector=", 0) == 0) d->sectorSize = static_cast<DWORD>(std::strtoul(f.c_str() + 7, nullptr, 10));
    else if (f.rfind("quota=", 0) == 0) d->quota = std::strtoull(f.c_str() + 6, nullptr, 10);
    else if (f.rfind("label=", 0) == 0) d->label = Utf8ToWide(f.substr(6));
    else if (f.rfind("image=", 0) == 0) {
      std::string rest = f.substr(6);
      // The path may hold commas, so the remaining fields are joined again and the last '@'
      // separates the sector: "image=/a,b.img@63" gives "/a,b.img" and 63. Options after image=
      // are therefore never read as options.
      for (size_t j = i + 1; j < fields.size(); ++j) rest += "," + fields[j];
      size_t at = rest.rfind('@');
      if (at != std::string::npos) {
        d->image = rest.substr(0, at);
        d->imageSector = std::strtoull(rest.c_str() + at + 1, nullptr, 10);
      }
      break;
    } else if (f.rfind("device=", 0) == 0) {
      // A host path may hold commas: the rest of the entry is the path.
      d->device = f.substr(7);
      for (size_t j = i + 1; j < fields.size(); ++j) d->device += "," + fields[j];
      break;
    }
  }
  // A sector size of zero, or one that did not parse as a number, becomes 512.
  if (d->sectorSize == 0) d->sectorSize = 512;
}

// STAVEMARK_DRIVES, or the first line of the file STAVEMARK_DRIVES_FILE
// names, read again at every look-up.
std::string DriveSetting() {
  const char* file = std::getenv("STAVEMARK_DRIVES_FILE");
  // A named file replaces the variable completely: if it cannot be opened, the setting is empty
  // and STAVEMARK_DRIVES is not consulted.
  if (file != nullptr && *file != 0) {
    std::string text;
    if (FILE* f = std::fopen(file, "re")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
  }
  const char* env = std::getenv("STAVEMARK_DRIVES");
  return env ? env : "";
}

std::u16string AttachedLabel(const stvattach::AttachedDisk& disk) {
  std::u16string label;
  if (disk.kind == 4) {  // NTFS keeps its label in UTF-16
    for (size_t i = 0; i + 1 < disk.label.size(); i += 2) {
      // The low byte comes first, so 0x41 0x00 is 'A'. The loop bound leaves out an odd last byte.
      const char16_t c = static_cast<char16_t>(disk.label[i] | (disk.label[i + 1] << 8));
      if (c == 0) break;
      label += c;
    }
  } else {
    std::string bytes(disk.label.begin(), disk.label.end());
    // Cuts the label at its first zero byte before conversion.
    bytes.resize(std::strlen(bytes.c_str()));
    label = AnsiToWide(bytes.c_str());
  }
  while (!label.empty() && label.back() == u' ') label.pop_back();
  return label;
}

// The letters the attach stand-in gave: fixed, read-only drives on the folders
// their file systems are mounted on. A letter the setting names keeps its folder.
void AddAttachedDrives(std::vector<Drive>& drives) {
  for (const stvattach::AttachedDisk& disk : stvattach::read_entries()) {
    const char letter = stvattach::first_letter(disk.letters);
    if (disk.helper <= 0 || letter < 'C') continue;
    // The same check settles two disks with one letter: the first one listed keeps it.
    if (std::any_of(drives.begin(), drives.end(), [&](const Drive& d) { return d.letter == letter; })) continue;
    Drive d;
    d.letter = letter;
    d.rootName = {static_cast<char16_t>(letter), u':', u'\\'};
    d.hostRoot = stvattach::drive_folder(letter);
    d.kind = DRIVE_FIXED;
    d.readOnly = true;
    d.label = AttachedLabel(disk);
    drives.push_back(d);
  }
}

std::vector<Drive> AllDrives() {
  std::vector<Drive> drives;
  for (const std::string& entry : Split(DriveSetting(), ';')) {
    if (entry.size() < 3 || entry[1] != '=') continue;
    // Clearing bit 0x20 upper-cases a letter ('c' 0x63 becomes 'C' 0x43); the range check then
    // rejects whatever is not a letter.
    char letter = static_cast<char>(entry[0] & ~0x20);
    if (letter < 'A' || letter > 'Z') continue;
    std::vector<std::string> fields = Split(entry.substr(2), ',');
    if (fields.empty()) continue;
    Drive d;
    d.letter = letter;
    d.rootName = {static_cast<char16_t>(letter), u':', u'\\'};
    d.hostRoot = TrimRoot(fields[0]);
    ParseOptions(fields, &d);
    drives.push_back(d);
  }
  // Runs after the setting's drives are in the list, so those win, and before the Z: fallback, so
  // an attached disk can take Z.
  AddAttachedDrives(drives);
  // Unless Z is already taken, it covers the whole host tree, which gives every absolute host path
  // a Windows name.
  if (std::none_of(drives.begin(), drives.end(), [](const Drive& d) { return d.letter == 'Z'; })) {
    Drive z;
    z.letter = 'Z';
    z.rootName = u"Z:\\";
    z.hostRoot = "/";
    drives.push_back(z);
  }
  const char* shares = std::getenv("STAVEMARK_SHARES");
  for (const std::string& entry : Split(shares ? shares : "", ';')) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::vector<std::string> fields = Split(entry.substr(eq + 1), ',');
    if (fields.empty()) continue;
    Drive d;
    // Set before the options are parsed, so that an explicit kind in the entry can still override
    // it.
    d.kind = DRIVE_REMOTE;
    // A share is written as "srv/share=/folder" and gets the root name "\\srv\share\". Its letter
    // is left unset, which is how LetteredDrives and HostToWindows skip it.
    std::u16string name = std::u16string(u"\\\\").append(Utf8ToWide(entry.substr(0, eq)));
    for (char16_t& c : name)
      if (c == u'/') c = u'\\';
    d.rootName = name + u"\\";
    d.hostRoot = TrimRoot(fields[0]);
    ParseOptions(fields, &d);
    drives.push_back(d);
  }
  return drives;
}

// Folds ASCII letters only, so share names that differ in the case of an accented letter are
// different roots.
bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Heap-made on first use, so calls during static initialisation are safe.
struct State {
  // Empty until CurrentDirectory first works it out or SetCurrentDirectoryName stores one.
  std::u16string currentDir;
  std::map<char, uint64_t> quotaUsed;
  std::string quotaSetting;
};
std::mutex stateLock;
State& S() {
  static State* state = new State;
  return *state;
}

}  // namespace

bool HoldsControlCharacter(std::u16string_view text) {
  for (char16_t c : text)
    if (c < 32) return true;
  return false;
}

// Meant for a single path part: separators are not refused, and an empty name passes.
bool ValidName(std::u16string_view name) {
  return !HoldsControlCharacter(name) && name.find_first_of(u"\"*:<>?|") == std::u16string_view::npos;
}

std::vector<Drive> LetteredDrives() {
  std::vector<Drive> out;
  for (const Drive& d : AllDrives())
    if (d.letter != 0) out.push_back(d);
  std::sort(out.begin(), out.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  return out;
}

std::u16string HostToWindows(const std::string& hostPath) {
  const Drive* best = nullptr;
  // Held in a local variable because best points into it until the end.
  std::vector<Drive> drives = AllDrives();
  for (const Drive& d : drives) {
    if (d.letter == 0) continue;
    // The added slash keeps the match on whole folder names: root "/data" holds "/data/x" but not
    // "/database".
    bool inside = d.hostRoot == "/" ? hostPath.rfind('/', 0) == 0
                                    : (hostPath == d.hostRoot || hostPath.rfind(d.hostRoot + "/", 0) == 0);
    // The longest root wins. With D on "/srv/data", "/srv/data/x" becomes "D:\x" and not
    // "Z:\srv\data\x". Between equal roots the earlier drive stays.
    if (inside && (best == nullptr || d.hostRoot.size() > best->hostRoot.size())) best = &d;
  }
  if (best == nullptr) return u"";
  std::string rest = hostPath.substr(best->hostRoot == "/" ? 1 : best->hostRoot.size());
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::u16string out = best->rootName + Utf8ToWide(rest);
  for (char16_t& c : out)
    if (c == u'/') c = u'\\';
  return out;
}

std::u16string CurrentDirectory() {
  std::lock_guard<std::mutex> hold(stateLock);
  if (S().currentDir.empty()) {
    char buf[4096];
    // HostToWindows runs while stateLock is held, so neither it nor AllDrives may take that lock;
    // the mutex is not recursive and the thread would block itself.
    if (getcwd(buf, sizeof buf) != nullptr) S().currentDir = HostToWindows(buf);
    if (S().currentDir.empty()) S().currentDir = u"Z:\\";
  }
  return S().currentDir;
}

// The name is stored unchecked. MapPath cuts its root by position, so pass a full path such as
// MappedPath's full, starting with "C:\" or "\\srv\share".
void SetCurrentDirectoryName(const std::u16string& full) {
  std::lock_guard<std::mutex> hold(stateLock);
  S().currentDir = full;
}

uint64_t& QuotaUsed(char letter) {
  std::lock_guard<std::mutex> hold(stateLock);
  std::string now = DriveSetting();
  // A changed drive setting starts all counts again from zero, since a letter may now mean another
  // folder.
  if (now != S().quotaSetting) {
    S().quotaSetting = now;
    S().quotaUsed.clear();
  }
  // A letter not seen before starts at 0. The reference ends when a later call notices a changed
  // setting and clears the map, so do not keep it.
  return S().quotaUsed[letter];
}

bool MapPath(const std::u16string& windowsPath, MappedPath* out, bool allowNotReady) {
  std::u16string p = windowsPath;
  if (p.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (HoldsControlCharacter(p)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // "\\?\C:\x" and "\\?\UNC\srv\share\x" name the same objects as "C:\x" and "\\srv\share\x".
  if (p.size() >= 4 && IsSep(p[0]) && IsSep(p[1]) && p[2] == u'?' && IsSep(p[3])) {
    p = p.substr(4);
    if (p.size() >= 4 && AsciiUpper(p[0]) == u'U' && AsciiUpper(p[1]) == u'N' && AsciiUpper(p[2]) == u'C' && IsSep(p[3]))
      p = std::u16string(u"\\\\").append(p.substr(4));
  } else if (p.size() >= 4 && IsSep(p[0]) && IsSep(p[1]) && p[2] == u'.' && IsSep(p[3])) {
    SetLastError(ERROR_PATH_NOT_FOUND);  // raw devices are not files of this layer
    return false;
  }

  // Taken once, so the whole resolution works from the same directory even if another thread
  // changes it.
  std::u16string cwd = CurrentDirectory();
  std::u16string root, rest;
  if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) {
    // UNC: the root is \\server\share\.
    size_t server = 2;
    size_t s1 = server;
    while (s1 < p.size() && !IsSep(p[s1])) ++s1;
    size_t s2 = s1 + 1;
    while (s2 < p.size() && !IsSep(p[s2])) ++s2;
    // Refuses an empty server, a missing share and an empty share. For "\\srv\share\x", s1 is 5
    // and s2 is 11, which gives root "\\srv\share\" and rest "\x".
    if (s1 == server || s1 >= p.size() || s2 == s1 + 1) {
      SetLastError(ERROR_BAD_NETPATH);
      return false;
    }
    root = u"\\\\" + p.substr(server, s1 - server) + u"\\" + p.substr(s1 + 1, s2 - s1 - 1) + u"\\";
    rest = s2 < p.size() ? p.substr(s2) : u"";
  } else if (p.size() >= 2 && p[1] == u':') {
    root = {AsciiUpper(p[0]), u':', u'\\'};
    // No directory is remembered for each drive: "D:x" while the current directory is on C: starts
    // at the root of D:.
    rest = p.substr(2);
    // "C:x" is relative to the current directory when that lies on C:.
    if (!rest.empty() && !IsSep(rest[0]) && cwd.size() >= 3 && AsciiUpper(cwd[0]) == root[0])
      rest = cwd.substr(2) + u"\\" + rest;
  } else if (IsSep(p[0])) {
    size_t rootLen = 3;
    // On a share the root runs through the fourth backslash: "\\srv\share\docs" gives a length of
    // 12. On a lettered drive it is the three characters of "C:\".
    if (cwd.size() >= 2 && cwd[0] == u'\\') {
      int seps = 0;
      for (rootLen = 0; rootLen < cwd.size() && seps < 4; ++rootLen)
        if (cwd[rootLen] == u'\\') ++seps;
    }
    root = cwd.substr(0, rootLen);
    // A current directory stored as "\\srv\share" lacks the last backslash, which the root names
    // in the drive list have.
    if (root.back() != u'\\') root += u'\\';
    rest = p;
  } else {
    size_t rootLen = 3;
    if (cwd.size() >= 2 && cwd[0] == u'\\') {
      int seps = 0;
      for (rootLen = 0; rootLen < cwd.size() && seps < 4; ++rootLen)
        if (cwd[rootLen] == u'\\') ++seps;
    }
    root = cwd.substr(0, rootLen);
    if (root.back() != u'\\') root += u'\\';
    // The current directory's own parts go in front, so ".." in p can climb through them: "..\b"
    // in "C:\docs\a" gives "C:\docs\b".
    rest = cwd.substr(std::min(rootLen, cwd.size())) + u"\\" + p;
  }

  const Drive* drive = nullptr;
  std::vector<Drive> drives = AllDrives();
  // The loop does not stop at a match, so the later of two entries with one root name is used:
  // "C=/a;C=/b" puts C: on "/b".
  for (const Drive& d : drives)
    if (SameNoCase(d.rootName, root)) drive = &d;
  if (drive == nullptr) {
    SetLastError(root[0] == u'\\' ? ERROR_BAD_NETPATH : ERROR_PATH_NOT_FOUND);
    return false;
  }
  // allowNotReady lets a caller resolve the path and get the drive's record even so.
  if (drive->notReady && !allowNotReady) {
    SetLastError(ERROR_NOT_READY);
    return false;
  }

  std::vector<std::u16string> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSep(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !IsSep(rest[i])) ++i;
    if (i == start) break;
    std::u16string part = rest.substr(start, i - start);
    if (part == u".") continue;
    // Tested before the trimming below, which would reduce ".." to nothing. At the root it has no
    // effect: "C:\..\x" is "C:\x".
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // Win32 drops trailing dots and spaces of each part.
    while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.pop_back();
    if (part.empty()) continue;
    if (!ValidName(part)) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    parts.push_back(part);
  }

  // The result is written only after every check has passed, so a failed call leaves out
  // unchanged. The drive is copied because the list ends with this call.
  out->drive = *drive;
  out->full = drive->rootName;
  out->host = drive->hostRoot;
  // With D on "/srv/data", "d:/a/./b." gives full "D:\a\b" and host "/srv/data/a/b". The parts
  // keep the caller's case, and nothing here looks at whether the file exists.
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out->full += u'\\';
    out->full += parts[k];
    if (out->host.back() != '/') out->host += '/';
    out->host += WideToUtf8(parts[k]);
  }
  out->isRoot = parts.empty();
  return true;
}

}  // namespace win32
