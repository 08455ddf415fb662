// fryzo stand-in: volumes over the partitions of the drives, with letters,
// mount state, open files, statistics and locks.
//
// Notes: handles keep a volume's index, so volumes are never removed from the
// list: one that is deleted or gone from its table is marked deleted and no
// longer enumerated.
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "library/endian.h"
#include "platform/fryzo/device_stack.h"
#include "platform/fryzo/state.h"
#include "platform/win32/drive_map.h"

namespace fryzo {
namespace {

void apply_settings(Library& lib, Volume& v) {
  auto s = lib.volume_settings.find({lib.drives[v.drive].path, v.first_sector});
  if (s != lib.volume_settings.end()) v.settings = s->second;
}

Volume& add_volume(Library& lib, size_t drive, uint64_t first, uint64_t count, int partition_number) {
  Volume v;
  v.number = lib.next_volume_number++;
  v.drive = drive;
  v.first_sector = first;
  v.sector_count = count;
  v.partition_number = partition_number;
  apply_settings(lib, v);
  lib.volumes.push_back(std::move(v));
  return lib.volumes.back();
}

// Live volumes in enumeration order.
std::vector<size_t> live_volumes(const Library& lib) {
  std::vector<size_t> live;
  for (size_t i = 0; i < lib.volumes.size(); ++i)
    if (!lib.volumes[i].deleted) live.push_back(i);
  return live;
}

Volume* volume_of(Library& lib, sbHandle handle) {
  fryzo_object* o = find_handle(lib, handle, ObjectKind::Volume);
  if (!o || o->index >= lib.volumes.size() || lib.volumes[o->index].deleted) return nullptr;
  return &lib.volumes[o->index];
}

bool letter_taken(const Library& lib, uint8_t letter, const Volume* except) {
  for (const Volume& v : lib.volumes)
    if (!v.deleted && &v != except && v.settings.letter == letter) return true;
  return false;
}

bool valid_letter(uint8_t letter) { return letter == 0 || (letter >= 'A' && letter <= 'Z'); }

// Mounted in any mount namespace of the machine.
bool mounted(const Library& lib, const Volume& v) {
  return v.settings.mounted || mounted_anywhere(volume_devices(lib.drives[v.drive], v));
}

// The device nodes whose holders use the volume: its own devices and the
// whole disk's.
std::vector<dev_t> volume_nodes(const Drive& d, std::vector<dev_t> devices) {
  if (d.block_device && d.device) devices.push_back(d.device);
  return devices;
}

std::string to_utf8(const char16_t* text) {
  int32_t units = 0;
  while (text[units] && units < 32768) ++units;
  std::string out(static_cast<size_t>(units) * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, reinterpret_cast<const UChar*>(text), units,
              &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return out;
}

}  // namespace

void rescan_volumes(Library& lib, size_t drive) {
  const Drive& d = lib.drives[drive];
  std::vector<FoundPartition> found = scan_partitions(d);
  for (Volume& v : lib.volumes) {
    if (v.drive != drive || v.deleted) continue;
    auto p = std::find_if(found.begin(), found.end(), [&](const FoundPartition& f) { return f.first_sector == v.first_sector; });
    if (p == found.end()) v.deleted = true;
    else v.sector_count = p->sector_count;
  }
  for (const FoundPartition& p : found) {
    bool known = std::any_of(lib.volumes.begin(), lib.volumes.end(), [&](const Volume& v) {
      return v.drive == drive && !v.deleted && v.first_sector == p.first_sector;
    });
    if (!known) add_volume(lib, drive, p.first_sector, p.sector_count, p.number);
  }
}

}  // namespace fryzo

using namespace fryzo;

extern "C" {

uint32_t sbGetVolumes(uint32_t* count) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  if (!count) return SB_ERROR_INVALID_PARAMETER;
  if (!lib.running) return SB_ERROR_INVALID_FUNCTION;
  *count = static_cast<uint32_t>(live_volumes(lib).size());
  return SB_OK;
}

uint32_t sbGetFreeLetters() {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  if (lib.settings.free_letters) return *lib.settings.free_letters;
  // C to Y: Z: is the host's root folder in the Windows stand-in.
  uint32_t mask = 0;
  for (uint8_t letter = 'C'; letter <= 'Y'; ++letter)
    if (!letter_taken(lib, letter, nullptr)) mask |= 1u << (letter - 'A');
  return mask;
}

uint32_t sbOpenVolume(uint32_t index, sbHandle* volume) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  if (!volume) return SB_ERROR_INVALID_PARAMETER;
  std::vector<size_t> live = live_volumes(lib);
  if (!lib.running || index == 0 || index > live.size()) return SB_ERROR_NOT_FOUND;
  *volume = new_handle(lib, ObjectKind::Volume, live[index - 1]);
  return SB_OK;
}

