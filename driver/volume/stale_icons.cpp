// stale_icons.cpp --- start-up clean-up of the drive icons set for mounted volumes
//
// Mounts do not survive a restart, so the icons the client set for them would
// stay on drives that are gone. The letters come from a value a client
// wrote: only 'A' to 'Z' are put into the key path, since a '\' or any other
// byte would name a different key.
#include "driver/volume/stale_icons.h"

#include <cstdint>

#include "driver/framework/dual_string.h"
#include "platform/ring0/ring0.h"

namespace svx {

namespace {
constexpr const char* kSettingsKey = "Software\\Korvane\\Stavemark\\DrvSettings";
constexpr const char* kValue = "MountedVolumes";
constexpr const char* kIconKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\%c\\DefaultIcon";
constexpr uint32_t kMaxLetters = 32;
}  // namespace

void ClearStaleDriveIcons() {
  uint32_t key = 0;
  if (vmm::RegOpenKey(vmm::HKEY_LOCAL_MACHINE, kSettingsKey, &key) != 0) return;
  uint8_t letters[kMaxLetters + 1] = {};
  uint32_t size = kMaxLetters;
  uint32_t type = 0;
  if (vmm::RegQueryValueEx(key, kValue, &type, letters, &size) != 0) {
    for (uint8_t& c : letters) c = 0;
  }
  vmm::RegDeleteValue(key, kValue);
  vmm::RegCloseKey(key);

  uint32_t n = 0;
  while (n < kMaxLetters && letters[n]) ++n;
  for (uint32_t i = n; i-- > 0;) {
    const char letter = static_cast<char>(letters[i]);
    if (letter < 'A' || letter > 'Z') continue;
    DualString path;
    if (path.Format(kIconKey, letter) == 0) continue;
    vmm::RegDeleteKey(vmm::HKEY_LOCAL_MACHINE, path.Narrow());
  }
}

}  // namespace svx
