// rescue_boot.cpp --- entry of the rescue start installation and the choice of the loader directory
//
// Notes: the map, the name counters and the boot directory are process-wide,
// so installations are serialised by one lock.
#include "bootloader/rescue_boot.h"

#include <memory>
#include <mutex>

#include "bootloader/install_files.h"
#include "bootloader/nt_install.h"
#include "bootloader/win9x_install.h"
#include "engine/command/session.h"
#include "host/restart.h"
#include "host/win32_dir.h"
#include "platform/win32/win32.h"

namespace {

std::mutex installing;

void AddFile(uint64_t& total, const std::u16string& path) {
  std::unique_ptr<i_file> f(get_current_dir()->open_read(path.c_str()));
  get_current_dir()->status = 0;
  if (auto* sized = dynamic_cast<sized_file*>(f.get())) total += sized->size();
}

// "X:\svkbt", made (a failure such as an existing folder does not matter)
// and given back at the next start when it is empty by then.
void MakeLoaderFolder(const std::u16string& root) {
  const std::u16string folder = root + u"svkbt";
  CreateDirectoryW(folder.c_str(), nullptr);
  move_file_at_reboot(FXWString(folder.c_str()), FXWString(u""), 0, 1, 1);
}

// Whether the disk engine command 42 made current for `path` is reachable by
// the BIOS and its drive has room for `total` bytes.
bool Fits(uint64_t total, const std::u16string& path) {
  engineCommand(42, reinterpret_cast<uintptr_t>(path.c_str()));
  if (engineQuery(137) == 0) return false;
  const uint64_t sector = engineQuery(207);
  return sector != 0 && total / sector < free_sectors(path[0]);
}

}  // namespace

void init_rescue_boot_installer(rescue_boot_installer& record) { record = rescue_boot_installer{}; }

uint64_t files_total_size(const rescue_boot_installer& record) {
  uint64_t total = 0;
  const std::u16string& work = record.work_directory;
  if (record.mouse) AddFile(total, work + u"mouse.com");
  for (const std::u16string& extra : record.extra_files) AddFile(total, work + extra);
  AddFile(total, work + record.kernel_name);
  AddFile(total, work + record.ramdisk_name);
  return total + 1000000;
}

uint64_t free_sectors(char16_t letter) {
  const char root[] = {static_cast<char>(letter), ':', '\\', 0};
  DWORD per_cluster = 0, bytes = 0, free = 0, total = 0;
  if (!GetDiskFreeSpaceA(root, &per_cluster, &bytes, &free, &total)) return 0;
  return uint64_t{per_cluster} * free;
}

std::u16string pick_fixed_drive(uint64_t total) {
  char drives[1000];
  DWORD n = GetLogicalDriveStringsA(sizeof drives, drives);
  for (DWORD at = 0; at + 4 <= n && at + 4 <= sizeof drives; at += 4) {
    const char root[] = {drives[at], ':', '\\', 0};
    if (GetDriveTypeA(root) != DRIVE_FIXED) continue;
    const std::u16string candidate = {static_cast<char16_t>(drives[at]), u':', u'\\'};
    if (Fits(total, candidate)) return candidate;
  }
  return u"";
}

void choose_loader_directory(rescue_boot_installer& record) {
  const uint64_t total = files_total_size(record);
  engineCommand(6, 0);
  if (!record.work_directory.empty() && Fits(total, record.work_directory)) {
    record.loader_directory = record.work_directory;
    return;
  }
  record.loader_directory = pick_fixed_drive(total);
  if (record.loader_directory.empty()) return;
  MakeLoaderFolder(record.loader_directory);
  record.loader_directory += u"svkbt\\";
}

uint32_t install_rescue_boot(rescue_boot_installer& record) {
  std::lock_guard<std::mutex> one_at_a_time(installing);
  if (record.work_directory.empty()) {
    std::u16string program = program_path();
    record.work_directory = program.substr(0, program.rfind(u'\\') + 1);
  }
  if (!record.work_directory.empty() && record.work_directory.back() != u'\\') record.work_directory += u'\\';
  choose_loader_directory(record);
  if (record.loader_directory.empty()) return 3;
  if (is_win9x()) {
    MakeLoaderFolder(drive_root(record.loader_directory));
    return install_9x_boot(record);
  }
  return install_nt_boot(record);
}
