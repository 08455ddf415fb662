// rescue_boot.h --- preparing a one-time start of the rescue environment from the boot disk
//
// Places the boot manager, its configuration and the rescue files where the
// BIOS reaches them, and rewrites the first disk's master boot record so that
// the next start runs the boot manager once (it puts the old record back).
// NT family: one loader map file; Windows 9x: real files and a copied boot
// sector. One installation runs at a time.
#pragma once

#include <cstdint>
#include <list>
#include <string>

struct rescue_boot_installer {
  // Folder of the rescue files (kernel, RAM disk, "mouse.com", "kestrow.sys",
  // extra files); empty: the program's folder. Ends with "\" once installing.
  std::u16string work_directory;
  // Programs the boot manager runs before the kernel, relative to the work directory.
  std::list<std::u16string> extra_files;
  std::u16string kernel_name;
  std::u16string ramdisk_name;
  uint8_t mouse = 0;  // non-zero: run "mouse.com" first
  // Chosen by the installation: where it writes; ends with "\", empty when none.
  std::u16string loader_directory;
};

void init_rescue_boot_installer(rescue_boot_installer& record);

// 0 when the boot disk is prepared; 3 when no place was found; otherwise the
// variant's Win32 error code. Restart Windows only on 0.
uint32_t install_rescue_boot(rescue_boot_installer& record);
