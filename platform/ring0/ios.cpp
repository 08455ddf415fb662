// ios.cpp --- IOS: registration, the service routine, enumeration and I/O packets
//
// Notes:
// - IOS runs on one thread of its own, which takes jobs in order: the
//   registration's AEP_INITIALIZE, enumerations queued by
//   CONFIGMG_Reenumerate_DevNode, and requests a test sends. The driver is
//   never called with the layer's lock held, since it calls back (services).
// - An enumeration asks every address of the bus. A new unit gets a DCB,
//   CONFIG_DCB and ASSOCIATE_DCB, then the disk-type driver's pass (TEST UNIT
//   READY, READ CAPACITY, the master boot record and the first sector of its
//   partition) and, on a FAT boot sector, a logical DCB with the drive letter
//   the unit asked for. A known unit whose inquiry fails is unconfigured.
// - Units belong to the bus's DDB: releasing the DDB drops them and frees
//   their DCBs.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"

namespace {

constexpr uint32_t kCompletionRoutine = 0x10510001;  // the one callback IOS itself puts on IOPs
// Logged as the address of events that concern no single unit. It cannot clash with a real
// address, whose bus, target and LUN take one byte each and leave the top byte 0.
constexpr uint32_t kNoUnit = 0xFFFFFFFF;
// Complete reads up to byte 12 of the sense data, so this must stay above 12.
constexpr uint32_t kSenseBytes = 18;
constexpr uint32_t kCanary = 16;
constexpr uint8_t kCanaryByte = 0xA5;

// The address packs bus, target and LUN, so bus 1, target 2, LUN 3 is 0x010203. A copy shares the
// DCB pointers of the original, so FreeUnit may run on one of them only.
struct Unit {
  uint32_t address = 0;
  uint8_t* dcb = nullptr;
  uint8_t* logical = nullptr;
  bool configured = false;
  // Set by ISP_INSERT_CALLDOWN. While it is null, Issue turns away requests for the unit.
  ios::Calldown calldown = nullptr;
};

// One IOP in flight and what its completion reported.
struct Pending {
  uint8_t* iop = nullptr;
  uint8_t* srb = nullptr;
  // Null unless the request has a CDB and asks for sense data.
  uint8_t* sense = nullptr;
  // Scatter/gather list of {u32 sectors, u32 address} pairs, or null for a plain buffer.
  uint8_t* list = nullptr;
  std::vector<std::pair<uint8_t*, uint32_t>> buffers;  // block, bytes before the canary
  std::mutex m;
  std::condition_variable cv;
  // Guarded by m and set after result is filled in, so a waiter that sees it may read the whole
  // result.
  bool done = false;
  r0sim::IoResult result;
};

// The mutex m guards everything here except thread, which is fixed before TheIos first returns. It
// is not recursive, so no function may call another that locks it while holding it.
struct Ios {
  std::mutex m;
  std::condition_variable wake, idle;
  std::deque<std::function<void()>> jobs;
  bool running = false;  // a job is being carried out
  uint32_t thread = 0;

  // What the next Register call answers the driver.
  uint16_t registerResult = ios::kRegisterLoaded;
  ios::DRP* drp = nullptr;
  // The bus being served: the first DDB created while none is held.
  uint8_t* ddb = nullptr;
  uint32_t nextDevNode = 0x100;
  r0sim::BusInfo bus{};
  std::map<uint32_t, Unit> units;  // by address
  std::vector<r0sim::AepRecord> log;
  std::vector<r0sim::CalldownRecord> calldowns;
  // Complete is handed just the IOP pointer and finds the request through this map.
  std::map<uint8_t*, Pending*> pending;  // by IOP
};

void Loop(Ios* s);

Ios& TheIos() {
  // Built on first use and never destroyed, because the detached thread goes on using it. Waiting
  // for the promise ensures that thread is known before RunOnIos compares against it, and keeps
  // the captured promise alive until it is set.
  static Ios* s = [] {
    auto* i = new Ios;
    std::promise<uint32_t> handle;
    std::thread([i, &handle] {
      handle.set_value(vmm::GetCurThreadHandle());
      Loop(i);
    }).detach();
    i->thread = handle.get_future().get();
    return i;
  }();
  return *s;
}

void Loop(Ios* s) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> g(s->m);
      // Cleared under the same lock that guards the queue, so a waiter in WaitIosIdle never takes
      // a job still running for an idle thread. The waiter checks the queue again itself, so
      // waking it while jobs remain does no harm.
      s->running = false;
      s->idle.notify_all();
      s->wake.wait(g, [&] { return !s->jobs.empty(); });
      job = std::move(s->jobs.front());
      s->jobs.pop_front();
      // Set before the lock is dropped. Otherwise the queue could look empty and idle between
      // taking the last job and running it.
      s->running = true;
    }
    // Runs without the lock, so a job may post further jobs and call the services.
    job();
  }
}

