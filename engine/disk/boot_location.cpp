// boot_location.cpp --- finding, storing and clearing the boot target of a private record
#include "engine/disk/boot_location.h"

#include "engine/disk/computer.h"
#include "engine/disk/holder.h"
#include "engine/disk/model_refresh.h"
#include "engine/disk/partition_table.h"
#include "engine/disk/plain_disk.h"
#include "library/endian.h"

namespace volcore {

namespace {

// Looks up the boot target stored in a disk's boot record, and changes or clears it.
// findBootLocation fills a BootLocation with the record's bytes and the disk they came from; a
// caller edits it and passes it to applyBootLocation, which writes it back to that disk.
// clearBootTarget runs this pair for both lookups, while isBootTarget only reads.
BootRecordBytes recordOf(stddisk* d) {
  BootRecordBytes b;
  if (const uint8_t* r = d->bootRecord()) {
    b.sector = le::get32(r);
    b.drive = r[4];
    b.extra[0] = r[5];
    b.extra[1] = r[6];
  }
  return b;
}

}  // namespace

bool findBootLocation(BootLocation& loc, stddisk* disk, uint32_t start, uint32_t size, bool skipBootDisk) {
  const uint8_t useOwn = loc.useOwnDisk;
  stddisk* examined = nullptr;
  uint8_t wanted = 0;
  if (disk && !useOwn) {
    examined = biosBootDisk(disk);
    wanted = disk->biosDrive;
  } else if (disk) {
    examined = skipBootDisk && disk->biosDriveKnown && disk->biosDrive == 0x80 ? nullptr : disk;
    wanted = 0x80;
  }
  if (examined && examined->hasBootRecord()) {
    const BootRecordBytes b = recordOf(examined);
    // The target counts as a range of one sector: with start 63 and size 100, sectors 63 to 162
    // match.
    if (b.drive == wanted && rangesOverlap(start, size, b.sector, 1)) {
      loc.sector = b.sector;
      loc.drive = b.drive;
      loc.extra[0] = b.extra[0];
      loc.extra[1] = b.extra[1];
      loc.disk = examined;
      return true;
    }
  }
  // Wipe old results but keep the caller's choice of lookup; the null disk tells applyBootLocation
  // that there is nothing to write.
  loc = BootLocation{};
  loc.useOwnDisk = useOwn;
  return false;
}

void applyBootLocation(const BootLocation& loc) {
  if (!loc.disk) return;
  loc.disk->setHasBootRecord(true);
  if (uint8_t* r = loc.disk->bootRecord()) {
    le::put32(r, loc.sector);
    r[4] = loc.drive;
    r[5] = loc.extra[0];
    r[6] = loc.extra[1];
    r[7] = 0;
  }
  if (holder* root = loc.disk->rootTable()) root->setDirty(true);
  refreshComputer(loc.disk->computer, true, loc.disk, false);
}

bool isBootTarget(holder* p) {
  if (!p) return false;
  BootLocation loc;
  return findBootLocation(loc, p->disk, p->startSector, p->sectorCount, false) && loc.sector && loc.drive;
}

void clearBootTarget(holder* p) {
  if (!p) return;
  for (uint8_t own : {0, 1}) {
    BootLocation loc;
    loc.useOwnDisk = own;
    // For a disk that is itself drive 0x80, both passes would look for drive 0x80 on the boot
    // disk, so the second one skips it.
    if (!findBootLocation(loc, p->disk, p->startSector, p->sectorCount, own != 0)) continue;
    loc.sector = 0;
    loc.drive = 0;
    applyBootLocation(loc);
  }
}

}  // namespace volcore
