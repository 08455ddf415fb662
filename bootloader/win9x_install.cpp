// win9x_install.cpp --- the rescue start on Windows 95, 98 and Me
//
// Notes: the configuration is written before the master boot record changes:
// its last line tells the boot manager to put the saved record back, so a
// boot disk whose record points at our boot sector always has it. The
// partition's parameter block places the copied sector; a block that cannot
// (no sectors per cluster, no FAT, a data area outside the partition) is
// refused before anything is written to the drive.
#include "bootloader/win9x_install.h"

#include <cstdio>
#include <vector>

#include "bootloader/boot_config.h"
#include "bootloader/install_errors.h"
#include "bootloader/install_files.h"
#include "bootloader/loader_mbr.h"
#include "bootloader/win9x_boot_sector.h"
#include "engine/command/session.h"
#include "engine/disk/holder.h"
#include "host/restart.h"

namespace {

uint16_t UpperLetter(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<uint16_t>(c - 32) : c; }

// The partition whose Windows letter is the loader directory's, by the walk
// over the local computer's objects.
volcore::holder* LoaderPartition(const rescue_boot_installer& record) {
  engineCommand(6, 0);
  engineCommand(95, engineQuery(27));
  engineCommand(35, 0);
  for (;;) {
    engineCommand(22, 0);
    auto* h = reinterpret_cast<volcore::holder*>(engineQuery(35));
    if (h == nullptr) return nullptr;
    if (engineQuery(39) == UpperLetter(record.loader_directory[0])) return h;
  }
}

uint32_t Install(rescue_boot_installer& record) {
  const std::u16string& work = record.work_directory;
  const std::u16string& loader = record.loader_directory;
  const std::u16string root = drive_root(loader);
  const std::u16string folder = root + u"svkbt\\";

  // The partition and its parameter block first: nothing is written when
  // either is missing or unusable.
  volcore::holder* partition = LoaderPartition(record);
  if (partition == nullptr) return 3;
  volcore::stddisk* disk = partition->disk;
  const uint8_t bios_drive = disk->biosDrive;
  const uint32_t start = partition->startSector;
  std::vector<uint8_t> sector(disk->sectorSize);
  uint32_t done = 0;
  if (!disk->Transfer(volcore::kTransferRead, start, sector.data(), 1, done))
    throw read_less_exception(30, root);
  if (sector.size() != 512 || !boot_sector_usable(sector.data(), partition->sectorCount))
    throw file_not_bootsector_exception(13, root);
  make_loader_boot_sector(sector.data(), start);

  std::string text;
  start_boot_config(text);
  const bool same = same_directory(work, loader);
  auto place = [&](const std::u16string& name) {
    if (!same) copy_file_chunked(work + name, loader + name);
  };
  if (record.mouse) {
    place(u"mouse.com");
    append_run_line(text, short_path(loader + u"mouse.com"), true);
  }
  for (const std::u16string& extra : record.extra_files) {
    place(extra);
    append_run_line(text, short_path(loader + extra), true);
  }
  place(record.ramdisk_name);
  place(record.kernel_name);
  append_kernel_lines(text, short_path(loader + record.kernel_name), short_path(loader + record.ramdisk_name),
                      true);

  const uint32_t cluster = first_cluster(folder + u"bootsect.sys", sector.data(), 512, true);
  const uint64_t boot_sector = cluster_position(sector.data(), start, cluster);
  if (boot_sector >= uint64_t{start} + partition->sectorCount)
    throw file_not_bootsector_exception(13, folder + u"bootsect.sys");

  const std::u16string boot_manager = root + u"svkbt.sys";
  copy_file_chunked(work + u"kestrow.sys", boot_manager);
  move_file_at_reboot(FXWString(boot_manager.c_str()), FXWString(u""), 0, 1, 0);

  engineCommand(31, 1);
  auto* first_disk = reinterpret_cast<volcore::simpledisk*>(engineQuery(148));
  if (first_disk == nullptr) return 5;
  std::vector<uint8_t> mbr(first_disk->sectorSize);
  if (!first_disk->Transfer(volcore::kTransferRead, 0, mbr.data(), 1, done))
    throw read_less_exception(30, u"MBR");
  first_cluster(folder + u"mbr.sys", mbr.data(), 512, false);
  append_writembr_line(text, short_path(folder + u"mbr.sys"), true);
  write_text_file(folder + u"svkbt.cfg", text);

  write_loader_block(mbr.data(), static_cast<uint32_t>(boot_sector), bios_drive, false);
  if (!first_disk->Transfer(volcore::kTransferWrite, 0, mbr.data(), 1, done))
    throw write_less_exception(29, u"MBR");
  return 0;
}

}  // namespace

uint32_t install_9x_boot(rescue_boot_installer& record) {
  try {
    return Install(record);
  } catch (const common_exception& e) {
    e.print();
    return error_or_invalid_data(e.code());
  }
}