void Post(std::function<void()> job) {
  Ios& s = TheIos();
  std::lock_guard<std::mutex> g(s.m);
  s.jobs.push_back(std::move(job));
  s.wake.notify_one();
}

// Runs `job` on IOS's thread and waits for it.
void RunOnIos(const std::function<void()>& job) {
  // On IOS's own thread the job runs at once. Queueing it and waiting would block the one thread
  // able to carry it out.
  if (vmm::GetCurThreadHandle() == TheIos().thread) return job();
  std::promise<void> done;
  // Capturing by reference works because this function does not return before the job has run.
  Post([&] {
    job();
    done.set_value();
  });
  done.get_future().wait();
}

// Answers null when the arena is exhausted or size is 0. Callers rely on the zeroing: record
// fields they do not set read as 0.
uint8_t* Block(uint32_t size) {
  auto* p = static_cast<uint8_t*>(vmm::HeapAllocate(size, 0));
  if (p) std::memset(p, 0, size);
  return p;
}

// Sends one event to the registered driver; `fill` sets its fields.
uint16_t SendEvent(uint16_t function, uint32_t address, const std::function<void(uint8_t*)>& fill,
                   uint8_t* out = nullptr) {
  Ios& s = TheIos();
  ios::DRP* drp;
  uint8_t* ddb;
  {
    std::lock_guard<std::mutex> g(s.m);
    drp = s.drp;
    ddb = s.ddb;
  }
  // 0xFFFF stands for an event that was not delivered. It is non-zero, so Enumerate treats it like
  // a refusal, and nothing is logged.
  if (!drp || !drp->eventRoutine) return 0xFFFF;
  uint8_t* aep = Block(ios::kAepSize);
  if (!aep) return 0xFFFF;
  r0::Put16(aep, ios::kAepFunction, function);
  r0::Put32(aep, ios::kAepDdb, r0::Address(ddb));
  if (fill) fill(aep);
  drp->eventRoutine(aep);
  // The packet starts zeroed, so an event whose result the driver leaves alone counts as accepted.
  // The result must be read before the packet is freed.
  const uint16_t answer = r0::Get16(aep, ios::kAepResult);
  if (out) std::memcpy(out, aep, ios::kAepSize);
  vmm::HeapFree(aep, 0);
  std::lock_guard<std::mutex> g(s.m);
  s.log.push_back({function, address, answer});
  return answer;
}

uint16_t DcbEvent(uint16_t function, const Unit& unit) {
  // AEP_ASSOCIATE_DCB carries its DCB at 0x10, the other DCB events at 0x0C.
  const size_t at = function == ios::AEP_ASSOCIATE_DCB ? ios::kAepAssocDcb : ios::kAepDcb;
  return SendEvent(function, unit.address, [&](uint8_t* aep) { r0::Put32(aep, at, r0::Address(unit.dcb)); });
}

// The caller must also drop the unit's map entry, and copies made earlier still hold the freed
// addresses.
void FreeUnit(Unit& unit) {
  vmm::HeapFree(unit.logical, 0);
  vmm::HeapFree(unit.dcb, 0);
  unit.logical = unit.dcb = nullptr;
}

