// bus_queries.cpp --- the bus and device queries over the attach state, and their test control
#include <cstring>
#include <mutex>

#include "platform/stvattach/stvattach.h"
#include "platform/stvattach/stvattach_control.h"

namespace stvattach {

namespace {

// Answers the bus and device queries by reading the state entries afresh on each call and packing
// them into the caller's byte buffer, lowest byte first. A test can bend the answers: the filter
// runs once a bus query has its result, while a listed device failure is answered before any entry
// is read. gLock guards only this test state, not the entries.
std::mutex gLock;
BusFilter gBusFilter;
int gBusCalls = 0;
std::vector<std::pair<uint32_t, uint32_t>> gDeviceFailures;

// Built byte by byte, so `p` needs no alignment: 08 01 00 00 gives 0x108, 264.
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  put32(p, static_cast<uint32_t>(v));
  put32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace

std::vector<AttachedDisk> attached() { return read_entries(); }

void set_attached(const std::vector<AttachedDisk>& disks) {
  // Old entries go first, so an id missing from `disks` does not stay attached.
  for (const AttachedDisk& d : read_entries()) remove_entry(d.id);
  make_state_folder();
  for (const AttachedDisk& d : disks) write_entry(d);
}

void set_bus_filter(BusFilter filter) {
  std::lock_guard<std::mutex> hold(gLock);
  gBusFilter = std::move(filter);
  gBusCalls = 0;
}

void fail_device(uint32_t id, uint32_t result) {
  std::lock_guard<std::mutex> hold(gLock);
  // The first match wins in vbGetDeviceInfo: a second failure for the same id has no effect until
  // reset_failures.
  gDeviceFailures.emplace_back(id, result);
}

void reset_failures() {
  std::lock_guard<std::mutex> hold(gLock);
  gBusFilter = nullptr;
  gBusCalls = 0;
  gDeviceFailures.clear();
}

}  // namespace stvattach

using namespace stvattach;

uint32_t vbGetBusInfo(void* buffer) {
  auto* b = static_cast<uint8_t*>(buffer);
  if (b == nullptr) return VB_ERROR_INVALID_PARAMETER;
  const uint32_t size = get32(b);
  uint32_t result = VB_OK;
  if (size < VB_BUS_IDS) {
    result = VB_ERROR_INVALID_PARAMETER;
  } else {
    const std::vector<AttachedDisk> disks = read_entries();
    const auto count = static_cast<uint32_t>(disks.size());
    // Written before the fit is checked, so a caller whose buffer is too small still learns how
    // many ids there are.
    put32(b + VB_BUS_COUNT, count);
    // Dividing the room cannot overflow as multiplying the count could; 10 bytes after the header
    // hold 2 ids.
    if (count > (size - VB_BUS_IDS) / 4) {
      result = VB_ERROR_INSUFFICIENT_BUFFER;
    } else {
      for (uint32_t i = 0; i < count; ++i) put32(b + VB_BUS_IDS + 4 * i, disks[i].id);
    }
  }
  BusFilter filter;
  int call = 0;
  {
    // Copied under the lock but called after its release, so a filter may itself call
    // set_bus_filter or reset_failures without deadlock.
    std::lock_guard<std::mutex> hold(gLock);
    filter = gBusFilter;
    call = gBusCalls++;
  }
  if (filter) filter(call, b, result);
  return result;
}

uint32_t vbGetDeviceInfo(uint32_t id, void* record) {
  auto* r = static_cast<uint8_t*>(record);
  if (r == nullptr || get32(r) != VB_DEVICE_RECORD_SIZE) return VB_ERROR_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> hold(gLock);
    for (const auto& [failedId, result] : gDeviceFailures)
      if (failedId == id) return result;
  }
  for (const AttachedDisk& d : read_entries()) {
    if (d.id != id) continue;
    put32(r + VB_DEVICE_LETTERS, d.letters);
    put64(r + VB_DEVICE_BYTES, d.bytes);
    put32(r + VB_DEVICE_KIND, d.kind);
    // Longer labels are cut at 64 bytes and shorter ones zero-filled; a full 64-byte label has no
    // terminator.
    for (size_t i = 0; i < 64; ++i) r[VB_DEVICE_LABEL + i] = i < d.label.size() ? d.label[i] : 0;
    return VB_OK;
  }
  return VB_ERROR_NOT_FOUND;
}
