// hold_keeper.h --- the claims restores' holds lack, tried again apart from the library
//
// A hold (disk_hold.cpp) that cannot claim a device in use hands it to the
// keeper, which tries it again every millisecond on a thread of its own and
// under a lock of its own: a device let go is claimed at once, whatever the
// library is doing (a write in progress holds the library's lock). A try is
// one exclusive open of the device's node; the device's identity is read
// again only when the claim is had or when the kernel has changed its block
// devices (a uevent), the only times its number may name another device.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/fryzo/state.h"

namespace fryzo {

// Each hold is known by its own number (Drive::hold), never given twice.
uint64_t new_hold_number();

// The keeper watches for the hold from now to keeper_end: the kernel's
// changes to its block devices, and what it lacks. Call it before the hold
// first reads the devices the kernel shows, so that no change is missed.
void keeper_begin(uint64_t hold);
// The device, which shows `shown` of the drive, is tried again until had,
// given up (its number names another device, or none) or the hold ends.
void keeper_add(uint64_t hold, const ShownBytes& shown);
// The hold has it by other means (a lock of this library): no longer tried.
void keeper_forget(uint64_t hold, dev_t device);
bool keeper_lacks(uint64_t hold, dev_t device);
// The claims the keeper took for the hold since the last call, moved to `into`.
void keeper_collect(uint64_t hold, std::vector<Claim>* into);
// Waits until no device the hold lacks, but those of `passed` (in use, and
// written past by the caller's choice), shows any byte of [first_byte,
// first_byte + bytes): true then; false when one still does at the deadline.
bool keeper_wait_free(uint64_t hold, uint64_t first_byte, uint64_t bytes, const std::vector<dev_t>& passed,
                      std::chrono::steady_clock::time_point deadline);
// The hold ends: what it lacked is no longer tried, the claims taken for it
// and not collected are let go.
void keeper_end(uint64_t hold);
// A number that changes whenever the kernel may have added, removed or
// changed a block device since it was last read; where the keeper cannot
// watch (no uevents in this network or user namespace), at every call.
uint64_t keeper_device_changes();

}  // namespace fryzo
