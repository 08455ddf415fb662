// Test control of the stvattach stand-in: the attached disks, and failures on cue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stvattach {

struct AttachedDisk {
  uint32_t id = 0;
  uint32_t letters = 0;  // bit n = drive letter 'A' + n
  uint64_t bytes = 0;
  uint32_t kind = 0;
  std::vector<uint8_t> label;  // at most 64 bytes, as the file system stores it
};

// The attach state file; its folder is made (mode 0700) when it is written.
std::string state_path();
// Replaces the attached disks, in attach order.
void set_attached(const std::vector<AttachedDisk>& disks);
// The attached disks as the state file holds them.
std::vector<AttachedDisk> attached();

// Called after each vbGetBusInfo has answered, with its call number (from 0
// since the last reset), the caller's buffer and the answer: a test may attach
// a disk before the next call, or change what this one answers.
using BusFilter = std::function<void(int call, uint8_t* buffer, uint32_t& result)>;
void set_bus_filter(BusFilter filter);
// vbGetDeviceInfo of this id answers `result` and leaves the record alone.
void fail_device(uint32_t id, uint32_t result);
// Forgets filters and failures (the state file stays).
void reset_failures();

}  // namespace stvattach
