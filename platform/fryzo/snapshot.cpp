// fryzo stand-in: point-in-time snapshots of a volume for live imaging.
//
// Notes: the frozen view is copy-on-write at sector level. Every write that
// goes through this library (sbWriteDrive) first saves, for each started
// snapshot of an overlapping volume, the sectors it replaces; reads of the
// snapshot take saved sectors before the drive's current ones. Writes made to
// the image file behind the library's back are not seen.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/fryzo/state.h"

namespace fryzo {
namespace {

Snapshot* snapshot_of(Library& lib, sbHandle handle) {
  fryzo_object* o = find_handle(lib, handle, ObjectKind::Snapshot);
  if (!o || !o->snapshot || o->snapshot->volume >= lib.volumes.size()) return nullptr;
  return o->snapshot.get();
}

}  // namespace
}  // namespace fryzo

using namespace fryzo;

extern "C" {

uint32_t sbCreateSnapshot(sbHandle volume, sbHandle* snapshot) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  fryzo_object* o = find_handle(lib, volume, ObjectKind::Volume);
  if (!o || o->index >= lib.volumes.size() || lib.volumes[o->index].deleted) return SB_ERROR_INVALID_HANDLE;
  if (!snapshot) return SB_ERROR_INVALID_PARAMETER;
  sbHandle h = new_handle(lib, ObjectKind::Snapshot, o->index);
  h->snapshot = std::make_unique<Snapshot>();
  h->snapshot->volume = o->index;
  lib.volumes[o->index].snapshots.push_back(h->snapshot.get());
  *snapshot = h;
  return SB_OK;
}

uint32_t sbLock(sbHandle snapshot) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Snapshot* s = snapshot_of(lib, snapshot);
  if (!s) return SB_ERROR_INVALID_HANDLE;
  s->locked = true;
  return SB_OK;
}

uint32_t sbUnlock(sbHandle snapshot) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Snapshot* s = snapshot_of(lib, snapshot);
  if (!s) return SB_ERROR_INVALID_HANDLE;
  s->locked = false;
  lib.unlocked.notify_all();
  return SB_OK;
}

uint32_t sbSetBitmap(sbHandle snapshot, const SbBitmapRequest* request) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Snapshot* s = snapshot_of(lib, snapshot);
  if (!s) return SB_ERROR_INVALID_HANDLE;
  if (!request || request->size != sizeof(SbBitmapRequest)) return SB_ERROR_INVALID_PARAMETER;
  const Volume& v = lib.volumes[s->volume];
  uint64_t blocks = request->blockCount;
  uint64_t spb = request->sectorsPerBlock;
  // The block area must lie inside the volume, and the bitmap must be as long as it says.
  if (spb == 0 || request->firstSector > v.sector_count || blocks * spb > v.sector_count - request->firstSector ||
      request->bitmapBytes != (blocks + 7) / 8 || (blocks && !request->words))
    return SB_ERROR_INVALID_PARAMETER;
  s->first_block_sector = request->firstSector;
  s->sectors_per_block = request->sectorsPerBlock;
  s->used.assign(blocks, false);
  for (uint64_t b = 0; b < blocks; ++b) s->used[b] = (request->words[b / 32] >> (b % 32)) & 1;
  s->changed.clear();
  return SB_OK;
}

uint32_t sbStart(sbHandle snapshot) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Snapshot* s = snapshot_of(lib, snapshot);
  if (!s) return SB_ERROR_INVALID_HANDLE;
  s->started = true;
  s->frozen.clear();
  return SB_OK;
}

uint32_t sbRead(sbHandle snapshot, SbReadRequest* request) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Snapshot* s = snapshot_of(lib, snapshot);
  if (!s) return SB_ERROR_INVALID_HANDLE;
  if (!request || request->size != sizeof(SbReadRequest)) return SB_ERROR_INVALID_PARAMETER;
  const Volume& v = lib.volumes[s->volume];
  const Drive& d = lib.drives[v.drive];
  request->served = 0;
  uint64_t first = request->firstSector;
  if (request->sectorCount == 0 || first >= v.sector_count) return SB_ERROR_SECTOR_NOT_FOUND;
  uint64_t n = std::min<uint64_t>(request->sectorCount, v.sector_count - first);
  if (request->buffer) {
    uint64_t fit = request->bufferSize / d.sector_size;
    if (fit == 0) return SB_ERROR_INSUFFICIENT_BUFFER;
    n = std::min(n, fit);
  }
  if (lib.settings.max_served) n = std::min<uint64_t>(n, lib.settings.max_served);
  if (request->buffer) {
    uint8_t* out = static_cast<uint8_t*>(request->buffer);
    if (uint32_t e = read_sectors(d, v.first_sector + first, n, out)) return e;
    for (uint64_t i = 0; i < n; ++i) {
      auto saved = s->frozen.find(first + i);
      if (saved != s->frozen.end()) std::memcpy(out + i * d.sector_size, saved->second.data(), d.sector_size);
    }
    // Blocks read are copied: no more hints for them.
    if (s->sectors_per_block && first + n > s->first_block_sector) {
      uint64_t from = first > s->first_block_sector ? first - s->first_block_sector : 0;
      uint64_t to = first + n - s->first_block_sector;
      for (uint64_t b = from / s->sectors_per_block; b * s->sectors_per_block < to && b < s->used.size(); ++b) {
        s->used[b] = false;
        s->changed.erase(b);
      }
    }
  }
  request->served = static_cast<uint32_t>(n);
  return SB_OK;
}

uint32_t sbGetReadInfo(sbHandle snapshot, SbReadHint* hint) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  Snapshot* s = snapshot_of(lib, snapshot);
  if (!s) return SB_ERROR_INVALID_HANDLE;
  if (!hint || hint->size != sizeof(SbReadHint)) return SB_ERROR_INVALID_PARAMETER;
  hint->flags = 0;
  hint->sector = 0;
  if (!s->changed.empty()) {
    // The block most at risk: written since the start and still to be copied.
    hint->sector = s->first_block_sector + *s->changed.begin() * s->sectors_per_block;
    hint->flags = SB_HINT_VALID;
  }
  return SB_OK;
}

uint32_t sbReadVolume(sbHandle volume, uint64_t start, uint32_t count, void* buffer) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.mutex);
  fryzo_object* o = find_handle(lib, volume, ObjectKind::Volume);
  if (!o || o->index >= lib.volumes.size() || lib.volumes[o->index].deleted) return SB_ERROR_INVALID_HANDLE;
  const Volume& v = lib.volumes[o->index];
  if (count == 0) return SB_OK;
  if (!buffer) return SB_ERROR_INVALID_PARAMETER;
  if (start >= v.sector_count || count > v.sector_count - start) return SB_ERROR_SECTOR_NOT_FOUND;
  return read_sectors(lib.drives[v.drive], v.first_sector + start, count, buffer);
}

}  // extern "C"
