// setup_libraries.cpp --- UninstallDriver of the setup libraries: recorded, answer scripted
#include "platform/win32/setup_libraries.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/profile.h"
#include "platform/win32/restart.h"

namespace win32 {
namespace {

std::atomic<unsigned> calls{0};

// The scripted answer for call number `index` (from 0).
DWORD ScriptedAnswer(unsigned index) {
  const char* script = std::getenv("STAVEMARK_UNINSTALL_DRIVER");
  if (script == nullptr || *script == 0) return 0;
  std::string text = script;
  DWORD answer = 0;
  size_t start = 0;
  for (unsigned i = 0;; ++i) {
    size_t end = text.find(',', start);
    answer = static_cast<DWORD>(std::strtoul(text.substr(start, end - start).c_str(), nullptr, 10));
    if (i == index || end == std::string::npos) return answer;
    start = end + 1;
  }
}

DWORD Uninstall(const char* module, LPCSTR description, DWORD flags, LPCSTR infPath) {
  // No inf file has such a name; the library could not even open it.
  if (infPath != nullptr && HoldsControlCharacter(AnsiToWide(infPath))) return ERROR_INVALID_NAME;
  RecordCall(std::string("UninstallDriver ") + module + "|" + (description != nullptr ? description : "(none)") +
             "|" + std::to_string(flags & 0xFFFF) + "|" + (infPath != nullptr ? infPath : ""));
  return ScriptedAnswer(calls++);
}

DWORD UninstallDriver9x(LPCSTR description, DWORD flags, LPCSTR infPath) {
  return Uninstall("instlib9x.dll", description, flags, infPath);
}

DWORD UninstallDriverNt(LPCSTR description, DWORD flags, LPCSTR infPath) {
  return Uninstall("instlibnt.dll", description, flags, infPath);
}

FARPROC Proc(UNINSTALLDRIVERPROC f) { return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f)); }

}  // namespace

void RegisterSetupLibraries() {
  RegisterExport("instlib9x.dll", "UninstallDriver", Proc(&UninstallDriver9x), nullptr);
  RegisterExport("instlibnt.dll", "UninstallDriver", Proc(&UninstallDriverNt), nullptr);
  // The 16-bit companion is a module too, exporting nothing a 32-bit caller uses.
  RegisterExport("instlib16.dll", "", nullptr, nullptr);
}

}  // namespace win32
