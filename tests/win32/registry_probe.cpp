// Writes or reads one HKCU string value, for the registry's cross-process test:
//   registry_probe set <key> <name> <text> | get <key> <name>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/win32.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  HKEY key;
  if (std::strcmp(argv[1], "set") == 0 && argc == 5) {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, argv[2], 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr)) return 1;
    LONG r = RegSetValueExA(key, argv[3], 0, REG_SZ, reinterpret_cast<const BYTE*>(argv[4]),
                            static_cast<DWORD>(std::strlen(argv[4]) + 1));
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? 0 : 1;
  }
  if (std::strcmp(argv[1], "get") == 0) {
    if (RegOpenKeyExA(HKEY_CURRENT_USER, argv[2], 0, KEY_READ, &key)) return 1;
    char buf[512];
    DWORD size = sizeof buf, type = 0;
    LONG r = RegQueryValueExA(key, argv[3], nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ) return 1;
    std::printf("%s", buf);
    return 0;
  }
  return 2;
}
