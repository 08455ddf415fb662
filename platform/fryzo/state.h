// Inner state of the fryzo stand-in: drives, volumes, snapshots and handles.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fryzo/fryzo.h"
#include "platform/fryzo/fryzo_control.h"
#include "platform/win32/raw_volumes.h"

namespace fryzo {

struct StackedDevice;

// The kernel's exclusive claim on a block device (an O_EXCL open): while its
// descriptor is open, nothing else mounts, swaps on or claims the device.
struct Claim {
  dev_t device = 0;
  int fd = -1;
};

// What of a drive a block device of the host shows: the drive's bytes from
// first_byte on.
struct ShownBytes {
  dev_t device = 0;
  uint64_t first_byte = 0;
  uint64_t bytes = 0;

  bool shows_any(uint64_t first, uint64_t count) const {
    return first_byte < first + count && first < first_byte + bytes;
  }
};

struct Drive {
  std::string path;
  int fd = -1;
  dev_t device = 0;            // a block device's own number
  int claim = -1;              // the whole disk claimed: while a restore holds it, and for a table re-read
  std::vector<Claim> loop_claims;  // with it, the loop devices over the disk's bytes that were free
  // A restore's hold on what it writes (disk_hold.cpp), and the devices it
  // claims besides the disk: partitions where the disk's claim is refused,
  // those of volumes deleted meanwhile, and whatever else the kernel stacks
  // over the disk's bytes. What it lacks, the keeper tries (hold_keeper.h).
  bool held = false;
  uint64_t hold = 0;           // the hold's number with the keeper
  std::vector<Claim> held_devices;
  int uevents = -1;            // the hold's own socket of the kernel's uevents
  bool hears_changes = false;  // those arrive: else the devices are walked at every write
  // Devices another program held open when the hold began: in use, as for
  // a volume's lock, until it closes them.
  std::vector<ShownBytes> held_open;
  // Devices the user chose to write past while in use (the question of a
  // volume in use answered Ignore, sbAllowWriteInUse).
  std::vector<dev_t> told_in_use;
  bool writable = false;       // opened read-write and not set read-only
  bool block_device = false;
  // The file behind the drive (the image, or a loop device's backing file) and
  // where the drive starts in it: loop devices over a partition are found by these.
  dev_t file_dev = 0;
  ino_t file_ino = 0;
  std::string file_path;       // that file's path as the kernel names it
  uint64_t file_offset = 0;
  uint32_t sector_size = 512;
  uint64_t sector_count = 0;   // reported
  uint64_t real_sectors = 0;   // what the file or device holds
  DriveSettings settings;
  std::vector<uint8_t> last_layout;

  // The drive's bytes: what it holds, else what it reports.
  uint64_t bytes() const { return (real_sectors ? real_sectors : sector_count) * sector_size; }
};

struct Snapshot;

struct Volume {
  uint32_t number = 0;
  size_t drive = 0;             // index into Library::drives (0-based)
  uint64_t first_sector = 0;    // on the drive
  uint64_t sector_count = 0;
  bool deleted = false;
  int partition_number = 0;     // as Linux numbers it, 0 for a volume made by sbCreateVolume
  VolumeSettings settings;      // letter, mounted, open files, mount point
  uint64_t written = 0;         // sectors written through the library
  const struct fryzo_object* exclusive = nullptr;  // handle holding the exclusive lock
  std::vector<Claim> claims;    // the devices of the volume, claimed while locked exclusively
  std::vector<dev_t> refused;   // the devices its last exclusive lock found in use
  bool claimed_by_disk = false; // its devices are claimed through the drive's claims
  std::multiset<const struct fryzo_object*> shared;
  std::vector<Snapshot*> snapshots;

  bool overlaps(uint64_t start, uint64_t count) const {
    return start < first_sector + sector_count && first_sector < start + count;
  }
};

// A frozen view of a volume (sector numbers volume-relative).
struct Snapshot {
  size_t volume = 0;            // index into Library::volumes
  bool locked = false;          // sbLock ... sbUnlock: writers wait
  bool started = false;         // sbStart: writes keep the old contents
  std::unordered_map<uint64_t, std::vector<uint8_t>> frozen;  // sector -> contents at start
  // Block map of sbSetBitmap.
  uint64_t first_block_sector = 0;
  uint32_t sectors_per_block = 0;
  std::vector<bool> used;       // block used and not yet read
  std::set<uint64_t> changed;   // used blocks written since start, not yet read
};

enum class ObjectKind { Drive, Volume, Snapshot };

}  // namespace fryzo