// --- I/O packets ---

void Complete(uint8_t* iop) {
  // Runs on whichever thread the driver completes the IOP on, and records that thread. Everything
  // a test may look at is copied into the result here, because Await frees the blocks once done is
  // set.
  Ios& s = TheIos();
  Pending* p;
  {
    std::lock_guard<std::mutex> g(s.m);
    auto it = s.pending.find(iop);
    // An IOP that is not in flight, such as one already freed, is ignored.
    if (it == s.pending.end()) return;
    p = it->second;
  }
  std::lock_guard<std::mutex> g(p->m);
  r0sim::IoResult& r = p->result;
  r.completed = true;
  r.iors = r0::Get16(iop, ios::kIopIor + ios::kIorStatus);
  if (p->srb) {
    r.srbStatus = r0::Get8(p->srb, ios::kSrbStatus);
    r.scsiStatus = r0::Get8(p->srb, ios::kSrbScsiStatus);
  }
  if (p->sense) {
    r.senseCode = p->sense[0];
    // The sense key is the low half of byte 2: 0x25 gives key 5.
    r.senseKey = p->sense[2] & 0x0F;
    r.asc = p->sense[12];
  }
  r.thread = vmm::GetCurThreadHandle();
  p->done = true;
  // Await needs p->m to go on, so notifying with it held keeps p from being deleted during the
  // call.
  p->cv.notify_all();
}

void FreePending(Pending* p) {
  {
    Ios& s = TheIos();
    std::lock_guard<std::mutex> g(s.m);
    // Taken out of the map before the memory goes, so Complete can no longer look it up. Issue
    // also comes here with a request it never entered, and then the erase does nothing.
    s.pending.erase(p->iop);
  }
  for (auto& [block, bytes] : p->buffers) vmm::HeapFree(block, 0);
  vmm::HeapFree(p->list, 0);  // the sense buffer is one of the buffers
  vmm::HeapFree(p->srb, 0);
  vmm::HeapFree(p->iop, 0);
  delete p;
}

uint8_t* Buffer(Pending* p, uint32_t bytes) {
  // A request for 512 bytes allocates 528 and fills bytes 512 to 527 with the canary, which Await
  // checks for overruns. Even 0 bytes yields a real block. Being listed in p->buffers, it is also
  // freed when Issue gives up halfway.
  uint8_t* b = Block(bytes + kCanary);
  if (!b) return nullptr;
  std::memset(b + bytes, kCanaryByte, kCanary);
  p->buffers.push_back({b, bytes});
  return b;
}

ios::Calldown CalldownOf(uint32_t dcb) {
  Ios& s = TheIos();
  std::lock_guard<std::mutex> g(s.m);
  for (auto& [address, unit] : s.units)
    if (r0::Address(unit.dcb) == dcb) return unit.calldown;
  return nullptr;
}

