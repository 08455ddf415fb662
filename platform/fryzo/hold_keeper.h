// hold_keeper.h --- the claims restores' holds lack, tried again apart from the library
//
// A hold (disk_hold.cpp) that cannot claim a device over the bytes it writes
// hands it to the keeper, which tries it again every millisecond on a thread
// of its own and under a lock of its own: a device let go is claimed at
// once, whatever the library is doing (a write in progress holds the
// library's lock). A try is one exclusive open of a handle of the device's
// node kept since the device was missed; the device's identity is read when
// the claim is had (its number may name another device by then), or when
// the open fails for another reason than the device being in use.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/fryzo/state.h"

namespace fryzo {

// The keeper's thread, by the name /proc gives it.
inline constexpr char kKeeperThreadName[] = "stvhold";

// Each hold is known by its own number (Drive::hold), never given twice.
uint64_t new_hold_number();

// The keeper watches for the hold from now to keeper_end.
void keeper_begin(uint64_t hold);
// The device, which shows `shown` of the drive, is tried again until had,
// given up (its number names another device, or none) or the hold ends.
// One that cannot be tried (no node can be had) counts as lacked until the
// device goes. One the keeper took for the hold already is not tried again.
void keeper_add(uint64_t hold, const ShownBytes& shown);
// No longer tried: the hold has it by other means (a lock of this library),
// or it no longer shows the drive's bytes.
void keeper_forget(uint64_t hold, dev_t device);
// Those of the devices that the hold lacks are tried no more, and no try
// in flight has them once this returns (one that had a claim of them hands
// it to keeper_collect): a lock of this library about to claim them never
// meets the keeper's claim. Answers what was lacked, to be handed back
// when the lock is refused.
std::vector<ShownBytes> keeper_yield(uint64_t hold, const std::vector<dev_t>& devices);
bool keeper_lacks(uint64_t hold, dev_t device);
// The devices lacked for the hold.
std::vector<dev_t> keeper_lacked(uint64_t hold);
// The claims the keeper took for the hold since the last call, moved to `into`.
void keeper_collect(uint64_t hold, std::vector<Claim>* into);
// Waits until no device the hold lacks, but those of `passed` (in use, and
// written past by the user's choice), shows any byte of [first_byte,
// first_byte + bytes): true then; false when one still does at the deadline.
bool keeper_wait_free(uint64_t hold, uint64_t first_byte, uint64_t bytes, const std::vector<dev_t>& passed,
                      std::chrono::steady_clock::time_point deadline);
// The hold ends: what it lacked is no longer tried, and once a try in
// flight is over, the claims taken for it and not collected are let go.
void keeper_end(uint64_t hold);

}  // namespace fryzo
