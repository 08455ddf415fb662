// plain_disk.cpp --- plain and local disks: probe state, trees, BIOS geometry
#include "engine/disk/plain_disk.h"

#include <cstring>

#include "engine/device/chs.h"
#include "engine/disk/computer.h"
#include "engine/disk/holder.h"
#include "library/endian.h"

namespace volcore {

plain_disk::plain_disk() { writable = true; }

plain_disk::~plain_disk() {
  releasePartitions();
  delete baselineRoot_;
  baselineRoot_ = nullptr;
  listDeleteAll(spaces);
  if (computer) diskUnlink(computer, this);
}

void plain_disk::saveProbeState() {
  savedOverlayType_ = overlayType_;
  savedUseLbaTypes_ = useLbaTypes_;
}

void plain_disk::restoreProbeState() {
  overlayType_ = savedOverlayType_;
  useLbaTypes_ = savedUseLbaTypes_;
}

void plain_disk::detachHolders() {
  while (holder* h = holders.first) {
    listUnlink(holders, h);
    if (h->isFreeSpace()) delete h;  // tables and partitions stay with their tables
  }
}

void plain_disk::releasePartitions() {
  detachHolders();
  delete rootTable_;  // a table deletes the holders of its entries
  rootTable_ = nullptr;
}

holder* plain_disk::rootTable() { return rootTable_; }

void plain_disk::setBiosParameters(const uint8_t* block) {
  biosParameters_.reset(new uint8_t[33]);
  std::memcpy(biosParameters_.get(), block, 33);
}

BootRecordBytes plain_disk::bootLocation() const {
  BootRecordBytes b;
  b.sector = le::get32(bootRecord_);
  b.drive = bootRecord_[4];
  b.extra[0] = bootRecord_[5];
  b.extra[1] = bootRecord_[6];
  return b;
}

void plain_disk::setBootLocation(const BootRecordBytes& b) {
  le::put32(bootRecord_, b.sector);
  bootRecord_[4] = b.drive;
  bootRecord_[5] = b.extra[0];
  bootRecord_[6] = b.extra[1];
  bootRecord_[7] = 0;
}

local_disk::local_disk() { computer = getLocalComputer(); }

bool applyBiosGeometry(plain_disk& disk) {
  if (disk.sectorsPerTrack == 0) return false;
  const ChsAddress g = diskGeometry(disk);
  disk.lastSector = ChsToLba(g, g);
  disk.chsLastSector = disk.lastSector;
  const uint8_t* bpb = disk.biosParameters();
  // Extended block: bytes 19-26 the u64 sector count, 27-28 bytes per sector.
  if (bpb && le::get16(bpb + 27) == 512) {
    const uint64_t count = le::get64(bpb + 19);
    const uint32_t high = static_cast<uint32_t>(count >> 32);
    const uint32_t low = static_cast<uint32_t>(count);
    if (high != 0 || low > disk.lastSector) {
      // A zero low half with a zero high half cannot get here (0 > lastSector is false).
      disk.lastSector = high != 0 ? 0xFFFFFFFFu : low - 1;
      disk.lastCylinder = disk.lastSector / (disk.maxHead + 1u) / disk.sectorsPerTrack;
    }
    disk.hasExtendedSize_ = true;
  }
  disk.extendedLastSector = disk.lastSector;
  return true;
}

}  // namespace volcore
