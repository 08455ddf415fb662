// A restore's hold on what it writes, from its first byte to its commit.
//
// Notes: a whole-disk restore clears the table, deletes the volumes and
// writes the new partitions through the drive, none of it under a volume's
// lock; a partition restored into free space is written the same way. The
// first such write, the deletion of a volume, or the question a whole-disk
// restore asks before it writes anything (sbHoldDrive), holds the disk until
// the layout commit that ends the restore, done, failed or cancelled: the
// whole disk is claimed, or where that cannot be had without letting go of
// a partition (see start_hold), each of its partitions, and with it
// everything else the kernel stacks over the disk's bytes (device_stack.h),
// so that the kernel mounts none of them meanwhile. What cannot be claimed
// yet, for whatever reason, goes to the keeper (hold_keeper.h), which
// claims it the moment it can; until then it counts as another program's.
//
// The kernel may stack a device over the disk at any time (a partition
// added, a loop set up). The hold has a socket of the kernel's uevents of
// its own, opened before its first walk, and every write reads what waits
// there first: the kernel queues a device's event before the call that made
// the device returns, so a change made before a write is known to it. Where
// no uevents reach this process (a network namespace another user
// namespace owns), the devices are walked again at every write.
//
// No byte is written where a device the kernel shows is held by another
// program, unless the user chose to write past it (the question of a volume
// in use answered Ignore, sbAllowWriteInUse): the writer waits a while for
// the keeper to claim such a device, then gives up the write. So a
// partition the table lost but the kernel still shows, mounted elsewhere,
// or a loop over those bytes, is never written under its mount. A device
// another program held open when the hold began counts the same until it
// is closed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/fryzo/device_stack.h"
#include "platform/fryzo/hold_keeper.h"
#include "platform/fryzo/state.h"
#include "platform/fryzo/uevents.h"

namespace fryzo {
namespace {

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
bool holds_partitions(const Library& lib, size_t drive, const std::vector<StackedDevice>& stack) {
  return std::any_of(stack.begin(), stack.end(), [&](const StackedDevice& s) {
    return s.drive_partition() && claimed_here(lib, drive, s.shown.device);
  });
}

bool told(const Drive& d, dev_t device) {
  return std::find(d.told_in_use.begin(), d.told_in_use.end(), device) != d.told_in_use.end();
}

// How long a write waits for the keeper to claim a device in its way: a
// mount being let go, or a host's mount tried and undone, is over by then.
constexpr auto kInUseWait = std::chrono::seconds(3);
// How often a device another program holds open is looked at meanwhile.
constexpr auto kOpenLookEvery = std::chrono::milliseconds(20);

// Every device of the walk that shows the disk's bytes and that the hold
// has in no way yet is claimed, or handed to the keeper when it cannot be
// (in use, no node to open, no permission: what cannot be checked counts
// as in use). While the disk is claimed, its partitions are held with it.
// Devices the keeper still tries that the walk no longer finds over the
// disk are its no more.
void hold_stack(Library& lib, size_t drive, const std::vector<StackedDevice>& stack) {
  Drive& d = lib.drives[drive];
  const std::vector<ShownBytes> over = stacked_over(stack, 0, d.bytes(), true);
  for (const ShownBytes& shown : over) {
    const bool partition = std::any_of(stack.begin(), stack.end(), [&](const StackedDevice& s) {
      return s.drive_partition() && s.shown.device == shown.device;
    });
    if ((partition && d.claim >= 0) || claimed_here(lib, drive, shown.device) || keeper_lacks(d.hold, shown.device))
      continue;
    if (claim_devices({shown.device}, &d.held_devices) != SB_OK) keeper_add(d.hold, shown);
  }
  for (dev_t lacked : keeper_lacked(d.hold))
    if (std::none_of(over.begin(), over.end(), [&](const ShownBytes& s) { return s.device == lacked; }))
      keeper_forget(d.hold, lacked);
}

// The hold begins with the disk's claim, and the devices over the disk's
// bytes. The kernel grants the disk's claim only while no partition is
// claimed, this library's own claims included, and a mount could take a
// partition in the moment those are let go: where this library claims
// partitions already, or the disk is refused (a partition beside in use),
// every partition the kernel shows is claimed on its own instead, for the
// rest of the hold (the disk is not claimed once the partition in use is
// let go, for the same reason).
void start_hold(Library& lib, size_t drive) {
  Drive& d = lib.drives[drive];
  d.held = true;
  d.hold = new_hold_number();
  keeper_begin(d.hold);
  // Listening from before the kernel's devices are read, so that no change is missed.
  d.uevents = open_uevents();
  d.hears_changes = d.uevents >= 0 && uevents_arrive();
  const std::vector<StackedDevice> stack = stacked_devices(d);
  if (!holds_partitions(lib, drive, stack)) claim_disk(lib, drive, stack);
  hold_stack(lib, drive, stack);
  // What another program holds open (a virtual machine's disk, a tool
  // writing through a loop) is in use though its claim was had.
  std::vector<dev_t> devices;
  for (const StackedDevice& s : stack) devices.push_back(s.shown.device);
  for (dev_t open : devices_held_open(devices))
    for (const StackedDevice& s : stack)
      if (s.shown.device == open) d.held_open.push_back(s.shown);
}

// Of the devices held open when the hold began, those over the bytes that
// the user did not choose to write past are closed within the wait.
bool open_ones_closed(Drive& d, uint64_t first_byte, uint64_t bytes, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    std::vector<dev_t> in_the_way;
    for (const ShownBytes& shown : d.held_open)
      if (shown.shows_any(first_byte, bytes) && !told(d, shown.device)) in_the_way.push_back(shown.device);
    if (in_the_way.empty()) return true;
    const std::vector<dev_t> still = devices_held_open(in_the_way);
    std::erase_if(d.held_open, [&](const ShownBytes& shown) {
      return std::find(in_the_way.begin(), in_the_way.end(), shown.device) != in_the_way.end() &&
             std::find(still.begin(), still.end(), shown.device) == still.end();
    });
    if (still.empty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kOpenLookEvery);
  }
}

}  // namespace

