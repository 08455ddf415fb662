// nt_install.cpp --- the rescue start on the NT family
//
// Notes: the boot disk's master boot record changes last. The map gets its
// final name and its deletion at the next start first, so a failed rename
// leaves the boot disk as it was instead of pointing into a deleted file.
#include "bootloader/nt_install.h"

#include <vector>

#include "bootloader/install_errors.h"
#include "bootloader/loader_map.h"
#include "bootloader/loader_mbr.h"
#include "bootloader/nt_map_contents.h"
#include "engine/base/device.h"
#include "engine/command/session.h"
#include "host/restart.h"
#include "platform/win32/win32.h"

namespace {

// The first sector of the Windows boot volume, as a temporary file in its
// root (the map's key "*nt*").
std::u16string CopyWindowsBootSector() {
  const std::u16string root = get_boot_dir();
  file_handle volume;
  volume.open(raw_volume_path(root[0]), GENERIC_READ);
  uint8_t sector[512];
  volume.read_exactly(sector, sizeof sector);
  const std::u16string name = root.substr(0, 3) + make_temp_name();
  file_handle copy;
  copy.open(name, GENERIC_WRITE);
  copy.write(sector, sizeof sector);
  return name;
}

uint32_t Install(rescue_boot_installer& record, std::u16string& tmp, file_handle& map) {
  tmp = record.loader_directory + make_temp_name();
  load_nt_functions();
  map.open(tmp, GENERIC_WRITE);
  map.close();
  map.open(tmp, GENERIC_READ | GENERIC_WRITE);
  prepare_loader_file(map);
  loader_map::volume v;
  v.drive_letter = drive_letter(map);
  v.block_size = cluster_size(map);
  const volume_layout_info layout = volume_layout(map);
  v.data_origin = layout.data_origin;
  v.cluster_of = cluster_of;
  v.drive_of = drive_letter;
  v.packed = is_compressed_or_encrypted;
  v.nt_boot_sector = CopyWindowsBootSector;
  loader_map& lm = the_loader_map();
  lm.start(&map, v);

  engineCommand(31, 1);
  auto* disk = reinterpret_cast<volcore::simpledisk*>(engineQuery(148));
  if (disk == nullptr) throw determine_mbr_exception();
  std::vector<uint8_t> mbr(disk->sectorSize);
  uint32_t done = 0;
  if (!disk->Transfer(volcore::kTransferRead, 0, mbr.data(), 1, done)) throw read_less_exception(30, u"MBR");
  std::string text;
  fill_loader_map(record, mbr.data(), text);
  const uint32_t boot_record = write_boot_record(
      {lm.header_sector(), lm.loader_list_sector(), layout.heads, layout.sectors_per_track});

  map.close();
  const std::u16string final_name = record.loader_directory + u"x.bin";
  file_handle::remove(final_name);
  file_handle::rename(tmp, final_name);
  move_file_at_reboot(FXWString(final_name.c_str()), FXWString(u""), 0, 1, 0);
  if (!write_loader_mbr(record, boot_record)) throw write_less_exception(29, u"MBR");
  return 0;
}

}  // namespace

uint32_t install_nt_boot(rescue_boot_installer& record) {
  std::u16string tmp;
  file_handle map;
  uint32_t result = 0;
  try {
    result = Install(record, tmp, map);
  } catch (const common_exception& e) {
    e.print();
    result = error_or_invalid_data(e.code());
  }
  map.close();
  if (!tmp.empty()) file_handle::remove(tmp);
  the_loader_map().release();
  return result;
}
