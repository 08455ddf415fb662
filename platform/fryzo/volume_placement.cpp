// volume_placement.cpp --- where a volume of a listed disk image lies, for the raw volumes of image drives
//
// Notes: the Windows stand-in serves "\\.\X:" of an image drive and asks this
// for the disk's geometry and the volume's extents, so both come from the
// same settings the library reports (heads and sectors a track, spanned
// volumes) and from the partition table the library scanned.
#include <sys/stat.h>

#include "platform/fryzo/state.h"
#include "platform/win32/raw_volumes.h"

namespace fryzo {

bool place_volume(const std::string& image, uint64_t first_sector, win32::VolumePlacement* out) {
  struct stat st;
  if (::stat(image.c_str(), &st) != 0) return false;
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  if (!lib.running) return false;
  auto disk_number = [&](const std::string& path) {
    for (size_t i = 0; i < lib.drives.size(); ++i)
      if (lib.drives[i].path == path) return static_cast<uint32_t>(i);
    return 0u;
  };
  for (const Volume& v : lib.volumes) {
    const Drive& d = lib.drives[v.drive];
    if (v.deleted || v.first_sector != first_sector || d.file_dev != st.st_dev || d.file_ino != st.st_ino ||
        d.file_offset != 0)
      continue;
    *out = {};
    out->heads = d.settings.heads.value_or(255);
    out->sectorsPerTrack = d.settings.sectors_per_track.value_or(63);
    out->bytesPerSector = d.sector_size;
    const uint64_t per_cylinder = uint64_t{out->heads} * out->sectorsPerTrack;
    out->cylinders = per_cylinder == 0 ? 0 : d.sector_count / per_cylinder;
    out->partitionNumber = static_cast<uint32_t>(v.partition_number);
    for (const FoundPartition& p : scan_partitions(d))
      if (p.first_sector == v.first_sector) out->partitionType = p.type;
    out->extents.push_back({static_cast<uint32_t>(v.drive), v.first_sector, v.sector_count});
    for (const Extent& e : v.settings.extra_extents)
      out->extents.push_back({disk_number(e.drive_path), e.first_sector, e.sector_count});
    return true;
  }
  return false;
}

}  // namespace fryzo
