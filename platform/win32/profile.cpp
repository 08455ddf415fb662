// profile.cpp --- Windows flavours chosen by STAVEMARK_WINDOWS
#include "platform/win32/profile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "platform/win32/last_error.h"

namespace win32 {
namespace {

// Version words as the systems answer them: low byte major, next byte minor,
// high word the build on NT, bit 31 set on Windows 9x.
const Profile profiles[] = {
    {"win95", 0xC3B60004u, 950, 0, 0, true, false, false, false, false, "WINDOWS"},
    {"win98", 0xC0000A04u, 1998, 4, 72, true, false, false, true, false, "WINDOWS"},
    {"nt4", 0x05650004u, 1381, 4, 0, false, false, true, true, false, "WINNT"},
    {"w2k", 0x08930005u, 2195, 5, 0, true, true, true, true, true, "WINNT"},
    {"xp", 0x0A280105u, 2600, 6, 0, true, true, true, true, true, "WINDOWS"},
};

}  // namespace

const Profile& CurrentProfile() {
  const char* want = std::getenv("STAVEMARK_WINDOWS");
  if (want == nullptr || *want == 0) return profiles[4];
  if (std::strcmp(want, "9x") == 0) return profiles[1];
  if (std::strcmp(want, "nt") == 0) return profiles[4];
  for (const Profile& p : profiles)
    if (std::strcmp(want, p.name) == 0) return p;
  return profiles[4];
}

bool IsWin9x() { return (CurrentProfile().version & 0x80000000u) != 0; }

std::string HomeFolder() {
  std::string home;
  const char* env = std::getenv("STAVEMARK_HOME");
  if (env != nullptr && *env != 0) {
    home = env;
  } else {
    const char* user = std::getenv("HOME");
    home = std::string(user != nullptr ? user : "/tmp") + "/.config/stavemark";
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // Create each missing level; failures show up later when files are opened.
  for (size_t i = 1; i <= home.size(); ++i)
    if (i == home.size() || home[i] == '/') mkdir(home.substr(0, i).c_str(), 0700);
  return home;
}

}  // namespace win32

DWORD GetVersion() { return win32::CurrentProfile().version; }

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
    return win32::Fail(ERROR_INSUFFICIENT_BUFFER);
  const win32::Profile& p = win32::CurrentProfile();
  info->dwMajorVersion = p.version & 0xFF;
  info->dwMinorVersion = (p.version >> 8) & 0xFF;
  info->dwBuildNumber = p.build;
  info->dwPlatformId = win32::IsWin9x() ? VER_PLATFORM_WIN32_WINDOWS : VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}