// Builds the IOP and hands it to the unit's calldown on the calling thread;
// null when the unit has no calldown or the arena is full.
Pending* Issue(const r0sim::IoSpec& spec) {
  ios::Calldown calldown = CalldownOf(spec.dcb);
  if (!calldown) return nullptr;
  auto* p = new Pending;
  bool ok = (p->iop = Block(ios::kIopSize)) != nullptr;
  uint8_t* iop = p->iop;
  uint8_t* ior = iop ? iop + ios::kIopIor : nullptr;
  uint32_t flags = spec.iorFlags;
  // A request without a CDB gets no SRB, and IORF_SRB_VALID is not added to its flags.
  if (ok && !spec.cdb.empty()) {
    ok = (p->srb = Block(ios::kSrbSize)) != nullptr;
    if (ok && spec.sense) ok = (p->sense = Buffer(p, kSenseBytes)) != nullptr;
    if (ok) {
      flags |= ios::IORF_SRB_VALID;
      r0::Put8(p->srb, ios::kSrbFunction, spec.srbFunction);
      // The SRB has room for 16 CDB bytes, so a longer one is cut and its length reported as 16.
      r0::Put8(p->srb, ios::kSrbCdbLength, static_cast<uint8_t>(std::min<size_t>(spec.cdb.size(), 16)));
      std::memcpy(p->srb + ios::kSrbCdb, spec.cdb.data(), std::min<size_t>(spec.cdb.size(), 16));
      if (p->sense) {
        r0::Put32(p->srb, ios::kSrbSenseBuffer, r0::Address(p->sense));
        r0::Put8(p->srb, ios::kSrbSenseLength, kSenseBytes);
      }
      r0::Put32(iop, ios::kIopSrb, r0::Address(p->srb));
    }
  }
  uint32_t buffer = 0, total = 0;
  if (ok && !spec.sg.empty()) {
    // One entry more than there are segments: two segments take 24 bytes, and the last 8 stay zero
    // to end the list.
    ok = (p->list = Block(static_cast<uint32_t>(spec.sg.size() + 1) * 8)) != nullptr;
    for (size_t i = 0; ok && i < spec.sg.size(); ++i) {
      // Worked out in 64 bits, since 0x800000 sectors make 2^32 bytes, which would wrap to 0 and
      // pass for a small buffer. The limit lets 131072 sectors (64 MiB) through at full size.
      const uint64_t bytes = static_cast<uint64_t>(spec.sg[i]) * 512;
      // Huge counts (overflow cases) get a one-sector buffer: the driver must refuse them.
      uint8_t* b = Buffer(p, bytes > (64u << 20) ? 512 : static_cast<uint32_t>(bytes));
      ok = b != nullptr;
      r0::Put32(p->list, i * 8, spec.sg[i]);
      r0::Put32(p->list, i * 8 + 4, r0::Address(b));
      // Adds the length the segment claims, not the size of a reduced buffer, and keeps the low 32
      // bits.
      total += static_cast<uint32_t>(bytes);
    }
    flags |= ios::IORF_SCATTER_GATHER;
    buffer = r0::Address(p->list);
  } else if (ok && spec.dataBytes) {
    uint8_t* b = Buffer(p, spec.dataBytes);
    ok = b != nullptr;
    buffer = r0::Address(b);
    total = spec.dataBytes;
  }
  if (!ok) {
    FreePending(p);
    return nullptr;
  }
  // iopDcb lets a test send an IOP that names another DCB than the unit whose calldown receives
  // it.
  const uint32_t dcb = spec.iopDcb ? spec.iopDcb : spec.dcb;
  r0::Put32(iop, ios::kIopPhysicalDcb, dcb);
  r0::Put32(iop, ios::kIopDcb, dcb);
  r0::Put32(iop, ios::kIopCallbacks, kCompletionRoutine);
  r0::Put32(iop, ios::kIopCallbacks + 4, r0::Address(iop));
  // Points just above the only entry, at IOP + 0xB0 + 8 = IOP + 0xB8. Whoever completes the IOP
  // steps back 8 bytes to find the routine and its reference.
  r0::Put32(iop, ios::kIopCallback, r0::Address(iop) + ios::kIopCallbacks + 8);
  r0::Put16(ior, ios::kIorFunction, spec.iorFunction);
  r0::Put32(ior, ios::kIorFlags, flags);
  r0::Put32(ior, ios::kIorBuffer, buffer);
  if (p->srb) {
    r0::Put32(p->srb, ios::kSrbDataBuffer, buffer);
    r0::Put32(p->srb, ios::kSrbDataLength, total);
  }
  {
    Ios& s = TheIos();
    std::lock_guard<std::mutex> g(s.m);
    // Must come before the calldown, which may complete the IOP before it returns; Complete would
    // ignore an IOP not listed here.
    s.pending[iop] = p;
  }
  // The limit is taken after the request's own blocks are allocated and lifted once the calldown
  // returns, so it bears on allocations made in between.
  if (spec.starveHeap) r0sim::SetHeapLimit(r0sim::LiveBytes());
  calldown(iop);
  if (spec.starveHeap) r0sim::ClearHeapLimit();
  return p;
}

