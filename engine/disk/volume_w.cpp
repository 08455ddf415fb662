// volume_w.cpp --- vol_handler_w over the disk library's volume calls
#include "engine/disk/volume_w.h"

#include <cstring>

#include "engine/disk/holder.h"
#include "engine/disk/physical_disk.h"

namespace volcore {

vol_handler_w::vol_handler_w() { lockState = kLockShared; }

vol_handler_w::vol_handler_w(uint32_t number, sbHandle handle, uint8_t letter)
    : number_(number), handle_(handle), letter_(letter) {
  lockState = 0;
}

vol_handler_w::~vol_handler_w() {
  if (twin) {
    twin->twin = nullptr;  // the twin now owns the library handle alone
  } else if (handle_) {
    sbClose(handle_);
  }
}

vol_handler* vol_handler_w::clone() {
  auto* copy = new vol_handler_w(number_, handle_, letter_);
  copy->ignoreLock = ignoreLock;
  copy->lockState = lockState;
  // A handler has one twin at most: the older pairing gives way.
  if (twin) twin->twin = nullptr;
  twin = copy;
  copy->twin = this;
  return copy;
}

bool vol_handler_w::isMounted() {
  if (!handle_) return true;
  SbVolumeInfo info{};
  info.size = sizeof info;
  if (sbGetVolumeInfo(handle_, &info) != SB_OK) return true;  // unknown: assume in use
  return (info.flags & SB_VOLUME_MOUNTED) != 0;
}

void vol_handler_w::close() {
  // A twin shares the handle: only the last one may close it.
  if (handle_ && !twin) sbClose(handle_);
  clear();
}

bool vol_handler_w::createVolume(partition_holder* partition) {
  auto* disk = partition ? dynamic_cast<disk_w*>(partition->disk) : nullptr;
  if (!disk) return false;
  uint32_t number = 0;
  sbHandle handle = nullptr;
  if (sbCreateVolume(disk->driveHandle, partition->startSector, 0, partition->sectorCount, 0, &number,
                     letter_, 0, 0, &handle) != SB_OK)
    return false;
  if (handle_ && !twin) sbClose(handle_);
  number_ = number;
  handle_ = handle;
  if (auto* t = static_cast<vol_handler_w*>(twin)) {
    t->number_ = number;
    t->handle_ = handle;
  }
  return true;
}

void vol_handler_w::deleteVolume() {
  if (!handle_) return;
  sbDeleteVolume(handle_);
  // The library keeps the handle until it is closed; neither twin needs it now.
  sbClose(handle_);
  clear();
  if (twin) twin->clear();
}

std::vector<uint8_t> vol_handler_w::openedFiles() {
  std::vector<uint8_t> bytes;
  if (!handle_) return bytes;
  uint32_t size = 0;
  if (sbGetVolumeOpenedFiles(handle_, &size, nullptr) != SB_OK || size == 0) return bytes;
  // The size comes from outside: keep it to what a list of open files can be.
  if (size > (16u << 20)) return bytes;
  bytes.resize(size);
  uint32_t filled = size;
  if (sbGetVolumeOpenedFiles(handle_, &filled, bytes.data()) != SB_OK || filled > size) return {};
  // Handed on as the library gave it, with its own length.
  bytes.resize(filled);
  return bytes;
}

uint64_t vol_handler_w::volumeStats() {
  if (!handle_) return 0;
  SbVolumeStat stat{};
  stat.size = sizeof stat;
  return sbGetVolumeStat(handle_, &stat) == SB_OK ? stat.value : 0;
}

bool vol_handler_w::lockShared() { return !handle_ || sbLockVolume(handle_, SB_LOCK_SHARED) == SB_OK; }
bool vol_handler_w::lockExclusive() {
  return !handle_ || sbLockVolume(handle_, SB_LOCK_EXCLUSIVE) == SB_OK;
}
bool vol_handler_w::applyLetter() { return handle_ && sbSetVolumeLetter(handle_, letter_) == SB_OK; }
bool vol_handler_w::dismount() { return handle_ && sbDismountVolume(handle_) == SB_OK; }
bool vol_handler_w::unlock() { return handle_ && sbUnlockVolume(handle_) == SB_OK; }
void vol_handler_w::allowWriteInUse() {
  if (handle_) sbAllowWriteInUse(handle_);
}

void vol_handler_w::clear() {
  number_ = 0;
  handle_ = nullptr;
}

}  // namespace volcore
