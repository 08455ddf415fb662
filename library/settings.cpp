// settings.cpp --- reading and writing the settings store through the Win32 facade
#include "library/settings.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/win32_dir.h"
#include "host/win32_facade.h"
#include "library/fxwstring_fox.h"

namespace {

// Moves settings between the registry and the in-memory string dictionaries of the FOX base class,
// and adds small helpers for text in host files. Loading goes from the most general key to the
// most specific, and a mark on each entry records whether it came from the user's own application
// key. Saving is skipped while nothing is modified; otherwise it clears the old sections and
// writes the marked entries back as zero-terminated UTF-16. Load before saving, since saving
// deletes stored sections that are not in memory.
constexpr DWORD kNameLength = 200;   // value and section names, code units
constexpr DWORD kValueBytes = 2000;  // string data, bytes

// Closes a key when it goes.
struct key_holder {
  HKEY key = nullptr;
  ~key_holder() {
    if (key != nullptr) RegCloseKey(key);
  }
};

}  // namespace

FXKRegistry::FXKRegistry(const FXWString& applicationKey, const FXWString& vendorKey)
    : FX::FXRegistry(toFXString(applicationKey), toFXString(vendorKey)) {}

bool FXKRegistry::readKey(HKEY root, const FXWString& path, bool mark) {
  FXWin32* facade = theWin32Facade();
  key_holder key;
  if (facade->RegOpenKeyEx(root, path.text(), 0, KEY_READ, &key.key) != ERROR_SUCCESS) return false;
  char16_t section[kNameLength + 1];
  for (DWORD i = 0;; ++i) {
    DWORD n = kNameLength + 1;
    if (facade->RegEnumKeyEx(key.key, i, section, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    key_holder sub;
    if (facade->RegOpenKeyEx(key.key, section, 0, KEY_READ, &sub.key) != ERROR_SUCCESS) continue;
    std::string group = FXWString(section, static_cast<int32_t>(n)).toUtf8();
    for (DWORD j = 0;; ++j) {
      char16_t name[kNameLength + 1];
      char16_t value[kValueBytes / 2 + 1];
      // The lengths are in-out arguments, so each round must reset them to full capacity; the
      // previous call left its own sizes there. Names count code units including the terminator,
      // data counts bytes: 2000 bytes fill 1000 of the 1001 units.
      DWORD nameLength = kNameLength + 1, size = kValueBytes, type = 0;
      LONG r = facade->RegEnumValue(sub.key, j, name, &nameLength, nullptr, &type,
                                    reinterpret_cast<BYTE*>(value), &size);
      if (r == ERROR_NO_MORE_ITEMS) break;
      if (r != ERROR_SUCCESS || type != REG_SZ) continue;  // too long or not text: skipped
      // Registry text may be stored with or without its terminator, so trailing zeros are dropped:
      // "ab" with one is 6 bytes, 3 units, and ends as length 2.
      int32_t length = static_cast<int32_t>(size / 2);
      while (length > 0 && value[length - 1] == 0) --length;
      FX::FXStringDict* dict = find(group.c_str());
      // A section enters the dictionary with its first text value, so a section without one leaves
      // no trace.
      if (dict == nullptr) dict = insert(group.c_str());
      if (dict == nullptr) continue;
      std::string entry = FXWString(name, static_cast<int32_t>(nameLength)).toUtf8();
      dict->replace(entry.c_str(), FXWString(value, length).toUtf8().c_str(), mark);
    }
  }
  return true;
}

bool FXKRegistry::readAll() {
  FXWString vendor = fromFXString(vendorkey), application = fromFXString(applicationkey);
  bool any = false;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    bool user = root == HKEY_CURRENT_USER;
    // The |= operator does not short-circuit, so the later keys are read even after an earlier one
    // succeeded.
    any |= readKey(root, FXWString(u"Software\\Desktop"), false);
    if (!vendor.isEmpty()) {
      FXWString base = FXWString(u"Software\\") + vendor + FXWString(u"\\");
      any |= readKey(root, base + vendor, false);
      any |= readKey(root, base + application, user);
    } else {
      any |= readKey(root, FXWString(u"Software\\") + application, user);
    }
  }
  // What was just loaded matches the store, so writeAll has nothing to do until an entry changes.
  setModified(false);
  return any;
}

bool FXKRegistry::writeApplicationKey() {
  FXWin32* facade = theWin32Facade();
  FXWString vendor = fromFXString(vendorkey), application = fromFXString(applicationkey);
  key_holder software, vendorKey, app;
  if (facade->RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", 0, KEY_WRITE, &software.key) != ERROR_SUCCESS &&
      facade->RegCreateKeyEx(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &software.key, nullptr) != ERROR_SUCCESS)
    return false;
  // Borrowed from the holder that owns it, so it must not be closed separately.
  HKEY parent = software.key;
  if (!vendor.isEmpty()) {
    if (facade->RegCreateKeyEx(software.key, vendor.text(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &vendorKey.key, nullptr) != ERROR_SUCCESS)
      return false;
    parent = vendorKey.key;
  }
  if (facade->RegCreateKeyEx(parent, application.text(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &app.key,
                             nullptr) != ERROR_SUCCESS)
    return false;
  // The old sections go first, so that deleted entries do not come back.
  std::vector<std::u16string> old;
  char16_t name[kNameLength + 1];
  // Names are gathered before deletion because removing a subkey shifts the indexes that the
  // enumeration relies on.
  for (DWORD i = 0;; ++i) {
    DWORD n = kNameLength + 1;
    if (facade->RegEnumKeyEx(app.key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    old.emplace_back(name, n);
  }
  for (const std::u16string& s : old) facade->RegDeleteKey(app.key, s.c_str());
  bool ok = true;
  for (FXint s = first(); s < size(); s = next(s)) {
    FX::FXStringDict* dict = data(s);
    if (dict == nullptr) continue;
    // The key is created at the first marked entry, so a section holding just defaults is not
    // written.
    key_holder section;
    for (FXint e = dict->first(); e < dict->size(); e = dict->next(e)) {
      if (!dict->mark(e)) continue;
      if (section.key == nullptr) {
        FXWString group = FXWString::fromUtf8(key(s));
        if (facade->RegCreateKeyEx(app.key, group.text(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &section.key,
                                   nullptr) != ERROR_SUCCESS) {
          // Without a key no entry of this section can be stored; the other sections are still
          // tried, and the result reports the failure.
          ok = false;
          break;
        }
      }
      FXWString entry = FXWString::fromUtf8(dict->key(e));
      FXWString value = FXWString::fromUtf8(dict->data(e));
      // REG_SZ data includes its terminator: three code units give (3 + 1) * 2 = 8 bytes.
      DWORD bytes = static_cast<DWORD>((value.length() + 1) * 2);
      if (facade->RegSetValueEx(section.key, entry.text(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text()),
                                bytes) != ERROR_SUCCESS)
        ok = false;
    }
  }
  return ok;
}

bool FXKRegistry::writeAll() {
  if (!isModified()) return true;
  // On failure the modified flag stays set, so a later call tries again.
  if (!writeApplicationKey()) return false;
  setModified(false);
  return true;
}

i_file* FXKRegistry::openRead(const FXWString& name) { return get_current_dir()->open_read(name.text()); }

o_file* FXKRegistry::openWrite(const FXWString& name) {
  return static_cast<ro_dir*>(get_current_dir())->create_write(name.text());
}

// Reads byte by byte so that nothing after the line feed is consumed. A line longer than the
// buffer is split, its rest coming with the next call. An empty line returns true with empty text,
// while false means that no byte was read.
bool FXKRegistry::readLine(char* buffer, size_t size, i_file* file) {
  size_t stored = 0;
  bool any = false;
  while (stored + 1 < size) {
    char c;
    uint32_t done = 0;
    file->read(&c, 1, &done);
    if (done == 0) {
      if (file->status == status_ok) file->status = status_end;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (c != '\r') buffer[stored++] = c;
  }
  if (size > 0) buffer[stored] = 0;
  return any;
}

void FXKRegistry::close(file_object* file, bool) { delete file; }

void FXKRegistry::writeText(const char* text, o_file* file) {
  uint32_t length = static_cast<uint32_t>(std::strlen(text)), done = 0;
  file->write(text, length, &done);
  if (done < length && file->status == status_ok) file->status = status_disk_full;
}

void FXKRegistry::writeNewline(o_file* file) { writeText("\r\n", file); }

// The destination must already be terminated and have room for n more bytes plus a zero. Appending
// "cdef" to "ab" with n = 2 gives "abcd".
char* append_bounded(char* destination, const char* source, size_t n) {
  char* end = destination + std::strlen(destination);
  size_t i = 0;
  for (; i < n && source[i] != 0; ++i) end[i] = source[i];
  end[i] = 0;
  return destination;
}
