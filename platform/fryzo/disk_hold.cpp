// A restore's hold on what it writes, from its first byte to its commit.
//
// Notes: a whole-disk restore clears the table, deletes the volumes and
// writes the new partitions through the drive, none of it under a volume's
// lock; a partition restored into free space is written the same way. The
// first such write, or the deletion of a volume, holds the disk until the
// layout commit that ends the restore, done, failed or cancelled: the whole
// disk is claimed, or where that cannot be had without letting go of a
// partition (see start_hold), each of its partitions, so that the kernel
// mounts none of them meanwhile. A claim that cannot be taken does not stop
// the write: whether a volume in use may be written is the caller's choice
// (its lock, or going on without one), made before it writes. The hold tries
// it again, at each later write and every millisecond between them, until it
// has it: a mount let go is claimed before the host mounts it again.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/fryzo/state.h"
#include "platform/fryzo/sys_text.h"

namespace fryzo {
namespace {

// The names in the disk's /sys folder, where a partition comes and goes with
// its own folder: while they stay, so do the disk's partitions.
std::string sys_listing(const Drive& d) {
  std::string names;
  DIR* dir = ::opendir(sys_block_folder(d.device).c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) names.append(e->d_name).push_back('/');
  ::closedir(dir);
  return names;
}

bool claimed_here(const Library& lib, size_t drive, dev_t device) {
  for (const Claim& c : lib.drives[drive].held_devices)
    if (c.device == device) return true;
  for (const Claim& c : lib.drives[drive].loop_claims)
    if (c.device == device) return true;
  for (const Volume& v : lib.volumes)
    if (v.drive == drive)
      for (const Claim& c : v.claims)
        if (c.device == device) return true;
  return false;
}

bool covered_by_lock(const Library& lib, size_t drive, uint64_t start, uint64_t count) {
  for (const Volume& v : lib.volumes)
    if (v.drive == drive && !v.deleted && v.exclusive && start >= v.first_sector &&
        start + count <= v.first_sector + v.sector_count)
      return true;
  return false;
}

// This library already claims a partition of the disk (a volume's lock).
bool holds_partitions(const Library& lib, size_t drive, const std::vector<SysPartition>& partitions) {
  for (const SysPartition& p : partitions)
    if (claimed_here(lib, drive, p.device)) return true;
  return false;
}

// A device in use (a mount, another program's claim) is tried again until
// the hold has it: a partition mounted when the hold begins may be let go
// while the restore still writes.
void lack(Drive& d, dev_t device) { d.held_lacking.push_back({device, device_identity(device)}); }

// A device claimed for the hold.
void hold_device(Drive& d, dev_t device) {
  if (claim_devices({device}, &d.held_devices) == SB_ERROR_SHARING_VIOLATION) lack(d, device);
}

bool lacking(const Drive& d, dev_t device) {
  return std::any_of(d.held_lacking.begin(), d.held_lacking.end(),
                     [&](const LackingClaim& l) { return l.device == device; });
}

// Each claim the hold lacks, tried again. It is no longer lacking once had,
// had by this library meanwhile (a lock), or when its number names another
// device now (a partition or loop gone, the number given anew): false then,
// as the disk's partitions may have changed under the same names.
bool retry_lacking(Library& lib, size_t drive) {
  Drive& d = lib.drives[drive];
  bool same = true;
  std::erase_if(d.held_lacking, [&](const LackingClaim& l) {
    if (device_identity(l.device) != l.identity) {
      same = false;
      return true;
    }
    return claimed_here(lib, drive, l.device) ||
           claim_devices({l.device}, &d.held_devices) != SB_ERROR_SHARING_VIOLATION;
  });
  return same;
}

bool lacks_any(const Library& lib) {
  return std::any_of(lib.drives.begin(), lib.drives.end(),
                     [](const Drive& d) { return d.held && !d.held_lacking.empty(); });
}

// Between writes, what the holds lack is tried again every millisecond:
// the engine's writes may be a few hundred milliseconds apart, time enough
// for the host to mount a partition let go, and again after each unmount.
// The retries cost a failed open or two while something lacks, and nothing
// else: the keeper ends once every hold has its claims.
constexpr auto kRetryEvery = std::chrono::milliseconds(1);

void keep_trying(Library& lib) {
  std::unique_lock<std::mutex> lock(lib.mutex);
  while (lacks_any(lib)) {
    for (size_t drive = 0; drive < lib.drives.size(); ++drive)
      if (lib.drives[drive].held && !retry_lacking(lib, drive)) lib.drives[drive].held_listing.clear();
    lock.unlock();
    std::this_thread::sleep_for(kRetryEvery);
    lock.lock();
  }
  lib.keeper_running = false;
}

// Called with the library's lock held. A keeper that cannot be started
// leaves the retries to the writes.
void start_keeper(Library& lib) {
  if (lib.keeper_running || !lacks_any(lib)) return;
  try {
    std::thread(keep_trying, std::ref(lib)).detach();
    lib.keeper_running = true;
  } catch (const std::system_error&) {
  }
}

// The hold begins with the disk's claim, and the loops over the disk's bytes
// (those free now: a loop made later is not seen, as after a volume's lock).
// The kernel grants the disk's claim only while no partition is claimed,
// this library's own claims included, and a mount could take a partition in
// the moment those are let go: where this library claims partitions already,
// or the disk is refused (a partition beside in use), every other partition
// the kernel shows is claimed beside them instead, for the rest of the hold
// (the disk is not claimed once the partition in use is let go, for the
// same reason).
void start_hold(Library& lib, size_t drive) {
  Drive& d = lib.drives[drive];
  d.held = true;
  d.held_listing = sys_listing(d);
  const std::vector<SysPartition> partitions = sys_partitions(sys_block_folder(d.device));
  std::vector<dev_t> refused_loops;
  if (!holds_partitions(lib, drive, partitions) && claim_disk(lib, drive, &refused_loops) == SB_OK) {
    for (dev_t loop : refused_loops) lack(d, loop);
    return;
  }
  for (const SysPartition& p : partitions)
    if (!claimed_here(lib, drive, p.device)) hold_device(d, p.device);
  for (dev_t loop : disk_loops(lib, drive))
    if (!claimed_here(lib, drive, loop)) hold_device(d, loop);
}

// At a write or a deletion: the hold begun, or while it lasts, the claims it
// lacks tried again and, without the disk's claim, a partition the kernel
// learnt meanwhile claimed. The partitions the kernel shows are read only
// when the disk's /sys folder changes: a restore writes through here in
// pieces of a few hundred KiB, each one asking /sys.
void keep_hold(Library& lib, size_t drive) {
  Drive& d = lib.drives[drive];
  if (!d.held) {
    start_hold(lib, drive);
  } else {
    if (!retry_lacking(lib, drive)) d.held_listing.clear();
    std::string listing = d.claim < 0 ? sys_listing(d) : d.held_listing;
    if (listing != d.held_listing) {
      d.held_listing = std::move(listing);
      for (const SysPartition& p : sys_partitions(sys_block_folder(d.device)))
        if (!claimed_here(lib, drive, p.device) && !lacking(d, p.device)) hold_device(d, p.device);
    }
  }
  start_keeper(lib);
}

}  // namespace

void hold_for_write(Library& lib, size_t drive, uint64_t start, uint64_t count) {
  const Drive& d = lib.drives[drive];
  // A write under a lock begins no hold; while one lasts, every write keeps it.
  if (!d.block_device || (!d.held && covered_by_lock(lib, drive, start, count))) return;
  keep_hold(lib, drive);
}

void hold_deleted_volume(Library& lib, Volume& v) {
  Drive& d = lib.drives[v.drive];
  d.held_devices.insert(d.held_devices.end(), v.claims.begin(), v.claims.end());
  v.claims.clear();
  if (d.block_device) keep_hold(lib, v.drive);
}

void release_volume_claims(Library& lib, Volume& v) {
  Drive& d = lib.drives[v.drive];
  if (d.held) d.held_devices.insert(d.held_devices.end(), v.claims.begin(), v.claims.end());
  else release_claims(v.claims);
  v.claims.clear();
}

void end_hold(Library& lib, size_t drive) {
  Drive& d = lib.drives[drive];
  release_claims(d.held_devices);
  release_disk(lib, drive);
  d.held = false;
  d.held_lacking.clear();
  d.held_listing.clear();
}

}  // namespace fryzo
