// Settings of the fryzo stand-in (fryzo_control.h).
#include "platform/fryzo/state.h"

namespace fryzo {

void set_drive(const std::string& path, const DriveSettings& settings) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  lib.drive_settings[path] = settings;
  // A running library sees the new bad sectors, answers and model at once;
  // sizes and geometry take effect at the next start.
  for (Drive& d : lib.drives)
    if (d.path == path) {
      d.settings = settings;
      d.writable = d.writable && !settings.read_only;
    }
}

void set_volume(const std::string& drive_path, uint64_t start_sector, const VolumeSettings& settings) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  lib.volume_settings[{drive_path, start_sector}] = settings;
  for (Volume& v : lib.volumes)
    if (!v.deleted && v.first_sector == start_sector && lib.drives[v.drive].path == drive_path) v.settings = settings;
}

void set_library(const LibrarySettings& settings) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  lib.settings = settings;
}

void reset_settings() {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  lib.settings = {};
  lib.drive_settings.clear();
  lib.volume_settings.clear();
  lib.layouts.clear();
}

std::vector<uint8_t> last_layout(const std::string& drive_path) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  auto it = lib.layouts.find(drive_path);
  return it == lib.layouts.end() ? std::vector<uint8_t>{} : it->second;
}

}  // namespace fryzo
