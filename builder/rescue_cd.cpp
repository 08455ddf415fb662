// rescue_cd.cpp --- the CD build: boot image, the CD's FAT image, the recorder folder, the burn
#include "builder/rescue_cd.h"

#include <memory>

#include "backup/cd/recorder_folder.h"
#include "builder/bootable_cd_writer.h"
#include "builder/boot_files.h"
#include "builder/fat_image_builder.h"
#include "builder/rescue_diskettes.h"

namespace {

// Longer device texts are cut to this length; "dev=1,0,0" takes 9.
constexpr size_t kDeviceBytes = 15;  // the recorder's device text, 8-bit

// Takes over `file`: one without a size is deleted and null comes back. A null argument passes
// through as null.
si_file* as_sized(i_file* file) {
  auto* sized = dynamic_cast<si_file*>(file);
  if (sized == nullptr) delete file;
  return sized;
}

}  // namespace

// Both files are owned from the first line, so they are deleted however the burn ends. The writer
// is declared after them and therefore destroyed before them.
bool BurnBootableCD(const FXWString& folder, const std::string& device, si_file* boot, si_file* fat) {
  std::unique_ptr<si_file> owned_boot(boot), owned_fat(fat);
  backupmedia::BootableCDWriter writer(folder, device);
  return writer.WriteImage(boot, fat);
}

// Opens every input before the burn starts, so that a missing file ends the build while the disc
// is still untouched. The table ends at the first entry with an empty source.
bool build_rescue_cd(const FXWString& device, rescue_ui& ui) {
  const file_image* table = boot_file_table();
  const file_image* boot_entry = nullptr;
  for (const file_image* e = table; !e->source.isEmpty(); ++e)
    if (e->flags & file_image::kCdBootImage) {
      boot_entry = e;
      break;
    }
  if (boot_entry == nullptr) {
    // With no flagged entry there is no source name to show, so a fixed one stands in the message.
    report_build_error(status_not_found, FXWString(), u"cdboot.sys", device, ui);
    return false;
  }
  uint8_t failure = status_ok;
  std::unique_ptr<si_file> boot(as_sized(boot_entry->open(&failure)));
  if (boot == nullptr) {
    // A status still at success means that the file opened but has no size, which is reported as
    // not supported.
    report_build_error(failure != status_ok ? failure : status_not_supported, FXWString(), boot_entry->source,
                       device, ui);
    return false;
  }
  auto image = std::make_unique<FATImageBuilder>(2);
  for (const file_image* e = table; !e->source.isEmpty(); ++e) {
    if (!(e->flags & file_image::kInCdImage)) continue;
    i_file* file = e->open(&failure);
    if (file == nullptr) {
      report_build_error(failure, FXWString(), e->source, device, ui);
      // Returning here also frees the boot image and the files already added, since `boot` and
      // `image` own them.
      return false;
    }
    // The builder owns the file from here on, even if it refuses it, so it must not be deleted in
    // this loop.
    image->AddFile(file, e->target_name().text());
  }
  FXWString folder;
  backupmedia::ReadRecorderFolder(folder);
  std::string device_bytes;
  for (int32_t i = 0; i < device.length() && device_bytes.size() < kDeviceBytes; ++i)
    device_bytes.push_back(static_cast<char>(device.charAt(i)));
  ui.open_status(rescue_message::kBurningCd);
  // release() hands over both files; BurnBootableCD deletes them, also on failure.
  bool ok = BurnBootableCD(folder, device_bytes, boot.release(), image.release());
  ui.close_status();
  if (!ok) ui.report(rescue_ui::box_kind::error, rescue_message::kBurnError, FXWString());
  return ok;
}