void keep_hold(Library& lib, size_t drive) {
  Drive& d = lib.drives[drive];
  if (!d.held) return start_hold(lib, drive);
  gather_hold(lib, drive);
  if (d.hears_changes && !drain_uevents(d.uevents)) return;
  hold_stack(lib, drive, stacked_devices(d));
}

void hold_for_write(Library& lib, size_t drive, uint64_t start, uint64_t count) {
  const Drive& d = lib.drives[drive];
  // A write under a lock begins no hold; while one lasts, every write keeps it.
  if (!d.block_device || (!d.held && covered_by_lock(lib, drive, start, count))) return;
  keep_hold(lib, drive);
}

bool hold_lets_write(Library& lib, size_t drive, uint64_t start, uint64_t count) {
  Drive& d = lib.drives[drive];
  if (!d.held) return true;
  const uint64_t first_byte = start * d.sector_size, bytes = count * d.sector_size;
  const auto deadline = std::chrono::steady_clock::now() + kInUseWait;
  const bool free = keeper_wait_free(d.hold, first_byte, bytes, d.told_in_use, deadline) &&
                    open_ones_closed(d, first_byte, bytes, deadline);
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

std::vector<ShownBytes> lock_begins(Library& lib, size_t drive, const std::vector<dev_t>& devices) {
  Drive& d = lib.drives[drive];
  if (!d.held) return {};
  std::vector<ShownBytes> yielded = keeper_yield(d.hold, devices);
  gather_hold(lib, drive);
  return yielded;
}

void lock_refused(Library& lib, size_t drive, const std::vector<ShownBytes>& yielded) {
  Drive& d = lib.drives[drive];
  if (!d.held) return;
  for (const ShownBytes& shown : yielded)
    if (!claimed_here(lib, drive, shown.device)) keeper_add(d.hold, shown);
}

void lock_had(Library& lib, const Volume& v, const std::vector<dev_t>& devices) {
  Drive& d = lib.drives[v.drive];
  for (dev_t device : devices) std::erase(d.told_in_use, device);
}

void allow_in_use(Library& lib, const Volume& v) {
  Drive& d = lib.drives[v.drive];
  for (dev_t device : v.refused)
    if (!told(d, device)) d.told_in_use.push_back(device);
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
  if (d.uevents >= 0) ::close(d.uevents);
  d.uevents = -1;
  d.held = false;
  d.hold = 0;
  d.hears_changes = false;
  d.held_open.clear();
  d.told_in_use.clear();
}

}  // namespace fryzo
