// registry_operations.cpp --- string values and filter lists through the ANSI registry calls
#include "builder/uninstall/registry_operations.h"

#include <cstring>
#include <string>
#include <vector>

#include "builder/uninstall/ansi_text.h"

namespace {

// Writes and deletes single string values and takes one entry out of a multi-string value, through
// the ANSI registry calls. Wide arguments are converted before a key is opened, so text that does
// not fit leaves the registry unchanged. The multi-string edit works on a copy of the value in
// memory and writes it back in one call.
constexpr size_t kAnsiText = 1024;
constexpr REGSAM kEditAccess = 0x2001F;  // KEY_READ, KEY_SET_VALUE, KEY_CREATE_SUB_KEY

// The first text is bounded by its length and needs no terminator; the second must have one. Only
// A to Z are folded, by adding 32, so bytes above 127 have to match exactly.
bool same_ignoring_ascii_case(const char* a, size_t length, const char* b) {
  if (std::strlen(b) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool write_registry_string(HKEY root, const FXWString& key_path, const FXWString& value_name,
                           const FXWString& data, bool is_volatile, DWORD type) {
  std::string key_a, name_a, data_a;
  if (!to_ansi(key_path, kAnsiText, &key_a) || !to_ansi(value_name, kAnsiText, &name_a) ||
      !to_ansi(data, kAnsiText, &data_a))
    return false;
  HKEY key = nullptr;
  // The call takes the class name as a non-const pointer, hence a local array instead of a
  // literal.
  char no_class[] = "";
  if (RegCreateKeyExA(root, key_a.c_str(), 0, no_class, is_volatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The size counts the terminator: "1" is stored as 2 bytes.
  bool ok = RegSetValueExA(key, name_a.c_str(), 0, type, reinterpret_cast<const BYTE*>(data_a.c_str()),
                           static_cast<DWORD>(data_a.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

bool delete_registry_value(HKEY root, const FXWString& key_path, const FXWString& value_name) {
  std::string key_a, name_a;
  if (!to_ansi(key_path, kAnsiText, &key_a) || !to_ansi(value_name, kAnsiText, &name_a)) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, key_a.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS) return false;
  bool ok = RegDeleteValueA(key, name_a.c_str()) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

LONG remove_multi_sz_entry(HKEY root, const char* key_path, const char* value_name, const char* entry) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExA(root, key_path, 0, kEditAccess, &key);
  if (result == ERROR_SUCCESS) {
    DWORD type = 0, size = 0;
    // Asks for type and size only, so that a value of another type is left alone before a buffer
    // is made.
    result = RegQueryValueExA(key, value_name, nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS && type == REG_MULTI_SZ && size != 0) {
      std::vector<char> data;
      try {
        data.resize(size);
      } catch (const std::bad_alloc&) {
        RegCloseKey(key);
        return ERROR_NOT_ENOUGH_MEMORY;
      }
      DWORD got = size;
      result = RegQueryValueExA(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
      if (result == ERROR_SUCCESS) {
        // The value may have changed since its size was read. A shorter one lowers the bound of
        // the walk; a longer one makes the second query fail, and nothing is written.
        size = got < size ? got : size;
        size_t at = 0;
        while (at < size) {
          size_t length = strnlen(data.data() + at, size - at);
          if (length == 0) break;  // the list's end mark
          // The last string of a list without terminator ends at the size.
          size_t taken = at + length < size ? length + 1 : length;
          if (same_ignoring_ascii_case(data.data() + at, length, entry)) {
            // Closes the gap, then writes the shorter list. With "ab", "cd" and the end mark in 7
            // bytes, removing "ab" takes 3, moves the other 4 to the front and stores 4.
            std::memmove(data.data() + at, data.data() + at + taken, size - at - taken);
            result = RegSetValueExA(key, value_name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                    static_cast<DWORD>(size - taken));
            break;
          }
          at += taken;
        }
      }
    }
    RegCloseKey(key);
  }
  // An absent key or value means there is no entry to remove, which counts as success.
  return result == ERROR_FILE_NOT_FOUND ? static_cast<LONG>(ERROR_SUCCESS) : result;
}
