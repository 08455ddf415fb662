// A restore's hold on what it writes, from its first byte to its commit.
//
// Notes: a whole-disk restore clears the table, deletes the volumes and
// writes the new partitions through the drive, none of it under a volume's
// lock; a partition restored into free space is written the same way. The
// first such write, or the deletion of a volume, holds the disk until the
// layout commit that ends the restore, done, failed or cancelled: the whole
// disk is claimed, or where that cannot be had without letting go of a
// partition (see start_hold), each of its partitions, so that the kernel
// mounts none of them meanwhile. What cannot be claimed yet goes to the
// keeper (hold_keeper.h), which claims it the moment it is let go.
//
// No byte is written where a device the kernel shows is held by another
// program, unless the caller learnt it was in use and went on (a lock of its
// volume refused, and the write made all the same): the writer waits a
// while for the keeper to claim such a device, then gives up the write. So
// a partition the table lost but the kernel still shows, mounted elsewhere,
// is never written under its mount.
#include <dirent.h>

#include <algorithm>
#include <chrono>

#include "platform/fryzo/hold_keeper.h"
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

// How long a write waits for the keeper to claim a device in its way: a
// mount being let go, or a host's mount tried and undone, is over by then.
constexpr auto kInUseWait = std::chrono::seconds(3);

// A device in use (a mount, another program's claim) is the keeper's to
// claim once it is let go: a partition mounted when the hold begins may be
// let go while the restore still writes.
void lack(Drive& d, const ShownBytes& shown) { keeper_add(d.hold, shown); }

// A device claimed for the hold.
void hold_device(Drive& d, const ShownBytes& shown) {
  if (claim_devices({shown.device}, &d.held_devices) == SB_ERROR_SHARING_VIOLATION) lack(d, shown);
}

ShownBytes shown_by(const SysPartition& p) { return {p.device, p.first_byte, p.bytes}; }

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
  d.hold = new_hold_number();
  // Watched from before the kernel's devices are read, so that no change is missed.
  keeper_begin(d.hold);
  d.held_changes = keeper_device_changes();
  d.held_listing = sys_listing(d);
  const std::vector<SysPartition> partitions = sys_partitions(sys_block_folder(d.device));
  std::vector<ShownBytes> refused_loops;
  if (!holds_partitions(lib, drive, partitions) && claim_disk(lib, drive, &refused_loops) == SB_OK) {
    for (const ShownBytes& loop : refused_loops) lack(d, loop);
    return;
  }
  for (const SysPartition& p : partitions)
    if (!claimed_here(lib, drive, p.device)) hold_device(d, shown_by(p));
  for (const ShownBytes& loop : disk_loops(lib, drive))
    if (!claimed_here(lib, drive, loop.device)) hold_device(d, loop);
}

// At a write or a deletion: the hold begun, or while it lasts, what the
// keeper claimed joins it and, without the disk's claim, a partition the
// kernel learnt meanwhile is claimed. The partitions the kernel shows are
// read only when it reports a change of its devices and the disk's /sys
// folder then differs: a restore writes through here in pieces of a few
// hundred KiB.
void keep_hold(Library& lib, size_t drive) {
  Drive& d = lib.drives[drive];
  if (!d.held) return start_hold(lib, drive);
  gather_hold(lib, drive);
  const uint64_t changes = keeper_device_changes();
  if (d.claim >= 0 || changes == d.held_changes) return;
  d.held_changes = changes;
  std::string listing = sys_listing(d);
  if (listing == d.held_listing) return;
  d.held_listing = std::move(listing);
  for (const SysPartition& p : sys_partitions(sys_block_folder(d.device)))
    if (!claimed_here(lib, drive, p.device) && !keeper_lacks(d.hold, p.device)) hold_device(d, shown_by(p));
}

}  // namespace

void hold_for_write(Library& lib, size_t drive, uint64_t start, uint64_t count) {
  const Drive& d = lib.drives[drive];
  // A write under a lock begins no hold; while one lasts, every write keeps it.
  if (!d.block_device || (!d.held && covered_by_lock(lib, drive, start, count))) return;
  keep_hold(lib, drive);
}

bool hold_lets_write(Library& lib, size_t drive, uint64_t start, uint64_t count) {
  const Drive& d = lib.drives[drive];
  if (!d.held) return true;
  const bool free = keeper_wait_free(d.hold, start * d.sector_size, count * d.sector_size, d.told_in_use,
                                     std::chrono::steady_clock::now() + kInUseWait);
  gather_hold(lib, drive);
  return free;
}

void gather_hold(Library& lib, size_t drive) {
  Drive& d = lib.drives[drive];
  if (!d.held) return;
  keeper_collect(d.hold, &d.held_devices);
}

void settle_hold(Library& lib, size_t drive) {
  Drive& d = lib.drives[drive];
  if (!d.held) return;
  gather_hold(lib, drive);
  keeper_end(d.hold);
}

void tell_in_use(Library& lib, size_t drive, const std::vector<dev_t>& devices, bool refused) {
  Drive& d = lib.drives[drive];
  for (dev_t device : devices) {
    std::erase(d.told_in_use, device);
    if (refused) d.told_in_use.push_back(device);
    // Had by a lock meanwhile: the keeper's tries would only meet it.
    else if (d.held) keeper_forget(d.hold, device);
  }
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
  if (d.held) keeper_end(d.hold);
  release_claims(d.held_devices);
  release_disk(lib, drive);
  d.held = false;
  d.hold = 0;
  d.held_listing.clear();
  d.told_in_use.clear();
}

}  // namespace fryzo
