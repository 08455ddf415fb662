// physical_disk.cpp --- disk_w construction, sector transfer, layout commit; opening the drives
//
// Notes:
// - The library's drive record is in-memory data from outside: the sector
//   size is checked before it sizes the shared buffer, texts are read only
//   up to their fixed field lengths.
// - A commit that passes the layout lets the system take the tables first and
//   then writes them again, so the engine's own contents (private record,
//   hidden types) are what ends up on disk.
#include "engine/disk/physical_disk.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "engine/base/hooks.h"
#include "engine/device/chs.h"
#include "engine/disk/computer.h"
#include "engine/disk/holder.h"
#include "engine/disk/model_refresh.h"
#include "engine/disk/partition_type.h"
#include "engine/disk/tree_order.h"
#include "library/endian.h"

namespace volcore {

namespace {

bool plausibleSectorSize(uint32_t size) {
  return size >= 128 && size <= 65536 && (size & (size - 1)) == 0;
}

}  // namespace

disk_w::disk_w(sbHandle handle, uint32_t index, bool canWrite, bool useLibrarySize)
    : driveHandle(handle), driveIndex(index) {
  SbDriveInfo info{};
  info.size = sizeof info;
  info.sectorsPerTrack = 0;
  // A drive of no sectors would pass as one of 2^32 below: not describable.
  if (sbGetDriveInfo(handle, &info) != SB_OK || info.sectorsPerTrack == 0 ||
      !(info.infoFlags & SB_INFO_GEOMETRY) || info.sectorCount == 0)
    return;
  maxHead = static_cast<uint8_t>(std::min<uint32_t>(info.heads - 1, 255));
  sectorsPerTrack = static_cast<uint8_t>(std::min<uint32_t>(info.sectorsPerTrack, 63));
  const uint32_t last =
      info.sectorCount - 1 < 0xFFFFFFFFull ? static_cast<uint32_t>(info.sectorCount - 1) : 0xFFFFFFFFu;

  if (info.biosDrive >= 0x80 && info.biosDrive <= 0xFF) {
    const uint8_t savedSpt = sectorsPerTrack, savedHead = maxHead;
    const uint32_t savedLast = lastSector, savedCyl = lastCylinder;
    if (info.infoFlags & SB_INFO_BIOS_REGISTERS) {
      const uint8_t regs[4] = {0, info.biosDH, static_cast<uint8_t>(info.biosCX),
                               static_cast<uint8_t>(info.biosCX >> 8)};
      const ChsAddress g = unpackChs(regs, true);
      sectorsPerTrack = g.sector;
      maxHead = g.head;
      lastCylinder = g.cylinder;
    } else {
      lastSector = last;
      lastCylinder = std::min<uint32_t>(last / (maxHead + 1u) / sectorsPerTrack, 1023);
    }
    const bool extended = (info.infoFlags & SB_INFO_BIOS_EXTENDED) == SB_INFO_BIOS_EXTENDED;
    if (extended) setBiosParameters(info.biosParameters);
    if (applyBiosGeometry(*this)) {
      biosDriveKnown = true;
      biosDrive = static_cast<uint8_t>(info.biosDrive);
      if (!extended && useLibrarySize) {
        hasExtendedSize_ = true;
        extendedLastSector = last;
      }
    } else {
      sectorsPerTrack = savedSpt;
      maxHead = savedHead;
      lastSector = savedLast;
      lastCylinder = savedCyl;
    }
  }
  if (sectorsPerTrack == 0) return;  // a BIOS answer cannot leave us without a geometry
  lastSector = last;
  lastCylinder = last / (maxHead + 1u) / sectorsPerTrack;

  if (!plausibleSectorSize(info.bytesPerSector) || !setSectorSize(*this, info.bytesPerSector)) return;
  setDriveAddress(*this, info.addressKind, info.address1, info.address2, info.address3);
  char16_t model16[sizeof info.model];
  uint32_t n = 0;
  while (n < sizeof info.model && info.model[n]) {
    model16[n] = static_cast<unsigned char>(info.model[n]);
    ++n;
  }
  setModel(*this, model16, n);
  writable = canWrite;
  uint32_t len = 0;
  while (len < std::size(info.deviceName) && info.deviceName[len]) ++len;
  devicePath.assign(info.deviceName, len);
  opened = true;
  ok_ = true;
}

disk_w::~disk_w() {
  if (driveHandle) sbClose(driveHandle);
}

namespace {

// The library's call, again while another program holds sectors it would
// write (a partition the system still shows over them, mounted) and the
// user answers Retry to the question of a drive in use; nothing was written
// there yet. Its last answer, or none when the user gave up (or, without
// `ask`, had given up already).
std::optional<uint32_t> whileInUse(const std::function<uint32_t()>& call, bool ask = true) {
  uint32_t answer = call();
  while (answer == SB_ERROR_SHARING_VIOLATION) {
    if (!ask || diskIoQuestion(0, false, nullptr, 0) != kDiskIoRetry) return std::nullopt;
    answer = call();
  }
  return answer;
}

}  // namespace

bool disk_w::holdWhole() {
  return whileInUse([&] { return sbHoldDrive(driveHandle); }).has_value();
}

bool disk_w::RawTransfer(uint8_t op, uint32_t start, void* buffer, uint32_t count) {
  switch (op) {
    case kTransferRead:
      return sbReadDrive(driveHandle, start, 0, count, buffer) == SB_OK;
    case kTransferWrite: {
      // After the user gave up a write of this operation, its writes put
      // things back: the user is not asked again.
      const std::optional<uint32_t> answer =
          whileInUse([&] { return sbWriteDrive(driveHandle, start, 0, count, buffer); }, !operationGaveUpWrite());
      if (!answer) markWriteGivenUp();
      return answer == SB_OK;
    }
    case kTransferCommit:
      return commitLayout();
    default:
      return false;
  }
}

std::vector<uint8_t> buildLayoutRecord(stddisk* disk) {
  constexpr size_t kHeader = sizeof(SbLayoutHeader), kEntry = sizeof(SbLayoutEntry);
  std::vector<uint8_t> record(kHeader, 0);
  holder* root = disk->rootTable();
  table_holder* t = root && root->isTable() ? static_cast<table_holder*>(root) : nullptr;
  uint32_t count = 0;
  // The tree holds no cycle; the cap keeps a damaged one finite all the same.
  for (int guard = 0; t && guard < 130; ++guard) {
    t->dirty = true;
    table_holder* nextTable = nullptr;
    for (const SlotEntry& e : t->slots) {
      uint8_t out[kEntry] = {};
      const uint64_t start = e.used() && e.holder ? uint64_t{e.holder->startSector} * disk->sectorSize : 0;
      le::put64(out + offsetof(SbLayoutEntry, startingOffset), start);
      le::put64(out + offsetof(SbLayoutEntry, length), uint64_t{e.count()} * disk->sectorSize);
      le::put32(out + offsetof(SbLayoutEntry, hiddenSectors), e.relStart());
      uint8_t type = e.type();
      if (e.kind == kSlotEmptied) type = 0;
      else if (e.kind == kSlotHidden) type = kNoFsPartitionType;
      out[offsetof(SbLayoutEntry, type)] = type;
      out[offsetof(SbLayoutEntry, bootIndicator)] = e.active() ? 1 : 0;
      out[offsetof(SbLayoutEntry, rewrite)] = 1;
      record.insert(record.end(), out, out + kEntry);
      ++count;
      if (!nextTable && e.kind == kSlotOrdinary && e.used() && isExtendedType(e.type()) && e.holder &&
          e.holder->isTable())
        nextTable = static_cast<table_holder*>(e.holder);
    }
    t = nextTable;
  }
  le::put32(record.data() + offsetof(SbLayoutHeader, count), count);
  return record;
}

bool disk_w::commitLayout() {
  if (!dirty) return true;
  const bool pass = computer && computer->passLayoutOnCommit;
  std::vector<uint8_t> record;
  if (pass) record = buildLayoutRecord(this);
  const uint32_t result = sbInvalidateDrive(driveHandle, pass ? record.data() : nullptr);
  if (pass) refreshComputer(computer, true, this, false);
  if (result == SB_ERROR_RESTART_NEEDED) {
    if (computer) computer->restartNeeded = true;
  } else if (result != SB_OK) {
    return false;
  }
  dirty = false;
  return true;
}

bool openPhysicalDisks(da_computer* computer, uint32_t sessionFlags) {
  if (!computer) return false;
  SbInitInfo init{};
  init.size = sizeof init;
  if (sbInitLib(&init) != SB_OK) {
    computer->status = 2;
    return false;
  }
  if ((init.conditions & SB_CONDITION_READ_ONLY) && !(sessionFlags & 0x2)) {
    computer->status = 3;
    return false;
  }
  if ((init.conditions & SB_CONDITION_RESTRICTED) && !(sessionFlags & 0x1)) {
    computer->status = 1;
    return false;
  }
  const bool win9x = (init.systemFlags & SB_SYSTEM_WIN9X) != 0;
  if (win9x) {
    computer->win9x = true;
    computer->systemFamily = (init.systemFlags & SB_SYSTEM_FAT16_FAMILY) ? 2 : 3;
    computer->currentLetterFamily = 8;
  } else {
    computer->passLayoutOnCommit = (init.systemFlags & SB_SYSTEM_PASS_LAYOUT) != 0;
    computer->currentLetterFamily = 7;
  }
  uint32_t count = 0;
  if (sbGetDrives(&count) != SB_OK || count == 0) return false;
  bool added = false;
  for (uint32_t i = 1; i <= count; ++i) {
    sbHandle handle = nullptr;
    if (sbOpenDrive(i, &handle) != SB_OK) continue;
    auto* disk = new disk_w(handle, i, !(init.conditions & SB_CONDITION_READ_ONLY), !win9x);
    if (disk->ok()) {
      diskAppend(computer, disk);
      added = true;
    } else {
      disk->computer = nullptr;  // never listed: nothing to unlink
      delete disk;
      giveBackDiskNumber();
    }
  }
  return added;
}

}  // namespace volcore
