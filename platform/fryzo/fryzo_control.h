// Settings of the fryzo stand-in for tests and for the Linux build: what each
// drive reports, volume state that Linux cannot tell for an image file, and the
// answers of the library's start and commit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fryzo {

// What a drive reports. Unset values are taken from the drive itself: sector
// size 512 for an image (the device's logical sector size for a block device),
// sector count from its size, 255 heads and 63 sectors a track.
struct DriveSettings {
  std::optional<uint32_t> sector_size;
  std::optional<uint64_t> sector_count;      // reported; transfers past the real end fail
  std::optional<uint32_t> heads;
  std::optional<uint32_t> sectors_per_track; // 0: the drive reports no geometry
  bool geometry_valid = true;                // infoFlags bit 0
  uint32_t bios_drive = 0;                   // 0x80...: BIOS-visible; 0: unknown
  bool bios_registers = true;                // with bios_drive: CX/DH valid (bit 1)
  bool bios_extended = true;                 // with bios_drive: extended parameters valid (bits 2, 3)
  std::optional<std::string> model;          // default: "Disk image <name>" or the device's model
  uint8_t address_kind = 0;
  uint32_t address1 = 0, address2 = 0, address3 = 0;
  std::set<uint64_t> bad_sectors;            // reads and writes touching one fail (SB_ERROR_CRC)
  bool read_only = false;                    // writes fail with SB_ERROR_ACCESS_DENIED
  // Asked before each write that passes the checks above, with its first
  // sector and count (called with the library's lock held: it must not call
  // the library). True: the write fails (SB_ERROR_CRC) and nothing is written.
  std::function<bool(uint64_t start, uint64_t count)> fail_write;
  // Asked after the real flush of the drive at each commit (sbInvalidateDrive,
  // with the library's lock held: it must not call the library). Non-zero:
  // an errno the flush then fails with, and so the commit (SB_ERROR_NOT_READY).
  std::function<int()> fail_flush;
  // Answer of sbInvalidateDrive (0 or 3010); unset: 0 for an image, for a block
  // device 3010 when the kernel cannot re-read the table.
  std::optional<uint32_t> invalidate_result;
};

// One process holding files open on a volume.
struct OpenFiles {
  uint32_t process_id = 0;
  std::vector<std::u16string> names;
};

// A further piece of a volume that spans drives.
struct Extent {
  std::string drive_path;   // a listed drive (index 0 in the record when it is not listed)
  uint64_t first_sector = 0;
  uint64_t sector_count = 0;
};

// State of the volume at a drive's start sector that Linux cannot tell for an
// image file. Applied at once to a live volume and again whenever the volume is
// made (sbInitLib, a commit).
struct VolumeSettings {
  uint8_t letter = 0;                  // 'C'...'Z'; 0: none
  bool mounted = false;                // SB_VOLUME_MOUNTED
  std::vector<OpenFiles> open_files;   // non-empty: the volume is in use
  std::string mount_point;             // host folder whose paths sbGetVolumeNumber maps here
  std::vector<Extent> extra_extents;   // non-empty: a spanned volume, reported with these after its own
};

struct LibrarySettings {
  uint32_t init_result = 0;                 // non-zero: sbInitLib fails with it
  uint32_t conditions = 0;                  // SbInitInfo.conditions
  std::optional<uint8_t> system_flags;      // default: SB_SYSTEM_WIN9X when STAVEMARK_WINDOWS=9x
  std::optional<uint32_t> free_letters;     // default: 'C'...'Y' not used by a volume
  uint32_t max_served = 0;                  // sbRead serves at most this many sectors (0: all asked)
};

void set_drive(const std::string& path, const DriveSettings& settings);
void set_volume(const std::string& drive_path, uint64_t start_sector, const VolumeSettings& settings);
void set_library(const LibrarySettings& settings);
// Forgets every setting (does not stop the library).
void reset_settings();

// The last layout record sbInvalidateDrive got for the drive (empty: none or null).
std::vector<uint8_t> last_layout(const std::string& drive_path);

}  // namespace fryzo