uint32_t sbGetVolumeInfo(sbHandle volume, SbVolumeInfo* info) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Volume* v = volume_of(lib, volume);
  if (!v) return SB_ERROR_INVALID_HANDLE;
  if (!info || info->size != sizeof(SbVolumeInfo)) return SB_ERROR_INVALID_PARAMETER;
  const Drive& d = lib.drives[v->drive];
  info->volumeNumber = v->number;
  info->bytesPerSector = d.sector_size;
  info->sectorCount = v->sector_count;
  info->letter = v->settings.letter;
  info->flags = mounted(lib, *v) ? SB_VOLUME_MOUNTED : 0;
  // A volume is its partition, plus the pieces a spanned volume was given.
  std::vector<SbVolumeExtent> extents(1);
  extents[0].driveIndex = static_cast<uint32_t>(v->drive + 1);
  extents[0].firstSector = v->first_sector;
  extents[0].sectorCount = v->sector_count;
  for (const Extent& extra : v->settings.extra_extents) {
    SbVolumeExtent e{};
    for (size_t i = 0; i < lib.drives.size(); ++i)
      if (lib.drives[i].path == extra.drive_path) e.driveIndex = static_cast<uint32_t>(i + 1);
    e.firstSector = extra.first_sector;
    e.sectorCount = extra.sector_count;
    extents.push_back(e);
  }
  uint32_t given = info->extentsSize;
  info->extentsSize = static_cast<uint32_t>(extents.size() * sizeof(SbVolumeExtent));
  if (!info->extents) return SB_OK;
  if (given < info->extentsSize) return SB_ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(info->extents, extents.data(), info->extentsSize);
  return SB_OK;
}

uint32_t sbGetVolumeNumber(const char16_t* path, uint32_t* volumeNumber) {
  Library& lib = library();
  std::unique_lock<std::mutex> hold(lib.mutex);
  if (!path || !volumeNumber) return SB_ERROR_INVALID_PARAMETER;
  // "X:..." names the volume by its letter when a volume has it.
  if (path[0] && path[1] == u':') {
    char16_t letter = path[0] >= u'a' && path[0] <= u'z' ? path[0] - u'a' + u'A' : path[0];
    for (const Volume& v : lib.volumes)
      if (!v.deleted && v.settings.letter && v.settings.letter == letter) {
        *volumeNumber = v.number;
        return SB_OK;
      }
  }
  // Anything else is a Windows path of the stand-in's drive map ("Z:\\x" is
  // "/x"), or a host path as it stands.
  std::string host = to_utf8(path);
  win32::MappedPath mapped;
  if (win32::MapPath(path, &mapped)) host = mapped.host;
  const Volume* best = nullptr;
  size_t best_length = 0;
  for (const Volume& v : lib.volumes) {
    if (v.deleted) continue;
    // The deepest configured mount point wins, as a mount over a mount would.
    if (path_under(host, v.settings.mount_point) && v.settings.mount_point.size() >= best_length) {
      best = &v;
      best_length = v.settings.mount_point.size();
    }
  }
  if (best) {
    *volumeNumber = best->number;
    return SB_OK;
  }
  std::vector<std::pair<uint32_t, std::vector<dev_t>>> devices;
  std::map<size_t, std::vector<StackedDevice>> stacks;  // one walk a drive
  for (const Volume& v : lib.volumes) {
    if (v.deleted) continue;
    const Drive& d = lib.drives[v.drive];
    auto stack = stacks.find(v.drive);
    if (stack == stacks.end()) stack = stacks.emplace(v.drive, stacked_devices(d)).first;
    devices.emplace_back(v.number, volume_devices(stack->second, d, v));
  }
  // The path is looked up without the lock: a share that does not answer
  // holds this call alone.
  hold.unlock();
  std::optional<dev_t> device = path_device(host);
  uint32_t found = 0;
  for (const auto& [number, shown] : devices)
    if (device && std::find(shown.begin(), shown.end(), *device) != shown.end()) found = number;
  if (!found) return SB_ERROR_NOT_FOUND;
  *volumeNumber = found;
  return SB_OK;
}

