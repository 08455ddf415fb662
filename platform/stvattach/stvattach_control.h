// Test control of the stvattach stand-in: the attached disks, and failures on cue.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/stvattach/state/attach_entries.h"

namespace stvattach {

// Replaces the attach state's entries by these disks (ids as given; disks
// without a helper stand for attached ones without serving anything, and
// give the drive map no letter).
void set_attached(const std::vector<AttachedDisk>& disks);
// The attached disks as the state holds them, by id.
std::vector<AttachedDisk> attached();

// Called after each vbGetBusInfo has answered, with its call number (from 0
// since the last reset), the caller's buffer and the answer: a test may attach
// a disk before the next call, or change what this one answers.
using BusFilter = std::function<void(int call, uint8_t* buffer, uint32_t& result)>;
void set_bus_filter(BusFilter filter);
// vbGetDeviceInfo of this id answers `result` and leaves the record alone.
void fail_device(uint32_t id, uint32_t result);
// Forgets filters and failures (the state stays).
void reset_failures();

}  // namespace stvattach
