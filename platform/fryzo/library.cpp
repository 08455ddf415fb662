// fryzo stand-in: start and end of the library, handles, and the drive calls.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/fryzo/device_stack.h"
#include "platform/fryzo/state.h"
#include "platform/win32/raw_volumes.h"

namespace fryzo {

Library& library() {
  // Never destroyed: the thread that keeps restores' holds (disk_hold.cpp)
  // may still run while the program exits.
  static Library& lib = *new Library;
  // The Windows stand-in's raw volumes of image drives ask the library
  // where their volume lies.
  static const bool placing = (win32::SetVolumePlacementSource(&place_volume), true);
  (void)placing;
  return lib;
}

fryzo_object* find_handle(Library& lib, sbHandle handle, ObjectKind kind) {
  auto it = lib.handles.find(handle);
  if (it == lib.handles.end() || (*it)->kind != kind) return nullptr;
  return *it;
}

sbHandle new_handle(Library& lib, ObjectKind kind, size_t index) {
  auto* object = new fryzo_object{kind, index, nullptr};
  lib.handles.insert(object);
  return object;
}

namespace {

void release_handle(Library& lib, fryzo_object* object);

void stop(Library& lib) {
  while (!lib.handles.empty()) release_handle(lib, *lib.handles.begin());
  for (size_t i = 0; i < lib.drives.size(); ++i) end_hold(lib, i);
  for (Drive& d : lib.drives) close_drive(d);
  lib.drives.clear();
  lib.volumes.clear();
  lib.running = false;
  lib.unlocked.notify_all();
}

void release_handle(Library& lib, fryzo_object* object) {
  if (object->kind == ObjectKind::Volume && object->index < lib.volumes.size()) {
    Volume& v = lib.volumes[object->index];
    if (v.exclusive == object) {
      v.exclusive = nullptr;
      release_volume_claims(lib, v);
    }
    v.shared.erase(object);
  }
  // A restore that never commits ends with the last handle on its drive.
  if (object->kind == ObjectKind::Drive && object->index < lib.drives.size() &&
      std::none_of(lib.handles.begin(), lib.handles.end(), [&](const fryzo_object* other) {
        return other != object && other->kind == ObjectKind::Drive && other->index == object->index;
      }))
    end_hold(lib, object->index);
  if (object->kind == ObjectKind::Snapshot && object->snapshot) {
    Snapshot* s = object->snapshot.get();
    if (s->volume < lib.volumes.size()) std::erase(lib.volumes[s->volume].snapshots, s);
    if (s->locked) lib.unlocked.notify_all();
  }
  lib.handles.erase(object);
  delete object;
}

uint8_t default_system_flags() {
  const char* windows = std::getenv("STAVEMARK_WINDOWS");
  return windows && std::strcmp(windows, "9x") == 0 ? SB_SYSTEM_WIN9X : 0;
}

fryzo_object* drive_of(Library& lib, sbHandle handle) { return find_handle(lib, handle, ObjectKind::Drive); }

// Writers wait while a snapshot holds an overlapping volume locked; then every
// started snapshot keeps the contents the write is about to replace.
uint32_t write_through_snapshots(Library& lib, std::unique_lock<std::mutex>& hold, size_t drive, uint64_t start,
                                 uint64_t count, const void* buffer) {
  auto locked = [&] {
    for (const Volume& v : lib.volumes)
      if (v.drive == drive && v.overlaps(start, count))
        for (const Snapshot* s : v.snapshots)
          if (s->locked) return true;
    return false;
  };
  lib.unlocked.wait(hold, [&] { return !lib.running || !locked(); });
  if (!lib.running || drive >= lib.drives.size()) return SB_ERROR_INVALID_HANDLE;
  const Drive& d = lib.drives[drive];
  if (!d.writable) return SB_ERROR_ACCESS_DENIED;
  // A write that no lock of this library covers is a restore's: what it
  // writes is held from now until its commit.
  hold_for_write(lib, drive, start, count);
  // Nothing is written under another program's hold on these sectors (a
  // partition the table lost, mounted elsewhere) that the caller was not
  // told of: in use, as a volume in use is.
  if (!hold_lets_write(lib, drive, start, count)) return SB_ERROR_SHARING_VIOLATION;
  for (Volume& v : lib.volumes) {
    if (v.drive != drive || !v.overlaps(start, count)) continue;
    uint64_t from = std::max(start, v.first_sector);
    uint64_t to = std::min(start + count, v.first_sector + v.sector_count);
    for (Snapshot* s : v.snapshots) {
      if (!s->started) continue;
      std::vector<uint8_t> old(d.sector_size);
      for (uint64_t sector = from; sector < to; ++sector) {
        uint64_t rel = sector - v.first_sector;
        if (s->frozen.count(rel)) continue;
        if (uint32_t e = read_sectors(d, sector, 1, old.data())) return e;
        s->frozen.emplace(rel, old);
        if (s->sectors_per_block && rel >= s->first_block_sector) {
          uint64_t block = (rel - s->first_block_sector) / s->sectors_per_block;
          if (block < s->used.size() && s->used[block]) s->changed.insert(block);
        }
      }
    }
    v.written += to - from;
  }
  return write_sectors(d, start, count, buffer);
}

}  // namespace

void rescan_all(Library& lib) {
  for (size_t i = 0; i < lib.drives.size(); ++i) rescan_volumes(lib, i);
}

}  // namespace fryzo

using namespace fryzo;