uint32_t sbCreateVolume(sbHandle drive, uint32_t startLow, uint32_t startHigh, uint32_t countLow,
                        uint32_t countHigh, uint32_t* volumeNumber, uint8_t letter, uint32_t, uint32_t,
                        sbHandle* volume) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  fryzo_object* o = find_handle(lib, drive, ObjectKind::Drive);
  if (!o) return SB_ERROR_INVALID_HANDLE;
  if (!volumeNumber || !volume || !valid_letter(letter)) return SB_ERROR_INVALID_PARAMETER;
  const Drive& d = lib.drives[o->index];
  uint64_t start = (uint64_t(startHigh) << 32) | startLow;
  uint64_t count = (uint64_t(countHigh) << 32) | countLow;
  if (count == 0 || start == 0 || start > d.sector_count || count > d.sector_count - start)
    return SB_ERROR_SECTOR_NOT_FOUND;
  Volume* v = nullptr;
  size_t index = 0;
  for (size_t i = 0; i < lib.volumes.size(); ++i)
    if (!lib.volumes[i].deleted && lib.volumes[i].drive == o->index && lib.volumes[i].first_sector == start) {
      v = &lib.volumes[i];
      index = i;
    }
  if (letter && letter_taken(lib, letter, v)) return SB_ERROR_ALREADY_ASSIGNED;
  if (!v) {
    int number = 0;
    for (const FoundPartition& p : scan_partitions(d))
      if (p.first_sector == start) number = p.number;
    v = &add_volume(lib, o->index, start, count, number);
    index = lib.volumes.size() - 1;
  }
  v->sector_count = count;
  if (letter) {
    v->settings.letter = letter;
    keep_volume_letter(lib, *v);
  }
  *volumeNumber = v->number;
  *volume = new_handle(lib, ObjectKind::Volume, index);
  return SB_OK;
}

uint32_t sbDeleteVolume(sbHandle volume) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Volume* v = volume_of(lib, volume);
  if (!v) return SB_ERROR_INVALID_HANDLE;
  // Its partition is about to be written over: held until the commit.
  hold_deleted_volume(lib, *v);
  v->deleted = true;
  if (v->settings.letter != 0) {
    v->settings.letter = 0;
    keep_volume_letter(lib, *v);
  }
  return SB_OK;
}

uint32_t sbGetVolumeOpenedFiles(sbHandle volume, uint32_t* size, void* buffer) {
  Library& lib = library();
  std::vector<OpenFiles> files;
  std::vector<dev_t> devices, nodes;
  {
    std::lock_guard<std::mutex> guard(lib.mutex);
    Volume* v = volume_of(lib, volume);
    if (!v) return SB_ERROR_INVALID_HANDLE;
    if (!size) return SB_ERROR_INVALID_PARAMETER;
    files = v->settings.open_files;
    devices = volume_devices(lib.drives[v->drive], *v);
    nodes = volume_nodes(lib.drives[v->drive], devices);
  }
  // The host's processes are read without the lock.
  std::vector<OpenFiles> host = files_open_on(devices, nodes);
  files.insert(files.end(), host.begin(), host.end());
  if (files.empty()) {
    *size = 0;
    return SB_OK;
  }
  std::vector<uint8_t> block(4);
  le::put32(block.data(), static_cast<uint32_t>(files.size()));
  for (const OpenFiles& f : files) {
    size_t at = block.size();
    block.resize(at + 4);
    le::put32(block.data() + at, f.process_id);
    auto unit = [&](char16_t c) {
      size_t pos = block.size();
      block.resize(pos + 2);
      le::put16(block.data() + pos, c);
    };
    for (const std::u16string& name : f.names) {
      if (name.empty()) continue;  // an empty name would end the list early
      for (char16_t c : name) unit(c);
      unit(0);
    }
    unit(0);
  }
  if (!buffer) {
    *size = static_cast<uint32_t>(block.size());
    return SB_OK;
  }
  if (*size < block.size()) {
    *size = static_cast<uint32_t>(block.size());
    return SB_ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(buffer, block.data(), block.size());
  *size = static_cast<uint32_t>(block.size());
  return SB_OK;
}

uint32_t sbGetVolumeStat(sbHandle volume, SbVolumeStat* stat) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Volume* v = volume_of(lib, volume);
  if (!v) return SB_ERROR_INVALID_HANDLE;
  if (!stat || stat->size != sizeof(SbVolumeStat)) return SB_ERROR_INVALID_PARAMETER;
  stat->value = v->written;
  return SB_OK;
}

