// registry.cpp --- file-backed registry hives shared between processes
//
// Notes: each call reads its hive afresh and writes it back (to a temporary
// file renamed over the old one) when it changed something, holding an
// exclusive lock for the whole cycle; the store is small, so simplicity wins
// over caching. A damaged hive line is skipped rather than trusted.
#include "platform/win32/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/input_file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"

namespace win32 {
namespace {

// Keeps a Windows registry in one text file per hive, and has every call work on a freshly loaded
// copy. A call first turns its key handle into a hive number and path with Resolve, then takes
// HiveLock, parses the file with Load, works on the map and, if it changed something, writes it
// back with Save before the lock goes. Handles hold just a path, so a key can vanish behind one;
// calls that then miss it answer ERROR_KEY_DELETED. The A functions convert names and string data
// and pass the work to their W counterparts, which take the lock themselves.
struct Value {
  // The name as first set; FindValue compares it without regard to case. The empty name is the
  // key's default value, which a null name also selects.
  std::u16string name;
  DWORD type;
  // Raw bytes as the W functions take and return them; text is UTF-16 here, and a terminating zero
  // is present only if the caller counted it in the size.
  std::string data;
};

struct Key {
  std::u16string path;  // as created, parts separated by "\"
  // In the order they were first set. Save and Load keep that order, and RegEnumValueW uses the
  // position here as its index.
  std::vector<Value> values;
  bool isVolatile = false;  // gone at the next start of Windows
};

// Keys by upper-cased path; the root ("") always exists.
using Hive = std::map<std::u16string, Key>;

// What an opened HKEY points to. It owns no file or lock and does not keep its key alive; the path
// is looked up again at each use.
struct KeyHandle {
  int hive;
  std::u16string path;
};

// Guards the set of open handles and the KeyHandle objects in it. It covers only this process; the
// hive files have HiveLock.
std::mutex handleLock;
std::set<KeyHandle*>& Handles() {
  // Allocated once and not destroyed, so handles can still be resolved or closed while other
  // static objects are being torn down at exit.
  static auto* handles = new std::set<KeyHandle*>;
  return *handles;
}

// Indexed by hive number, which is the predefined key's value minus 0x80000000: HKEY_LOCAL_MACHINE
// is 0x80000002, so 2, "HKLM". The order must follow those constants, and DropVolatileKeys counts
// on four entries.
const char* const hiveNames[] = {"HKCR", "HKCU", "HKLM", "HKU"};

// Makes the form used for map keys and comparisons. The conversion is in place and keeps the
// length, so offsets in an upper-cased path also fit the path as created; Children relies on that.
std::u16string Upper(std::u16string s) {
  CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// Names and data go into the file as hex because Load splits it at line breaks and blanks, which
// both may contain. Byte 0x4B becomes "4b".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Reverses Hex: "4b" gives 4 * 16 + 11 = 75. An odd length or a character outside 0-9 and a-f
// answers false, and out may then hold the part decoded so far, so callers must drop it.
// Upper-case digits are refused, as Hex does not write them.
bool Unhex(const std::string& text, std::string* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int hi = nib(text[i]), lo = nib(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

std::string HivePath(int hive) { return HomeFolder() + "/" + hiveNames[hive] + ".reg"; }

// Parses lines of two kinds: "K path [volatile]" starts a key and "V name type data" adds a value
// to the key last started. For example "V 41 4 01000000" is value "A" of type 4 with four bytes.
// "-" stands for an empty field, since reading by blanks could not see one.
Hive Load(int hive) {
  Hive h;
  // Puts the root in before any line is read, so a hive without stored keys still opens,
  // enumerates and takes values at its predefined handle.
  h[u""] = Key{u"", {}};
  InputFile in(HivePath(hive));
  Key* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string tag, a, c;
    fields >> tag >> a;
    std::string raw;
    if (tag == "K" && Unhex(a == "-" ? "" : a, &raw)) {
      std::u16string path = Utf8ToWide(raw);
      Key& k = h[Upper(path)];
      k.path = path;
      std::string flag;
      k.isVolatile = (fields >> flag) && flag == "volatile";
      current = &k;
    } else if (tag == "V" && current != nullptr) {
      // A value line ahead of the first key line has no owner and is ignored.
      DWORD type = 0;
      if (!(fields >> type >> c) || !Unhex(a == "-" ? "" : a, &raw)) continue;
      std::string data;
      if (!Unhex(c == "-" ? "" : c, &data)) continue;
      current->values.push_back({Utf8ToWide(raw), type, data});
    }
  }
  return h;
}

// Writes the whole hive to a temporary file and renames it over the old one, so the hive path
// names either the old or the new contents in full. Call it with the hive's lock held since the
// matching Load; otherwise a change made by another process in between would be overwritten.
bool Save(int hive, const Hive& h) {
  std::string path = HivePath(hive);
  std::string temp = path + ".new." + std::to_string(getpid());
  std::string text;
  for (const auto& [upper, k] : h) {
    std::string p = Hex(WideToUtf8(k.path));
    text += "K " + (p.empty() ? std::string("-") : p) + (k.isVolatile ? " volatile" : "") + "\n";
    for (const Value& v : k.values) {
      std::string n = Hex(WideToUtf8(v.name)), d = Hex(v.data);
      text += "V " + (n.empty() ? std::string("-") : n) + " " + std::to_string(v.type) + " " +
              (d.empty() ? std::string("-") : d) + "\n";
    }
  }
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data is flushed to disk before the rename, so that a crash cannot leave the new name on a
  // file whose contents were not yet written. A short write counts as failure.
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even when the write has
  // failed.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// Holds the hive's lock file for one read-modify-write cycle.
class HiveLock {
 public:
  // The lock is on a file of its own because Save replaces the hive file: a lock on that would
  // stay with the old file while the next process locked the new one. Each HiveLock opens the file
  // anew, so flock also keeps threads of one process apart. For the same reason a second HiveLock
  // on the same hive within one thread would wait for itself, so no function may call a Reg
  // function while holding one.
  explicit HiveLock(int hive) {
    fd_ = open((HomeFolder() + "/" + hiveNames[hive] + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~HiveLock() {
    // Closing the descriptor drops the flock; there is no separate unlock.
    if (fd_ >= 0) close(fd_);
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

 private:
  int fd_;
};

// The hive and path of a key handle (predefined or opened).
bool Resolve(HKEY key, int* hive, std::u16string* path) {
  // Predefined keys are plain numbers, not pointers, and must be sorted out before the value is
  // treated as a KeyHandle.
  auto v = reinterpret_cast<uintptr_t>(key);
  if (v >= 0x80000000u && v <= 0x80000003u) {
    *hive = static_cast<int>(v - 0x80000000u);
    path->clear();
    return true;
  }
  std::lock_guard<std::mutex> hold(handleLock);
  auto* h = reinterpret_cast<KeyHandle*>(key);
  // The pointer is looked up in the set before it is followed, so a value that is no open handle
  // answers false without its memory being read. Hive and path are copied out under the lock, so a
  // RegCloseKey on another thread does not disturb the caller afterwards.
  if (Handles().count(h) == 0) return false;
  *hive = h->hive;
  *path = h->path;
  return true;
}

// Joins a subkey name onto a path, dropping empty parts.
std::u16string Join(const std::u16string& base, const char16_t* sub) {
  std::u16string out = base;
  std::u16string s = sub != nullptr ? sub : u"";
  size_t i = 0;
  while (i < s.size()) {
    size_t end = s.find(u'\\', i);
    if (end == std::u16string::npos) end = s.size();
    // Skips empty parts, so leading, trailing and doubled separators vanish: base "A" with
    // "\B\\C\" gives "A\B\C". A null or empty subkey leaves the base itself.
    if (end > i) {
      if (!out.empty()) out += u'\\';
      out += s.substr(i, end - i);
    }
    i = end + 1;
  }
  return out;
}

// Registers the handle in the set, without which Resolve would not accept it. The set owns the
// object until RegCloseKey deletes it.
HKEY NewHandle(int hive, const std::u16string& path) {
  auto* h = new KeyHandle{hive, path};
  std::lock_guard<std::mutex> hold(handleLock);
  Handles().insert(h);
  return reinterpret_cast<HKEY>(h);
}

// The result points into the key's vector and holds only until values are added or removed there.
Value* FindValue(Key& k, const char16_t* name) {
  std::u16string want = Upper(name != nullptr ? name : u"");
  for (Value& v : k.values)
    if (Upper(v.name) == want) return &v;
  return nullptr;
}

// Names of the direct subkeys, sorted without regard to case.
std::vector<std::u16string> Children(const Hive& h, const std::u16string& path) {
  std::u16string prefix = path.empty() ? u"" : Upper(path) + u"\\";
  std::vector<std::u16string> out;
  // Starts at the first path that could carry the prefix and stops at the first that does not,
  // since the map is sorted. For "A" the prefix is "A\": "A\B" is taken, "A\B\C" is passed over
  // because another separator follows, and "A2" does not match.
  for (auto it = h.lower_bound(prefix); it != h.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    // For the hive root the prefix is empty and the root's own entry matches it; this keeps it
    // from being listed as its own child.
    if (it->first.size() == prefix.size()) continue;
    if (it->first.find(u'\\', prefix.size()) != std::u16string::npos) continue;
    out.push_back(it->second.path.substr(path.empty() ? 0 : path.size() + 1));
  }
  return out;
}

// Removes the key with this upper-cased path and every key below it (the
// path is a copy: it may be the key of a node that goes).
void EraseSubtree(Hive& h, std::u16string upper) {
  std::u16string prefix = upper + u"\\";
  // Begins at the key itself rather than at its prefix. The digit 2 sorts before the backslash, so
  // "KEY", "KEY2", "KEY\SUB" is the map's order, and the scan has to step over "KEY2" to reach the
  // subkeys.
  for (auto it = h.lower_bound(upper); it != h.end();) {
    if (it->first == upper || it->first.compare(0, prefix.size(), prefix) == 0)
      it = h.erase(it);
    else if (it->first.compare(0, upper.size(), upper) == 0)
      ++it;  // a sibling whose name begins with this one's ("Key2" after "Key")
    else
      break;
  }
}

// Answers data by the registry's size rules. With a null out only the size is reported; with too
// little room nothing is copied, and size tells what is needed: 6 bytes into a buffer of 4 gives
// ERROR_MORE_DATA and *size = 6. Without a size pointer, data cannot be asked for.
LONG CopyData(const std::string& data, BYTE* out, LPDWORD size) {
  if (size == nullptr) return out == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  if (out != nullptr && *size < data.size()) {
    *size = static_cast<DWORD>(data.size());
    return ERROR_MORE_DATA;
  }
  if (out != nullptr) std::memcpy(out, data.data(), data.size());
  *size = static_cast<DWORD>(data.size());
  return ERROR_SUCCESS;
}

// Lengths go in with the terminator and come out without it: "Run" needs *length of at least 4 and
// answers 3. Unlike CopyData, it leaves *length as it was on ERROR_MORE_DATA.
LONG CopyName(const std::u16string& name, LPWSTR out, LPDWORD length) {
  if (out == nullptr || length == nullptr) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *length) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = 0;
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// String data between the UTF-16 form kept in the store and the ANSI form.
std::string WideDataToAnsi(const std::string& data) {
  // Whole UTF-16 units only: 5 bytes give 2 characters and the odd byte is dropped.
  std::u16string w(data.size() / 2, u'\0');
  std::memcpy(w.data(), data.data(), w.size() * 2);
  return WideToAnsi(w);
}

std::string AnsiDataToWide(const BYTE* data, DWORD size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // Asks for the length first, then converts. The byte count is passed explicitly, so zeros inside
  // the data are converted too, which REG_MULTI_SZ needs between its strings.
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string w(static_cast<size_t>(std::max(n, 0)), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
}

std::u16string Wide(LPCSTR text) { return text != nullptr ? AnsiToWide(text) : u""; }

}  // namespace
}  // namespace win32

using namespace win32;

// Opens only what exists. The new handle takes the path as stored, not as typed, so its case
// follows the key's creation.
LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, REGSAM, HKEY* result) {
  int hive;
  std::u16string base;
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  if (!Resolve(root, &hive, &base)) return ERROR_INVALID_HANDLE;
  std::u16string path = Join(base, subKey);
  HiveLock lock(hive);
  Hive h = Load(hive);
  auto it = h.find(Upper(path));
  if (it == h.end()) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(hive, it->second.path);
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result) {
  return RegOpenKeyExW(root, subKey ? Wide(subKey).c_str() : nullptr, options, access, result);
}

LONG RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM, SECURITY_ATTRIBUTES*,
                     HKEY* result, LPDWORD disposition) {
  int hive;
  std::u16string base;
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  if (!Resolve(root, &hive, &base)) return ERROR_INVALID_HANDLE;
  std::u16string path = Join(base, subKey);
  HiveLock lock(hive);
  Hive h = Load(hive);
  // An existing key is handed out without a Save, and its volatile mark stays whatever the options
  // say. An empty path always ends here because Load supplies the root.
  if (h.count(Upper(path)) != 0) {
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    *result = NewHandle(hive, h[Upper(path)].path);
    return ERROR_SUCCESS;
  }
  // Every missing level is made, keeping the case of existing ones.
  std::u16string sofar;
  size_t i = 0;
  // Walks the path level by level. With "SOFTWARE" stored, creating "Software\Foo" finds the first
  // level, sets sofar to "SOFTWARE" and then makes "SOFTWARE\Foo". The volatile option marks every
  // level made here, but not the ones already there.
  while (i <= path.size()) {
    size_t end = path.find(u'\\', i);
    if (end == std::u16string::npos) end = path.size();
    std::u16string next = sofar.empty() ? path.substr(i, end - i) : sofar + u"\\" + path.substr(i, end - i);
    auto it = h.find(Upper(next));
    if (it == h.end()) h[Upper(next)] = Key{next, {}, (options & REG_OPTION_VOLATILE) != 0 && !IsWin9x()};
    sofar = h[Upper(next)].path;
    i = end + 1;
  }
  // Handle and disposition are given out only after the hive is on disk, so a failed write leaves
  // the caller with neither.
  if (!Save(hive, h)) return ERROR_ACCESS_DENIED;
  if (disposition) *disposition = REG_CREATED_NEW_KEY;
  *result = NewHandle(hive, sofar);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, REGSAM access,
                     SECURITY_ATTRIBUTES* security, HKEY* result, LPDWORD disposition) {
  return RegCreateKeyExW(root, subKey ? Wide(subKey).c_str() : nullptr, reserved, nullptr, options, access,
                         security, result, disposition);
}

// Predefined keys are not in the set, so closing one succeeds and does nothing. A handle closed
// twice is no longer found and answers ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY key) {
  auto v = reinterpret_cast<uintptr_t>(key);
  if (v >= 0x80000000u && v <= 0x80000003u) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> hold(handleLock);
  auto* h = reinterpret_cast<KeyHandle*>(key);
  if (Handles().erase(h) == 0) return ERROR_INVALID_HANDLE;
  delete h;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, BYTE* data, LPDWORD size) {
  int hive;
  std::u16string path;
  if (!Resolve(key, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveLock lock(hive);
  Hive h = Load(hive);
  auto it = h.find(Upper(path));
  if (it == h.end()) return ERROR_KEY_DELETED;
  Value* v = FindValue(it->second, name);
  if (v == nullptr) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  return CopyData(v->data, data, size);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD size) {
  DWORD t = 0, n = 0;
  std::u16string wname = Wide(name);
  // Fetches the size first and the data after it, in two calls that lock separately. If another
  // process enlarges the value in between, the second call answers ERROR_MORE_DATA; if it shrinks,
  // n is smaller and raw is cut to it.
  LONG r = RegQueryValueExW(key, wname.c_str(), reserved, &t, nullptr, &n);
  if (r != ERROR_SUCCESS) return r;
  std::string raw(n, '\0');
  r = RegQueryValueExW(key, wname.c_str(), reserved, &t, reinterpret_cast<BYTE*>(raw.data()), &n);
  if (r != ERROR_SUCCESS) return r;
  raw.resize(n);
  if (type) *type = t;
  // The caller's size is measured against the converted bytes: in a single-byte code page a stored
  // "ab" with its terminator is 6 bytes, but 3 are reported.
  return CopyData(IsText(t) ? WideDataToAnsi(raw) : raw, data, size);
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  int hive;
  std::u16string path;
  if (!Resolve(key, &hive, &path)) return ERROR_INVALID_HANDLE;
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  HiveLock lock(hive);
  Hive h = Load(hive);
  auto it = h.find(Upper(path));
  if (it == h.end()) return ERROR_KEY_DELETED;
  std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
  // Replacing a value keeps its place in the order and the spelling of its name; only type and
  // data change.
  if (Value* v = FindValue(it->second, name)) {
    v->type = type;
    v->data = bytes;
  } else {
    it->second.values.push_back({name != nullptr ? name : u"", type, bytes});
  }
  return Save(hive, h) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  // Text is converted before storing, so a W reader finds UTF-16 whichever function wrote it.
  // Other types pass through byte for byte.
  std::string stored = IsText(type) && data != nullptr ? AnsiDataToWide(data, size)
                                                       : std::string(reinterpret_cast<const char*>(data), data ? size : 0);
  return RegSetValueExW(key, Wide(name).c_str(), reserved, type, reinterpret_cast<const BYTE*>(stored.data()),
                        static_cast<DWORD>(stored.size()));
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR keyClass,
                   LPDWORD classLength, FILETIME* lastWrite) {
  int hive;
  std::u16string path;
  if (!Resolve(key, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveLock lock(hive);
  Hive h = Load(hive);
  if (h.count(Upper(path)) == 0) return ERROR_KEY_DELETED;
  // The list is rebuilt at each call, so an index is good only while the subkeys stay the same:
  // after deleting number 0, the former number 1 answers at 0.
  std::vector<std::u16string> children = Children(h, path);
  if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
  if (keyClass != nullptr && classLength != nullptr && *classLength > 0) keyClass[0] = 0;
  if (classLength != nullptr) *classLength = 0;
  if (lastWrite != nullptr) *lastWrite = FILETIME{0, 0};
  return CopyName(children[index], name, nameLength);
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR,
                   LPDWORD classLength, FILETIME* lastWrite) {
  // Room for 255 characters and the terminator; a longer key name answers ERROR_MORE_DATA whatever
  // the caller's buffer holds.
  WCHAR wide[256];
  DWORD n = 256;
  LONG r = RegEnumKeyExW(key, index, wide, &n, reserved, nullptr, classLength, lastWrite);
  if (r != ERROR_SUCCESS) return r;
  std::string a = WideToAnsi(std::u16string(wide, n));
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (a.size() + 1 > *nameLength) return ERROR_MORE_DATA;
  std::memcpy(name, a.c_str(), a.size() + 1);
  *nameLength = static_cast<DWORD>(a.size());
  return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, BYTE* data,
                   LPDWORD dataSize) {
  int hive;
  std::u16string path;
  if (!Resolve(key, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveLock lock(hive);
  Hive h = Load(hive);
  auto it = h.find(Upper(path));
  if (it == h.end()) return ERROR_KEY_DELETED;
  if (index >= it->second.values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = it->second.values[index];
  // The name comes first: if it does not fit, type, data and size stay untouched.
  LONG r = CopyName(v.name, name, nameLength);
  if (r != ERROR_SUCCESS) return r;
  if (type) *type = v.type;
  return CopyData(v.data, data, dataSize);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                   BYTE* data, LPDWORD dataSize) {
  WCHAR wide[16384];
  DWORD n = 16384, t = 0, size = 0;
  LONG r = RegEnumValueW(key, index, wide, &n, reserved, &t, nullptr, &size);
  if (r != ERROR_SUCCESS) return r;
  std::string raw(size, '\0');
  // The first call left the name's length in n. Without the reset the second would find no room
  // for the terminator and answer ERROR_MORE_DATA.
  n = 16384;
  r = RegEnumValueW(key, index, wide, &n, reserved, &t, reinterpret_cast<BYTE*>(raw.data()), &size);
  if (r != ERROR_SUCCESS) return r;
  std::string a = WideToAnsi(std::u16string(wide, n));
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (a.size() + 1 > *nameLength) return ERROR_MORE_DATA;
  std::memcpy(name, a.c_str(), a.size() + 1);
  *nameLength = static_cast<DWORD>(a.size());
  if (type) *type = t;
  return CopyData(IsText(t) ? WideDataToAnsi(raw) : raw, data, dataSize);
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  int hive;
  std::u16string base;
  if (!Resolve(key, &hive, &base)) return ERROR_INVALID_HANDLE;
  std::u16string path = Join(base, subKey);
  // An empty path is the hive's root, which cannot be deleted. On an opened key an empty subkey
  // name leaves the path of the key itself, which is then the one to go.
  if (path.empty()) return ERROR_ACCESS_DENIED;
  HiveLock lock(hive);
  Hive h = Load(hive);
  auto it = h.find(Upper(path));
  if (it == h.end()) return ERROR_FILE_NOT_FOUND;
  if (!Children(h, it->second.path).empty()) {
    if (!IsWin9x()) return ERROR_ACCESS_DENIED;
    EraseSubtree(h, it->first);
  } else {
    h.erase(it);
  }
  return Save(hive, h) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) { return RegDeleteKeyW(key, Wide(subKey).c_str()); }

LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptor, FILETIME* lastWrite) {
  int hive;
  std::u16string path;
  if (!Resolve(key, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveLock lock(hive);
  Hive h = Load(hive);
  auto it = h.find(Upper(path));
  if (it == h.end()) return ERROR_KEY_DELETED;
  // Must run before the loop below, which sets *classLength to 0 and would make this test fail.
  if (keyClass != nullptr && classLength != nullptr && *classLength > 0) keyClass[0] = 0;
  for (LPDWORD zero : {classLength, maxSubKeyLength, maxClassLength, maxValueNameLength, maxValueLength,
                       securityDescriptor})
    if (zero != nullptr) *zero = 0;
  if (lastWrite != nullptr) *lastWrite = FILETIME{0, 0};
  if (subKeys != nullptr) *subKeys = static_cast<DWORD>(Children(h, it->second.path).size());
  if (values != nullptr) *values = static_cast<DWORD>(it->second.values.size());
  return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptor, FILETIME* lastWrite) {
  // Clears the ANSI class buffer here, as it cannot be passed on as a wide one, and does so while
  // *classLength still holds the buffer's size.
  if (keyClass != nullptr && classLength != nullptr && *classLength > 0) keyClass[0] = 0;
  return RegQueryInfoKeyW(key, nullptr, classLength, reserved, subKeys, maxSubKeyLength, maxClassLength, values,
                          maxValueNameLength, maxValueLength, securityDescriptor, lastWrite);
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  int hive;
  std::u16string path;
  if (!Resolve(key, &hive, &path)) return ERROR_INVALID_HANDLE;
  HiveLock lock(hive);
  Hive h = Load(hive);
  auto it = h.find(Upper(path));
  if (it == h.end()) return ERROR_KEY_DELETED;
  Value* v = FindValue(it->second, name);
  if (v == nullptr) return ERROR_FILE_NOT_FOUND;
  // FindValue answers a pointer into the vector; its distance from the start is the index to
  // erase.
  it->second.values.erase(it->second.values.begin() + (v - it->second.values.data()));
  return Save(hive, h) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) { return RegDeleteValueW(key, Wide(name).c_str()); }

namespace win32 {

void DropVolatileKeys() {
  for (int hive = 0; hive < 4; ++hive) {
    HiveLock lock(hive);
    Hive h = Load(hive);
    // Paths are gathered first because erasing during the walk could remove the node the loop
    // stands on. A volatile key below another may be gone when its turn comes; EraseSubtree then
    // finds nothing to remove.
    std::vector<std::u16string> gone;
    for (const auto& [upper, k] : h)
      if (k.isVolatile) gone.push_back(upper);
    if (gone.empty()) continue;
    for (const std::u16string& upper : gone) EraseSubtree(h, upper);
    Save(hive, h);
  }
}

}  // namespace win32
