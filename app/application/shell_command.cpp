// shell_command.cpp --- the one-shot shell command and the installation state
#include "app/application/shell_command.h"

#include <cstring>
#include <string>

#include "host/restart.h"
#include "library/fxwstring.h"
#include "library/message_catalog.h"

namespace {

// Takes a start command left in the registry, and separately tells whether an installation or
// removal still waits for a restart. openShellCommand checks the name before building the key path
// from it; readShellCommand then copies the values out and deletes the key. The caller still has
// to close the handle.
constexpr char kShellCommandKey[] = "Software\\Korvane\\Stavemark\\ShellCommand\\";
constexpr size_t kNameLimit = 255;
constexpr uint32_t kProductNameMessage = 1033;

}  // namespace

bool shellCommandNameValid(const char* name) {
  if (name == nullptr || name[0] == 0) return false;
  // Counting stops at 256, enough to tell a name that is too long without reading on to its end.
  const size_t length = strnlen(name, kNameLimit + 1);
  if (length > kNameLimit) return false;
  if (std::strchr(name, '\\') != nullptr) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

std::unique_ptr<char[]> shellCommandKeyPath(const char* name) {
  const size_t head = sizeof kShellCommandKey - 1;
  // A null or empty name gives the parent key's own path, so the name must be checked before this
  // is used to open a key.
  const size_t tail = name != nullptr ? std::strlen(name) : 0;
  auto path = std::make_unique<char[]>(head + tail + 1);
  std::memcpy(path.get(), kShellCommandKey, head);
  if (tail != 0) std::memcpy(path.get() + head, name, tail);
  path[head + tail] = 0;
  return path;
}

void openShellCommand(HKEY* key, bool* opened, const char* name) {
  *key = nullptr;
  *opened = false;
  if (!shellCommandNameValid(name)) return;
  std::unique_ptr<char[]> path = shellCommandKeyPath(name);
  *opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.get(), 0, KEY_ALL_ACCESS, key) == ERROR_SUCCESS;
  // Callers close any key that is not null, so a failed open must leave null.
  if (!*opened) *key = nullptr;
}

bool readShellCommand(HKEY key, uint8_t* mode, std::unique_ptr<char[]>* path) {
  *mode = 0;
  path->reset();
  bool both = false;
  uint8_t code[4] = {0, 0, 0, 0};
  DWORD size = sizeof code;
  DWORD type = 0;
  // OpCode is stored low byte first, so a value of 3 gives mode 3. If only Parameters fails, the
  // mode stays set while the path is null and the result is false.
  if (RegQueryValueExA(key, "OpCode", nullptr, &type, code, &size) == ERROR_SUCCESS) {
    *mode = code[0];
    // One byte more than is taken, so that the text always ends inside the
    // buffer: a value without its terminator is cut nowhere, a longer one is
    // refused by the store (ERROR_MORE_DATA) and not used.
    auto text = std::make_unique<char[]>(kShellParametersLimit + 1);
    size = kShellParametersLimit;
    if (RegQueryValueExA(key, "Parameters", nullptr, &type, reinterpret_cast<BYTE*>(text.get()), &size) ==
            ERROR_SUCCESS &&
        size <= kShellParametersLimit) {
      // size includes the terminator if one was stored: four characters with it give size 5, and
      // this zero goes into the sixth byte.
      text[size] = 0;
      *path = std::move(text);
      both = true;
    }
  }
  // Runs after failed reads too, so a damaged command is not met again at the next start.
  deleteShellCommand(key);
  return both;
}

// An empty subkey name makes Windows delete the key behind the handle, which fails if that key has
// subkeys.
bool deleteShellCommand(HKEY key) { return RegDeleteKeyA(key, "") == ERROR_SUCCESS; }

bool isInstallComplete(bool installing) {
  return isInstallComplete(installing, FXWString(messageText(kProductNameMessage)));
}

bool isInstallComplete(bool installing, const FXWString& productName) {
  if (is_win9x()) return true;
  FXWString key(u"Software\\");
  key.append(productName);
  FXWString value;
  if (!read_registry_string(HKEY_LOCAL_MACHINE, key, FXWString(), value)) return true;
  // While installing, "1" gives false and "0" or any other text gives true; for a removal, "0"
  // gives false.
  return value != FXWString(installing ? u"1" : u"0");
}