uint32_t sbLockVolume(sbHandle volume, uint32_t kind) {
  Library& lib = library();
  std::unique_lock<std::mutex> hold(lib.mutex);
  Volume* v = volume_of(lib, volume);
  if (!v) return SB_ERROR_INVALID_HANDLE;
  const fryzo_object* self = volume;
  if (kind == SB_LOCK_SHARED) {
    if (v->exclusive && v->exclusive != self) return SB_ERROR_SHARING_VIOLATION;
    v->shared.insert(self);
    return SB_OK;
  }
  if (kind != SB_LOCK_EXCLUSIVE) return SB_ERROR_INVALID_PARAMETER;
  if (v->exclusive == self) return SB_OK;
  auto taken = [&](const Volume& held) {
    bool others_shared =
        static_cast<size_t>(std::count(held.shared.begin(), held.shared.end(), self)) != held.shared.size();
    return (held.exclusive && held.exclusive != self) || others_shared || !held.settings.open_files.empty();
  };
  if (taken(*v)) return SB_ERROR_SHARING_VIOLATION;
  const size_t drive = v->drive;
  const Drive& d = lib.drives[drive];
  const std::vector<StackedDevice> stack = stacked_devices(d);
  const std::vector<dev_t> devices = volume_devices(stack, d, *v);
  const std::vector<dev_t> nodes = volume_nodes(d, devices);
  std::vector<dev_t> claiming = volume_claims(stack, d, *v);
  const std::vector<ShownBytes> yielded = lock_begins(lib, drive, claiming);
  // While this library holds the whole disk for a write, that claim holds
  // the partition too, and the loops over it that were free.
  std::optional<dev_t> partition = partition_device(d, *v);
  const bool by_disk = d.claim >= 0;
  if (by_disk && partition) std::erase(claiming, *partition);
  for (const Claim& held : d.loop_claims) std::erase(claiming, held.device);
  // So do the devices a restore's hold on the drive claims.
  for (const Claim& held : d.held_devices) std::erase(claiming, held.device);
  // The kernel is asked without the lock; the volume is looked at again after.
  hold.unlock();
  std::vector<Claim> claims;
  uint32_t claimed = claim_devices(claiming, &claims);
  // Beside the kernel's claims: a program that has a device node open
  // without claiming it (a FUSE driver serving the partition, a virtual
  // machine), and a file still open after a lazy unmount.
  bool busy = claimed == SB_ERROR_SHARING_VIOLATION || !files_open_on(devices, nodes).empty();
  hold.lock();
  v = volume_of(lib, volume);
  uint32_t result = !v ? SB_ERROR_INVALID_HANDLE : busy || taken(*v) ? SB_ERROR_SHARING_VIOLATION : claimed;
  // What a refused lock found in use (its devices, those it claims among
  // them) is written past only once the user chooses to
  // (sbAllowWriteInUse); what a lock has is the library's own.
  if (v && result != SB_OK) v->refused = devices;
  if (result != SB_OK) {
    release_claims(claims);
    lock_refused(lib, drive, yielded);
    return result;
  }
  lock_had(lib, *v, devices);
  v->claims = std::move(claims);
  v->claimed_by_disk = by_disk;
  v->exclusive = self;
  return SB_OK;
}

uint32_t sbAllowWriteInUse(sbHandle volume) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Volume* v = volume_of(lib, volume);
  if (!v) return SB_ERROR_INVALID_HANDLE;
  allow_in_use(lib, *v);
  return SB_OK;
}

uint32_t sbUnlockVolume(sbHandle volume) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Volume* v = volume_of(lib, volume);
  if (!v) return SB_ERROR_INVALID_HANDLE;
  const fryzo_object* self = volume;
  bool held = v->exclusive == self || v->shared.count(self);
  if (v->exclusive == self) {
    v->exclusive = nullptr;
    release_volume_claims(lib, *v);
    v->claimed_by_disk = false;
  }
  v->shared.erase(self);
  return held ? SB_OK : SB_ERROR_NOT_LOCKED;
}

uint32_t sbDismountVolume(sbHandle volume) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Volume* v = volume_of(lib, volume);
  if (!v) return SB_ERROR_INVALID_HANDLE;
  for (dev_t device : volume_devices(lib.drives[v->drive], *v))
    if (!unmount_all(device)) return SB_ERROR_SHARING_VIOLATION;
  // Open files are closed by force, as the system does on a dismount.
  v->settings.open_files.clear();
  v->settings.mounted = false;
  return SB_OK;
}

uint32_t sbSetVolumeLetter(sbHandle volume, uint8_t letter) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Volume* v = volume_of(lib, volume);
  if (!v) return SB_ERROR_INVALID_HANDLE;
  if (!valid_letter(letter)) return SB_ERROR_INVALID_PARAMETER;
  if (letter && letter_taken(lib, letter, v)) return SB_ERROR_ALREADY_ASSIGNED;
  if (v->settings.letter != letter) {
    v->settings.letter = letter;
    keep_volume_letter(lib, *v);
  }
  return SB_OK;
}

}  // extern "C"
