// boot_config.cpp --- the boot manager's configuration text
//
// Notes: the short form is asked of GetShortPathNameW and only then put into
// the OEM code page: the ANSI call would read an OEM path in the ANSI page,
// and a name outside ASCII would then name another file or none.
#include "bootloader/boot_config.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "bootloader/install_errors.h"
#include "engine/disk/computer.h"
#include "engine/disk/holder.h"
#include "platform/win32/win32.h"

namespace {
std::atomic<unsigned long> nextName{1};

// Lettering schemes: the letters Windows shows, and the rescue environment's.
constexpr int kWindowsLetters = 3;
constexpr int kRescueLetters = 0;
}  // namespace

void start_boot_config(std::string& text) { text = "[BOOTMGR]\nAUTOMATIC ON\nQUIET ON\n[1]\n"; }

void append_counter_name(std::string& out) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%lu", nextName.fetch_add(1));
  out = buf;
}

void append_run_line(std::string& text, const std::string& reference, bool translate) {
  text += "RUN ";
  text += translate ? translate_boot_path(reference) : reference;
  text += "\n";
}

void append_writembr_line(std::string& text, const std::string& reference, bool translate) {
  text += "WRITEMBR ";
  text += translate ? translate_boot_path(reference) : reference;
  text += "\n";
}

void append_kernel_lines(std::string& text, const std::string& kernel, const std::string& ramdisk,
                         bool translate) {
  text += "VGA VESA\nMBRCRCS ON\nINITRD ";
  text += translate ? translate_boot_path(ramdisk) : ramdisk;
  text += " /S\nKERNEL ";
  text += translate ? translate_boot_path(kernel) : kernel;
  text += " quiet\n";
}

std::string translate_boot_path(const std::string& path) {
  std::string out = path;
  if (out.empty()) return out;
  uint8_t letter = static_cast<uint8_t>(out[0]);
  if (letter >= 'a' && letter <= 'z') letter = static_cast<uint8_t>(letter - 32);
  volcore::holder* h = volcore::findPartitionByLetter(volcore::getLocalComputer(), letter, kWindowsLetters);
  if (h == nullptr) return out;
  uint8_t rescue = h->letter(kRescueLetters);
  if (rescue >= 'A' && rescue <= 'Z') out[0] = static_cast<char>(rescue);
  return out;
}

std::string short_path(const std::u16string& path) {
  std::vector<WCHAR> wide(1000);
  DWORD n = GetShortPathNameW(path.c_str(), wide.data(), static_cast<DWORD>(wide.size()));
  if (n == 0 || n >= wide.size()) throw open_file_exception(2, path);
  int bytes = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0)
    WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
  return out;
}
