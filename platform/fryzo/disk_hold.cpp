// A restore's hold on what it writes, from its first byte to its commit.
//
// Notes: a whole-disk restore clears the table, deletes the volumes and
// writes the new partitions through the drive, none of it under a volume's
// lock; a partition restored into free space is written the same way. The
// first such write, or the deletion of a volume, holds the disk until the
// layout commit that ends the restore, done, failed or cancelled: the whole
// disk is claimed, or where that cannot be had without letting go of a
// partition (see begin_hold), each of its partitions, so that the kernel
// mounts none of them meanwhile. A claim that cannot be taken does not stop
// the write: whether a volume in use may be written is the caller's choice
// (its lock, or going on without one), made before it writes.
#include <dirent.h>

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

// The hold begins with the disk's claim. The kernel grants it only while no
// partition is claimed, this library's own claims included, and a mount
// could take a partition in the moment those are let go: where this library
// claims partitions already, or the disk is refused (a partition beside in
// use), every other partition the kernel shows is claimed beside them
// instead, again whenever the kernel shows another partition (one it learnt
// meanwhile). The partitions it shows are read only then: a restore writes
// through here in pieces of a few hundred KiB, each one asking /sys.
void begin_hold(Library& lib, size_t drive) {
  Drive& d = lib.drives[drive];
  if (d.claim >= 0) return;
  const bool starting = !d.held;
  std::string listing = sys_listing(d);
  if (!starting && listing == d.held_listing) return;
  d.held_listing = std::move(listing);
  const std::vector<SysPartition> partitions = sys_partitions(sys_block_folder(d.device));
  if (starting) {
    d.held = true;
    if (!holds_partitions(lib, drive, partitions) && claim_disk(lib, drive) == SB_OK) return;
  }
  for (const SysPartition& p : partitions)
    if (!claimed_here(lib, drive, p.device)) claim_devices({p.device}, &d.held_devices);
  // And, as the disk's claim takes them, the loops over the disk's bytes
  // that are free when the hold begins (a loop made later is not seen, as
  // after a volume's lock).
  if (starting)
    for (dev_t loop : disk_loops(lib, drive))
      if (!claimed_here(lib, drive, loop)) claim_devices({loop}, &d.held_devices);
}

}  // namespace

void hold_for_write(Library& lib, size_t drive, uint64_t start, uint64_t count) {
  if (!lib.drives[drive].block_device || covered_by_lock(lib, drive, start, count)) return;
  begin_hold(lib, drive);
}

void hold_deleted_volume(Library& lib, Volume& v) {
  Drive& d = lib.drives[v.drive];
  d.held_devices.insert(d.held_devices.end(), v.claims.begin(), v.claims.end());
  v.claims.clear();
  if (d.block_device) begin_hold(lib, v.drive);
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
  d.held_listing.clear();
}

}  // namespace fryzo
