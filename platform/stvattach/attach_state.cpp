// attach_state.cpp --- the attach state file and the stand-in's two queries over it
//
// One disk a line: "disk ID LETTERS BYTES KIND LABELHEX" (numbers decimal,
// the label as hexadecimal bytes, "-" for none). A line that does not read is
// skipped; a missing file means no disk is attached.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/stvattach/stvattach.h"
#include "platform/stvattach/stvattach_control.h"

namespace stvattach {

namespace {

// Keeps the list of attached disks in a text file and answers the bus and device queries from it.
// Each query reads the file afresh, so a change made by another process shows on the next call.
// Tests can alter the answers through a bus filter and per-device failures, which live in this
// process only and are guarded by this mutex.
std::mutex gLock;
BusFilter gBusFilter;
int gBusCalls = 0;
std::vector<std::pair<uint32_t, uint32_t>> gDeviceFailures;

uint32_t get32(const uint8_t* p) {
  // Assembled byte by byte, low byte first, whatever the host's byte order or the pointer's
  // alignment: 78 56 34 12 reads as 0x12345678.
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  put32(p, static_cast<uint32_t>(v));
  put32(p + 4, static_cast<uint32_t>(v >> 32));
}

std::string stateFolder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  // An empty variable counts as unset. The runtime directory gets a subfolder, while
  // STAVEMARK_HOME is taken as the folder itself.
  if (dir != nullptr && *dir != 0) return std::string(dir) + "/stavemark";
  dir = std::getenv("STAVEMARK_HOME");
  if (dir != nullptr && *dir != 0) return dir;
  dir = std::getenv("HOME");
  return std::string(dir != nullptr ? dir : "") + "/.config/stavemark";
}

bool readDisk(const std::string& line, AttachedDisk& disk) {
  std::istringstream in(line);
  std::string kind, label;
  if (!(in >> kind >> disk.id >> disk.letters >> disk.bytes >> disk.kind >> label) || kind != "disk") return false;
  disk.label.clear();
  if (label == "-") return true;
  // Two digits make a byte, so 128 digits are the 64 bytes that the device record's label field
  // holds.
  if (label.size() % 2 != 0 || label.size() > 128) return false;
  for (size_t i = 0; i < label.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = label.substr(i, 2);
    const unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
    // Conversion must consume both characters: "4G" stops at the G and the whole line is rejected.
    if (end == nullptr || *end != 0) return false;
    disk.label.push_back(static_cast<uint8_t>(byte));
  }
  return true;
}

}  // namespace

std::string state_path() { return stateFolder() + "/attached"; }

std::vector<AttachedDisk> attached() {
  std::vector<AttachedDisk> disks;
  std::ifstream in(state_path());
  for (std::string line; std::getline(in, line);) {
    AttachedDisk disk;
    if (readDisk(line, disk)) disks.push_back(disk);
  }
  return disks;
}

void set_attached(const std::vector<AttachedDisk>& disks) {
  const std::string folder = stateFolder();
  ::mkdir(folder.c_str(), 0700);
  // The list is written to a second file and renamed over the old one, so a reader finds either
  // the old list or the new one, not half of it. The inner block closes the stream, and so flushes
  // it, before the rename.
  const std::string path = state_path(), temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const AttachedDisk& d : disks) {
      out << "disk " << d.id << ' ' << d.letters << ' ' << d.bytes << ' ' << d.kind << ' ';
      if (d.label.empty()) out << '-';
      static const char* hex = "0123456789abcdef";
      for (size_t i = 0; i < d.label.size() && i < 64; ++i) out << hex[d.label[i] >> 4] << hex[d.label[i] & 15];
      out << '\n';
    }
  }
  std::rename(temp.c_str(), path.c_str());
}

void set_bus_filter(BusFilter filter) {
  std::lock_guard<std::mutex> hold(gLock);
  gBusFilter = std::move(filter);
  gBusCalls = 0;
}

void fail_device(uint32_t id, uint32_t result) {
  std::lock_guard<std::mutex> hold(gLock);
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
    const std::vector<AttachedDisk> disks = attached();
    const auto count = static_cast<uint32_t>(disks.size());
    // The count is stored even when the ids do not fit, so the caller can size a second try at
    // VB_BUS_IDS plus 4 bytes per disk.
    put32(b + VB_BUS_COUNT, count);
    // The earlier size check keeps this subtraction from wrapping. With 10 bytes left for ids, 10
    // / 4 gives room for two.
    if (count > (size - VB_BUS_IDS) / 4) {
      result = VB_ERROR_INSUFFICIENT_BUFFER;
    } else {
      for (uint32_t i = 0; i < count; ++i) put32(b + VB_BUS_IDS + 4 * i, disks[i].id);
    }
  }
  BusFilter filter;
  int call = 0;
  {
    std::lock_guard<std::mutex> hold(gLock);
    filter = gBusFilter;
    call = gBusCalls++;
  }
  // Called for failed queries too, and after the lock is released, so the filter may itself call
  // set_bus_filter or reset_failures.
  if (filter) filter(call, b, result);
  return result;
}

uint32_t vbGetDeviceInfo(uint32_t id, void* record) {
  auto* r = static_cast<uint8_t*>(record);
  if (r == nullptr || get32(r) != VB_DEVICE_RECORD_SIZE) return VB_ERROR_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> hold(gLock);
    // Checked before the disk list, so an id can be made to fail whether or not it is attached. If
    // an id was added twice, the earlier result wins.
    for (const auto& [failedId, result] : gDeviceFailures)
      if (failedId == id) return result;
  }
  for (const AttachedDisk& d : attached()) {
    if (d.id != id) continue;
    put32(r + VB_DEVICE_LETTERS, d.letters);
    put64(r + VB_DEVICE_BYTES, d.bytes);
    put32(r + VB_DEVICE_KIND, d.kind);
    // Zeros fill the rest of the field, so no old bytes remain; a full 64-byte label has no
    // terminator.
    for (size_t i = 0; i < 64; ++i) r[VB_DEVICE_LABEL + i] = i < d.label.size() ? d.label[i] : 0;
    return VB_OK;
  }
  return VB_ERROR_NOT_FOUND;
}