r0sim::IoResult Await(Pending* p) {
  {
    std::unique_lock<std::mutex> g(p->m);
    if (!p->cv.wait_for(g, std::chrono::seconds(60), [&] { return p->done; })) {
      // Never completed: the driver may still hold the IOP, so it stays.
      r0sim::IoResult r;
      r.completed = false;
      return r;
    }
  }
  r0sim::IoResult r = p->result;
  // Joins the data buffers in segment order and at full length, however much the device
  // transferred. Sense data is left out.
  for (auto& [block, bytes] : p->buffers) {
    if (block == p->sense) continue;
    r.data.insert(r.data.end(), block, block + bytes);
  }
  // Checks the sense buffer's canary as well, and must run before FreePending.
  for (auto& [block, bytes] : p->buffers)
    for (uint32_t i = 0; i < kCanary; ++i)
      if (block[bytes + i] != kCanaryByte) r.buffersIntact = false;
  FreePending(p);
  return r;
}

r0sim::IoResult Run(const r0sim::IoSpec& spec) {
  // DiskPass calls this on IOS's thread, which then blocks. The driver has to complete such an IOP
  // inside the calldown or on another thread, or the wait runs into its time limit.
  Pending* p = Issue(spec);
  return p ? Await(p) : r0sim::IoResult{};
}

std::vector<uint8_t> Cdb10(uint8_t opcode, uint32_t lba, uint16_t count) {
  // SCSI wants the block address and count big-endian: a read of one block at 0x3F ends in 00 00
  // 00 3F 00 00 01 00.
  return {opcode, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
          static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0,
          static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0};
}

r0sim::IoSpec Scsi(uint32_t dcb, std::vector<uint8_t> cdb, uint32_t dataBytes) {
  r0sim::IoSpec spec;
  spec.dcb = dcb;
  spec.cdb = std::move(cdb);
  spec.dataBytes = dataBytes;
  return spec;
}

bool FatBootSector(const std::vector<uint8_t>& s) {
  // The 55 AA signature alone also fits a master boot record, so the file system name is checked
  // too: at 0x36 for FAT12 and FAT16, at 0x52 for FAT32.
  if (s.size() < 512 || s[510] != 0x55 || s[511] != 0xAA) return false;
  return std::memcmp(s.data() + 0x36, "FAT", 3) == 0 || std::memcmp(s.data() + 0x52, "FAT", 3) == 0;
}

// What the disk-type driver does with a new unit: it asks whether the unit
// is ready and how large it is, reads the partition table and mounts a FAT
// volume of the first partition on the letter the unit asked for.
void DiskPass(Unit& unit) {
  const uint32_t dcb = r0::Address(unit.dcb);
  // Any failure in this pass ends it quietly: the unit stays configured but has no logical DCB.
  if (Run(Scsi(dcb, {0, 0, 0, 0, 0, 0}, 0)).iors != ios::IORS_SUCCESS) return;
  if (Run(Scsi(dcb, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8)).iors != ios::IORS_SUCCESS)
    return;
  const r0sim::IoResult mbr = Run(Scsi(dcb, Cdb10(0x28, 0, 1), 512));
  if (mbr.iors != ios::IORS_SUCCESS || mbr.data.size() < 512) return;
  // 0x1BE is the first of the four partition entries. Byte 4 is the type, 0 for an unused entry,
  // and bytes 8 to 11 hold the start sector, little-endian: 3F 00 00 00 is sector 63.
  const uint8_t* entry = mbr.data.data() + 0x1BE;
  const uint32_t start = r0::Get32(entry, 8);
  if (entry[4] == 0 || start == 0) return;
  const r0sim::IoResult boot = Run(Scsi(dcb, Cdb10(0x28, start, 1), 512));
  if (boot.iors != ios::IORS_SUCCESS || !FatBootSector(boot.data)) return;
  const uint16_t letter = r0::Get16(unit.dcb, ios::kDcbUserDriveLetter);
  // 0 to 25 stand for A: to Z:. Any other value means no drive is mounted.
  if (letter >= 26) return;
  uint8_t* logical = Block(ios::kDcbSize);
  if (!logical) return;
  r0::Put8(logical, ios::kDcbDriveLetter, static_cast<uint8_t>(letter));
  Ios& s = TheIos();
  std::lock_guard<std::mutex> g(s.m);
  // Set under the lock because Units reads it from other threads. The unit must be the map's own
  // entry, or the block would never be freed with it.
  unit.logical = logical;
  r0::Put32(unit.dcb, ios::kDcbLogical, r0::Address(logical));
}

