// device.cpp --- stddisk: counting transfer, bad-sector fallback, numbering, shared buffer
#include "engine/base/device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "engine/base/error.h"
#include "engine/base/hooks.h"

namespace volcore {

namespace {

uint32_t gScratch;
// Per thread: each engine operation runs on one, and a test may run another.
thread_local bool tWriteGivenUp = false;
thread_local int tGivenUpScopes = 0;
thread_local bool tOperationGaveUp = false;
uint32_t gDiskCounter = 1;  // the number the next disk takes
uint32_t gLiveDisks = 0;
uint8_t* gSharedBuffer = nullptr;
uint32_t gSharedBufferSize = 0;

uint32_t NowMs() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  // 0 means "no sample running": never answer it.
  uint32_t v = static_cast<uint32_t>(ms);
  return v ? v : 1;
}

}  // namespace

uint32_t& transferScratch() { return gScratch; }

void markWriteGivenUp() {
  tWriteGivenUp = true;
  if (tGivenUpScopes > 0) tOperationGaveUp = true;
}
bool writeGivenUp() { return tWriteGivenUp; }

const ErrorEntry& writeFailure() {
  if (!tWriteGivenUp) return ErrWrite;
  tWriteGivenUp = false;
  return ErrCanceled;
}

GivenUpScope::GivenUpScope() { ++tGivenUpScopes; }

GivenUpScope::~GivenUpScope() {
  if (--tGivenUpScopes == 0) tOperationGaveUp = false;
}

bool operationGaveUpWrite() { return tOperationGaveUp; }

stddisk::stddisk() : diskNumber(gDiskCounter++) {
  ++gLiveDisks;
  setSectorSize(*this, 512);
}

stddisk::~stddisk() {
  if (--gLiveDisks == 0) {
    delete[] gSharedBuffer;
    gSharedBuffer = nullptr;
    gSharedBufferSize = 0;
  }
}

uint32_t stddisk::lastChsSector() {
  uint64_t cylinders = std::min<uint32_t>(lastCylinder, 1023);
  uint64_t last = (cylinders * (uint64_t{maxHead} + 1) + maxHead) * sectorsPerTrack +
                  sectorsPerTrack - 1;
  return static_cast<uint32_t>(std::min<uint64_t>(last, lastSector));
}

uint32_t stddisk::diskIndex() {
  uint32_t n = 1;
  for (stddisk* d = prev; d; d = d->prev) ++n;
  return n;
}

bool stddisk::Transfer(uint8_t op, uint32_t start, void* buffer, uint32_t count,
                       uint32_t& done) {
  done = 0;
  if (start == 0 && hasOverlay()) {
    // Logical sector 0 lives at physical sector 1 behind a disk overlay; the
    // rest maps one to one. The nested transfers see no overlay.
    setOverlay(false);
    bool ok = true;
    uint32_t part = 0;
    if (count >= 1) ok = Transfer(op, 1, buffer, 1, part);
    done = part;
    if (ok && count >= 2) {
      ok = Transfer(op, 1, static_cast<uint8_t*>(buffer) + sectorSize, count - 1, part);
      done += part;
    }
    setOverlay(true);
    return ok;
  }

  if (op == kTransferRead) {
    sectorsRead += count;
    sampleReads += count;
  } else if (op == kTransferWrite) {
    sectorsWritten += count;
    recentWrites += count;
    dirty = true;
  }

  if (op == kTransferCommit) {
    // Only a successful commit makes the disk clean again.
    bool ok = RawTransfer(op, start, buffer, count);
    if (ok) dirty = false;
    return ok;
  }

  // The mark tells of this write alone: one given up before is no reason
  // for this one to fail.
  if (op == kTransferWrite) tWriteGivenUp = false;
  done = count;
  if (RawTransfer(op, start, buffer, count)) return true;
  if ((op != kTransferRead && op != kTransferWrite) || writeGivenUp()) {
    done = 0;
    return false;
  }

  // The run failed: go sector by sector and let the user decide on each
  // sector that fails on its own.
  done = 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (uint32_t sector = start; count > 0; ++sector, p += sectorSize, --count) {
    bool skipped = false;
    for (;;) {
      if (op == kTransferRead) std::memset(p, 0, sectorSize);
      if (RawTransfer(op, sector, p, 1)) break;
      if (writeGivenUp()) return false;  // the user has answered for it already
      uint8_t answer = ignoreAllErrors ? kDiskIoIgnore : diskIoAskUser(diskNumber, op, sector);
      if (answer == kDiskIoRetry) continue;
      if (answer == kDiskIoIgnoreAll) ignoreAllErrors = true;
      if (answer == kDiskIoIgnoreAll || answer == kDiskIoIgnore) {
        skipped = true;
        break;
      }
      // Abort, and any answer we do not know: stop rather than pass a
      // failed sector as transferred.
      return false;
    }
    // A skipped read sector holds zeros and counts as read; a skipped write
    // sector was not written and does not count.
    if (!skipped || op == kTransferRead) ++done;
  }
  return true;
}

void giveBackDiskNumber() {
  if (gDiskCounter > 1) --gDiskCounter;
}

uint32_t nextDiskNumber() { return gDiskCounter; }

void startRateSample(stddisk& disk) {
  disk.sampleReads = 0;
  disk.sampleStartMs = NowMs();
}

bool sampleRate(stddisk& disk, bool finish) {
  if (disk.sampleStartMs == 0) return true;
  uint32_t elapsed = NowMs() - disk.sampleStartMs;
  if (finish) disk.sampleStartMs = 0;
  if (elapsed < 550) return false;
  if (disk.recentWrites != 0) return true;
  if (disk.sampleReads < 100) return false;
  disk.sampledMs += elapsed;
  disk.sampledSectors += disk.sampleReads;
  disk.readRate = static_cast<uint32_t>(uint64_t{disk.sampledSectors} * disk.sectorSize * 1000 /
                                        disk.sampledMs);
  return true;
}

uint8_t* sharedSectorBuffer() { return gSharedBuffer; }
uint32_t sharedSectorBufferSize() { return gSharedBufferSize; }

bool setSectorSize(simpledisk& disk, uint32_t size) {
  if (size > gSharedBufferSize) {
    uint8_t* fresh = new (std::nothrow) uint8_t[size];
    if (!fresh) return false;
    delete[] gSharedBuffer;
    gSharedBuffer = fresh;
    gSharedBufferSize = size;
  }
  disk.sectorSize = size;
  return true;
}

void setDriveAddress(stddisk& disk, uint8_t kind, uint32_t a1, uint32_t a2, uint32_t a3) {
  disk.addressKind = kind;
  disk.address1 = a1;
  disk.address2 = a2;
  disk.address3 = a3;
}

void setModel(stddisk& disk, const char16_t* text, uint32_t length) {
  disk.model.clear();
  bool blank = false;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] <= 32) {
      blank = true;
      continue;
    }
    if (blank && !disk.model.empty()) disk.model.push_back(u' ');
    blank = false;
    disk.model.push_back(text[i]);
  }
}

}  // namespace volcore