// What an sbHandle points at.
struct fryzo_object {
  fryzo::ObjectKind kind;
  size_t index = 0;                            // drive or volume index
  std::unique_ptr<fryzo::Snapshot> snapshot;   // for a snapshot handle
};

namespace fryzo {

struct Library {
  std::mutex mutex;
  std::condition_variable unlocked;   // a snapshot released its volume
  bool running = false;
  std::vector<Drive> drives;
  std::vector<Volume> volumes;
  uint32_t next_volume_number = 1;
  std::set<fryzo_object*> handles;
  // Settings survive sbDoneLib and apply at the next start.
  LibrarySettings settings;
  std::map<std::string, DriveSettings> drive_settings;
  std::map<std::pair<std::string, uint64_t>, VolumeSettings> volume_settings;
  std::map<std::string, std::vector<uint8_t>> layouts;
};

// The one library state; every call holds its mutex.
Library& library();
// Applies the settings of the file named by STAVEMARK_FRYZO (settings_file.cpp);
// sbInitLib calls it, so each start sees the file as it is then.
void load_settings_file(Library& lib);
// Adds the volume's letter (and its mount state) to that file, so that the
// next start finds it; nothing without a file.
void keep_volume_letter(const Library& lib, const Volume& v);

// The object behind a handle when it is live and of that kind, else null.
fryzo_object* find_handle(Library& lib, sbHandle handle, ObjectKind kind);
sbHandle new_handle(Library& lib, ObjectKind kind, size_t index);

// Drive listing, opening and sector transfer (drive_io.cpp).
std::vector<std::string> listed_drive_paths();
// Opens and checks one drive; false when it is refused or cannot be opened.
bool open_drive(const std::string& path, const DriveSettings& settings, Drive& drive);
void close_drive(Drive& drive);
void fill_drive_info(const Drive& drive, SbDriveInfo& info);
uint32_t read_sectors(const Drive& drive, uint64_t start, uint64_t count, void* buffer);
uint32_t write_sectors(const Drive& drive, uint64_t start, uint64_t count, const void* buffer);
// Puts what was written to the drive on stable storage (the device's cache
// too); SB_OK, else the host's I/O failure.
uint32_t flush_drive(const Drive& drive);
// Asks the kernel to read a block device's table again; false when it cannot now.
bool reread_partitions(const Drive& drive);

// Partitions of a drive: primaries and logicals, not the extended containers
// (partition_scan.cpp).
struct FoundPartition {
  uint64_t first_sector = 0;
  uint64_t sector_count = 0;
  uint8_t type = 0;
  int number = 0;   // 1-4 primaries, 5... logicals, as Linux numbers them
};
std::vector<FoundPartition> scan_partitions(const Drive& drive);

// Host mounts (host_state.cpp). None of these asks a file system other than
// the drive's own.
// Block devices of the host that show a volume: the drive's partition device
// and every device the kernel stacks over the volume's bytes (device_stack.h).
std::vector<dev_t> volume_devices(const Drive& drive, const Volume& volume);
// Those of them whose claims hold the volume: a partitioned loop's claim
// gives way to its partitions'.
std::vector<dev_t> volume_claims(const Drive& drive, const Volume& volume);
// The same of a walk already made (stacked_devices of the drive).
std::vector<dev_t> volume_devices(const std::vector<StackedDevice>& stack, const Drive& drive, const Volume& volume);
std::vector<dev_t> volume_claims(const std::vector<StackedDevice>& stack, const Drive& drive, const Volume& volume);
// The drive's own device of the volume's partition (sdb1, loop0p1), if any.
std::optional<dev_t> partition_device(const Drive& drive, const Volume& volume);
std::vector<std::string> mount_points(dev_t device);
// Unmounts every mount of the device; false when one stays.
bool unmount_all(dev_t device);
// The device a host path is on (a path about to be made: its nearest folder
// that exists); none when nothing of it exists. It looks the path up: call
// it without the library's lock.
std::optional<dev_t> path_device(const std::string& path);
// path is at or below folder, by their names.
bool path_under(const std::string& path, std::string folder);
// An open loop device whose backing file is a regular file (not another disk).
bool loop_over_regular_file(int fd);
// Fills the drive's file identity (file_dev, file_ino, file_path, file_offset).
void identify_backing(Drive& drive, int fd);

// Files the host's processes hold open on any of the devices, by process, and
// the device nodes of `nodes` that processes other than this one hold open
// (open_file_scan.cpp). Asks no file system; still, it reads every process's
// descriptors: call it without the library's lock.
std::vector<OpenFiles> files_open_on(const std::vector<dev_t>& devices, const std::vector<dev_t>& nodes);
// Those of the devices that another process holds open (their nodes) or
// holds a file open on.
std::vector<dev_t> devices_held_open(const std::vector<dev_t>& devices);
// One of the devices is mounted in any mount namespace of the machine.
bool mounted_anywhere(const std::vector<dev_t>& devices);

// A handle (O_PATH) of a node of the block device: its node in /dev checked
// to be that device, or where there is none, one this process makes for
// itself and removes at once (only root may); -1 when none can be had
// (device_claim.cpp).
int device_handle(dev_t device);
// The device of such a handle opened with `flags` (close on exec,
// non-blocking), through /proc/self/fd.
int open_handle(int handle, int flags);
// The block device `device` opened that way; -1 with errno when it cannot be.
int open_device(dev_t device, int flags);
// Exclusive claims (device_claim.cpp). Claims every device; when one fails,
// releases those it took and answers why: SB_ERROR_SHARING_VIOLATION when the
// device is in use, SB_ERROR_ACCESS_DENIED when this process may not open
// it, SB_ERROR_NOT_READY when it cannot be opened at all.
uint32_t claim_devices(const std::vector<dev_t>& devices, std::vector<Claim>* claims);
void release_claims(std::vector<Claim>& claims);
// The whole disk of a block-device drive claimed for writing to it, and with
// it whatever the kernel stacks over the disk's bytes that is free (one in
// use is left alone: the caller's hold waits for it); the library's own
// claims on its volumes' devices go over to the disk while it lasts.
// `stack` is the walk of the disk (stacked_devices).
uint32_t claim_disk(Library& lib, size_t drive, const std::vector<StackedDevice>& stack);
// Ends the disk's claim; volumes still locked take their devices' claims back.
void release_disk(Library& lib, size_t drive);

// A restore's hold on a drive (disk_hold.cpp). It begins with a write to the
// drive that no exclusive lock of this library covers, with the deletion of
// a volume, or when asked before a whole-disk restore (sbHoldDrive), and
// lasts until end_hold: the layout commit that ends the restore, or the
// drive's last handle closing. What it could not claim the keeper tries
// again meanwhile.
void hold_for_write(Library& lib, size_t drive, uint64_t start, uint64_t count);
// The hold begun, or kept: what the kernel changed since is held too.
void keep_hold(Library& lib, size_t drive);
// Whether the sectors may be written now: no device the kernel shows over
// them is held by another program (or cannot be checked), unless the user
// chose to write past it. Waits a while for the hold to claim such a
// device; false when it could not (the write is the caller's to give up or
// try again).
bool hold_lets_write(Library& lib, size_t drive, uint64_t start, uint64_t count);
// The claims the keeper took for the drive's hold join it.
void gather_hold(Library& lib, size_t drive);
// At the commit: nothing more is tried for the hold, and what the keeper
// took joins it.
void settle_hold(Library& lib, size_t drive);
// A lock is about to claim the devices: what the keeper lacks of them it
// tries no more, and what it took joins the hold, so that the two claims
// never meet. Answers what it lacked, for lock_refused.
std::vector<ShownBytes> lock_begins(Library& lib, size_t drive, const std::vector<dev_t>& devices);
// The lock was refused: what the keeper gave up is lacked again, unless
// the hold has it by now.
void lock_refused(Library& lib, size_t drive, const std::vector<ShownBytes>& yielded);
// A lock of the volume was had: its devices are the library's own, and
// nothing the user chose about them before stands.
void lock_had(Library& lib, const Volume& v, const std::vector<dev_t>& devices);
// The user chose to write the volume while in use (sbAllowWriteInUse): the
// devices its lock found in use are written past.
void allow_in_use(Library& lib, const Volume& v);
// The volume's claims stay with its drive's hold instead of going with its handle.
void hold_deleted_volume(Library& lib, Volume& v);
// A lock's claims let go: while a hold lasts they stay with it.
void release_volume_claims(Library& lib, Volume& v);
void end_hold(Library& lib, size_t drive);

// Where a volume of a listed image lies and its disk's geometry, for the
// Windows stand-in's raw volumes (volume_placement.cpp); false when the
// library is not running or lists no such volume.
bool place_volume(const std::string& image, uint64_t first_sector, win32::VolumePlacement* out);

// Volume upkeep (volumes.cpp).
void rescan_volumes(Library& lib, size_t drive);

}  // namespace fryzo