uint8_t* NewDcb(uint32_t address) {
  uint8_t* dcb = Block(ios::kDcbSize);
  if (!dcb) return nullptr;
  r0::Put8(dcb, ios::kDcbBusType, 1);
  // Undoes the packing of the address: 0x010203 gives bus 1, target 2, LUN 3. The flat unit number
  // repeats the target.
  r0::Put8(dcb, ios::kDcbBusNumber, static_cast<uint8_t>(address >> 16));
  r0::Put8(dcb, ios::kDcbTargetId, static_cast<uint8_t>(address >> 8));
  r0::Put8(dcb, ios::kDcbLun, static_cast<uint8_t>(address));
  r0::Put8(dcb, ios::kDcbUnit, static_cast<uint8_t>(address >> 8));
  // A shift of 9 means 512-byte blocks.
  r0::Put8(dcb, ios::kDcbBlockShift, 9);
  ios::DeviceFlags(dcb).store(ios::DCB_DEV_PHYSICAL);
  return dcb;
}

void Enumerate(uint32_t devNode) {
  Ios& s = TheIos();
  uint8_t busCount, maxTarget, maxLun;
  {
    std::lock_guard<std::mutex> g(s.m);
    // The DDB may have been released or replaced since the job was queued, so a device node that
    // no longer matches is ignored.
    if (!s.ddb || !s.drp || r0::Get32(s.ddb, ios::kDdbDevNode) != devNode) return;
    busCount = r0::Get8(s.ddb, ios::kDdbBusCount);
    maxTarget = s.bus.maxTarget;
    maxLun = s.bus.maxLun;
  }
  // busCount is a count, while maxTarget and maxLun are the highest numbers: 1 bus, maxTarget 7
  // and maxLun 0 make 8 addresses.
  for (uint32_t a = 0; a < busCount; ++a) {
    for (uint32_t t = 0; t <= maxTarget; ++t) {
      for (uint32_t l = 0; l <= maxLun; ++l) {
        const uint32_t address = a << 16 | t << 8 | l;
        // A copy, so that the events below go out without the lock. A null dcb means the address
        // is new.
        Unit known;
        {
          std::lock_guard<std::mutex> g(s.m);
          auto it = s.units.find(address);
          if (it != s.units.end()) known = it->second;
        }
        if (known.dcb) {
          if (DcbEvent(ios::AEP_DEVICE_INQUIRY, known) == 0) continue;
          // Both events carry the DCB's address, so the DCB is freed only after the driver has
          // answered them.
          DcbEvent(ios::AEP_PEND_UNCONFIG_DCB, known);
          DcbEvent(ios::AEP_UNCONFIG_DCB, known);
          std::lock_guard<std::mutex> g(s.m);
          // Looked up again because the lock was dropped for the events, and releasing the DDB
          // meanwhile would have emptied the map.
          auto it = s.units.find(address);
          if (it != s.units.end()) {
            FreeUnit(it->second);
            s.units.erase(it);
          }
          // The address is not tried as a new unit until the next enumeration.
          continue;
        }
        Unit unit;
        unit.address = address;
        unit.dcb = NewDcb(address);
        if (!unit.dcb) continue;
        if (DcbEvent(ios::AEP_DEVICE_INQUIRY, unit) != 0) {
          // The unit was never entered in the map, so its DCB is freed here.
          FreeUnit(unit);
          continue;
        }
        {
          std::lock_guard<std::mutex> g(s.m);
          // ISP_INSERT_CALLDOWN searches this map, so the unit must be in it before the driver
          // hears of AEP_CONFIG_DCB.
          s.units[address] = unit;
        }
        // A unit refused here stays in the map with configured false, and the next enumeration
        // treats it as known.
        if (DcbEvent(ios::AEP_CONFIG_DCB, unit) != 0) continue;
        DcbEvent(ios::AEP_ASSOCIATE_DCB, unit);
        Unit* held;
        {
          std::lock_guard<std::mutex> g(s.m);
          // The map's entry, not the local unit, holds a calldown inserted during the events, and
          // DiskPass must store the logical DCB there.
          held = &s.units[address];
          held->configured = true;
        }
        DiskPass(*held);  // only this thread changes the map
      }
    }
  }
  SendEvent(ios::AEP_BOOT_COMPLETE, kNoUnit, nullptr);
}