extern "C" {

uint32_t sbInitLib(SbInitInfo* info) {
  if (!info || info->size != sizeof(SbInitInfo)) return SB_ERROR_INVALID_PARAMETER;
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  stop(lib);
  load_settings_file(lib);
  if (lib.settings.init_result) return lib.settings.init_result;
  for (const std::string& path : listed_drive_paths()) {
    // One drive once, however often it is listed.
    if (std::any_of(lib.drives.begin(), lib.drives.end(), [&](const Drive& d) { return d.path == path; })) continue;
    Drive d;
    auto s = lib.drive_settings.find(path);
    // A refused or unreadable drive is not a drive of this machine.
    if (open_drive(path, s == lib.drive_settings.end() ? DriveSettings{} : s->second, d)) lib.drives.push_back(d);
  }
  lib.running = true;
  lib.next_volume_number = 1;
  rescan_all(lib);
  info->conditions = lib.settings.conditions;
  info->systemFlags = lib.settings.system_flags.value_or(default_system_flags());
  return SB_OK;
}

uint32_t sbDoneLib() {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  stop(lib);
  return SB_OK;
}

uint32_t sbGetDrives(uint32_t* count) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  if (!count) return SB_ERROR_INVALID_PARAMETER;
  if (!lib.running) return SB_ERROR_INVALID_FUNCTION;
  *count = static_cast<uint32_t>(lib.drives.size());
  return SB_OK;
}

uint32_t sbOpenDrive(uint32_t index, sbHandle* drive) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  if (!drive) return SB_ERROR_INVALID_PARAMETER;
  if (!lib.running || index == 0 || index > lib.drives.size()) return SB_ERROR_NOT_FOUND;
  *drive = new_handle(lib, ObjectKind::Drive, index - 1);
  return SB_OK;
}

uint32_t sbGetDriveInfo(sbHandle drive, SbDriveInfo* info) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  fryzo_object* o = drive_of(lib, drive);
  if (!o) return SB_ERROR_INVALID_HANDLE;
  if (!info || info->size != sizeof(SbDriveInfo)) return SB_ERROR_INVALID_PARAMETER;
  fill_drive_info(lib.drives[o->index], *info);
  return SB_OK;
}

uint32_t sbReadDrive(sbHandle drive, uint32_t startLow, uint32_t startHigh, uint32_t count, void* buffer) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  fryzo_object* o = drive_of(lib, drive);
  if (!o) return SB_ERROR_INVALID_HANDLE;
  if (count == 0) return SB_OK;
  if (!buffer) return SB_ERROR_INVALID_PARAMETER;
  return read_sectors(lib.drives[o->index], (uint64_t(startHigh) << 32) | startLow, count, buffer);
}

uint32_t sbWriteDrive(sbHandle drive, uint32_t startLow, uint32_t startHigh, uint32_t count, const void* buffer) {
  Library& lib = library();
  std::unique_lock<std::mutex> hold(lib.mutex);
  fryzo_object* o = drive_of(lib, drive);
  if (!o) return SB_ERROR_INVALID_HANDLE;
  if (count == 0) return SB_OK;
  if (!buffer) return SB_ERROR_INVALID_PARAMETER;
  return write_through_snapshots(lib, hold, o->index, (uint64_t(startHigh) << 32) | startLow, count, buffer);
}

uint32_t sbHoldDrive(sbHandle drive) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  fryzo_object* o = drive_of(lib, drive);
  if (!o) return SB_ERROR_INVALID_HANDLE;
  Drive& d = lib.drives[o->index];
  if (!d.writable) return SB_ERROR_ACCESS_DENIED;
  if (!d.block_device) return SB_OK;
  const bool holding = d.held;
  keep_hold(lib, o->index);
  if (hold_lets_write(lib, o->index, 0, d.real_sectors)) return SB_OK;
  // Nothing was written: a hold begun for the question ends with it.
  if (!holding) end_hold(lib, o->index);
  return SB_ERROR_SHARING_VIOLATION;
}

uint32_t sbInvalidateDrive(sbHandle drive, const void* layout) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  fryzo_object* o = drive_of(lib, drive);
  if (!o) return SB_ERROR_INVALID_HANDLE;
  Drive& d = lib.drives[o->index];
  std::vector<uint8_t> record;
  if (layout) {
    // The count sizes the copy: cap it at what a partition table chain can hold.
    uint32_t count = static_cast<const SbLayoutHeader*>(layout)->count;
    if (count > 4 * 130) return SB_ERROR_INVALID_PARAMETER;
    const uint8_t* bytes = static_cast<const uint8_t*>(layout);
    record.assign(bytes, bytes + sizeof(SbLayoutHeader) + count * sizeof(SbLayoutEntry));
  }
  lib.layouts[d.path] = record;
  // What was written reaches stable storage before the partitions are let
  // go, and before the commit answers: a restore or copy is not done until
  // then, and a flush that fails is the commit's failure. The rest of the
  // commit still runs, so the hold ends and the system sees the new table.
  const uint32_t flushed = flush_drive(d);
  // The kernel reads the table again only while no partition is open: the
  // disk's claim stands in for this library's claims on them meanwhile, and
  // nothing more is claimed for the hold.
  settle_hold(lib, o->index);
  if (d.claim < 0) release_claims(d.held_devices);
  claim_disk(lib, o->index, stacked_devices(d));
  bool reread = reread_partitions(d);
  rescan_volumes(lib, o->index);
  // The commit ends the restore, and what it held.
  end_hold(lib, o->index);
  if (flushed != SB_OK) return flushed;
  if (d.settings.invalidate_result) return *d.settings.invalidate_result;
  return reread ? SB_OK : SB_ERROR_RESTART_NEEDED;
}

uint32_t sbClose(sbHandle handle) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  auto it = lib.handles.find(handle);
  if (it == lib.handles.end()) return SB_ERROR_INVALID_HANDLE;
  release_handle(lib, *it);
  return SB_OK;
}

}  // extern "C"