void Service(ios::ISP* isp) {
  Ios& s = TheIos();
  // Failure is the starting answer, so an unknown function, a full arena or a DCB that matches no
  // unit leaves 1.
  isp->result = 1;
  switch (isp->function) {
    case ios::ISP_CREATE_DDB: {
      // Never smaller than 32 bytes, so the bus count and device node fields fit whatever size was
      // asked for.
      uint8_t* ddb = Block(std::max(isp->size, ios::kDdbSize));
      if (!ddb) return;
      std::lock_guard<std::mutex> g(s.m);
      r0::Put32(ddb, ios::kDdbDevNode, s.nextDevNode++);
      isp->pointer = r0::Address(ddb);
      isp->result = 0;
      // A further DDB gets its own device node but does not replace the one in use, so Enumerate
      // passes it over.
      if (!s.ddb) s.ddb = ddb;
      return;
    }
    case ios::ISP_DEALLOC_MEM:
      vmm::HeapFree(r0::Span(isp->pointer, 1), 0);
      isp->result = 0;
      return;
    case ios::ISP_INSERT_CALLDOWN: {
      std::lock_guard<std::mutex> g(s.m);
      for (auto& [address, unit] : s.units) {
        if (r0::Address(unit.dcb) != isp->dcb) continue;
        // A later insert replaces the unit's calldown, while calldowns keeps a record of each
        // insertion.
        unit.calldown = isp->calldown;
        s.calldowns.push_back({isp->dcb, isp->ddb, isp->expansion, isp->demand, isp->loadGroup});
        isp->result = 0;
      }
      return;
    }
    case ios::ISP_DEALLOC_DDB: {
      uint8_t* ddb = static_cast<uint8_t*>(r0::Span(isp->pointer, ios::kDdbSize));
      if (!ddb) return;
      std::lock_guard<std::mutex> g(s.m);
      // Releasing the bus's DDB takes its units and the limits from AEP_INITIALIZE with it. The
      // driver itself stays registered.
      if (ddb == s.ddb) {
        for (auto& [address, unit] : s.units) FreeUnit(unit);
        s.units.clear();
        s.ddb = nullptr;
        s.bus = {};
      }
      vmm::HeapFree(ddb, 0);
      isp->result = 0;
      return;
    }
  }
}

}  // namespace

namespace ios {

IopCallback CallbackOf(uint32_t routine) { return routine == kCompletionRoutine ? &Complete : nullptr; }

void Register(DRP* drp) {
  Ios& s = TheIos();
  {
    std::lock_guard<std::mutex> g(s.m);
    drp->result = s.registerResult;
    // Filled in before AEP_INITIALIZE goes out, since the driver needs the service routine to
    // create its DDB. This happens even when the answer is to abort.
    if (drp->linkage) {
      drp->linkage->service = &Service;
      drp->linkage->dvt = 0x10540001;
    }
    // Any answer other than loaded also forgets a driver registered earlier.
    s.drp = drp->result == kRegisterLoaded ? drp : nullptr;
    if (!s.drp) return;
  }
  // The lock is released by now. SendEvent takes it on IOS's thread, and holding it here while
  // waiting would block both threads.
  RunOnIos([&] {
    uint8_t aep[kAepSize];
    const uint16_t answer = SendEvent(AEP_INITIALIZE, kNoUnit, nullptr, aep);
    std::lock_guard<std::mutex> g(s.m);
    s.bus.initAnswer = answer;
    s.bus.maxTarget = r0::Get8(aep, kAepMaxTarget);
    s.bus.maxLun = r0::Get8(aep, kAepMaxLun);
  });
}

}  // namespace ios

namespace configmg {

uint32_t Reenumerate_DevNode(uint32_t devNode, uint32_t) {
  // Returns before the enumeration has run; WaitIosIdle waits for it.
  Post([devNode] { Enumerate(devNode); });
  return 0;
}

}  // namespace configmg

namespace r0sim {

void SetRegisterResult(uint16_t result) {
  Ios& s = TheIos();
  std::lock_guard<std::mutex> g(s.m);
  s.registerResult = result;
}

uint32_t IosThread() { return TheIos().thread; }

// Must not be called on IOS's thread, which would wait for its own job to end.
void WaitIosIdle() {
  Ios& s = TheIos();
  std::unique_lock<std::mutex> g(s.m);
  s.idle.wait(g, [&] { return s.jobs.empty() && !s.running; });
}

std::vector<AepRecord> AepLog() {
  Ios& s = TheIos();
  std::lock_guard<std::mutex> g(s.m);
  return s.log;
}

void ClearAepLog() {
  Ios& s = TheIos();
  std::lock_guard<std::mutex> g(s.m);
  s.log.clear();
}

BusInfo Bus() {
  Ios& s = TheIos();
  std::lock_guard<std::mutex> g(s.m);
  // The DDB address and bus count are read afresh on each call and are 0 once the DDB is released.
  // The rest was kept from AEP_INITIALIZE.
  BusInfo b = s.bus;
  b.ddb = r0::Address(s.ddb);
  b.busCount = s.ddb ? r0::Get8(s.ddb, ios::kDdbBusCount) : 0;
  return b;
}

std::vector<CalldownRecord> Calldowns() {
  Ios& s = TheIos();
  std::lock_guard<std::mutex> g(s.m);
  return s.calldowns;
}

std::vector<UnitInfo> Units() {
  Ios& s = TheIos();
  std::lock_guard<std::mutex> g(s.m);
  std::vector<UnitInfo> out;
  for (auto& [address, unit] : s.units)
    out.push_back({address, r0::Address(unit.dcb), r0::Address(unit.logical), unit.configured});
  return out;
}

uint32_t DcbOf(uint32_t address) {
  Ios& s = TheIos();
  std::lock_guard<std::mutex> g(s.m);
  auto it = s.units.find(address);
  return it == s.units.end() ? 0 : r0::Address(it->second.dcb);
}

// Sends an event with any 32-bit value as its DCB, so a test can pass one that no unit has. It is
// logged without a unit address.
uint16_t SendAep(uint16_t function, uint32_t record) {
  uint16_t answer = 0xFFFF;
  RunOnIos([&] {
    const size_t at = function == ios::AEP_ASSOCIATE_DCB ? ios::kAepAssocDcb : ios::kAepDcb;
    answer = SendEvent(function, kNoUnit, [&](uint8_t* aep) { r0::Put32(aep, at, record); });
  });
  return answer;
}

IoResult Execute(const IoSpec& spec) {
  if (!spec.onIosThread) return Run(spec);
  Pending* p = nullptr;
  // Only the issuing happens on IOS's thread. The wait is on the caller's, so IOS can take other
  // jobs while the request is in flight.
  RunOnIos([&] { p = Issue(spec); });
  return p ? Await(p) : IoResult{};
}

}  // namespace r0sim
