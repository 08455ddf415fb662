// hold_keeper.cpp --- the thread that claims what restores' holds lack
//
// Notes:
// - The keeper has a lock of its own and never takes the library's: a write
//   holds the library's lock through its whole transfer, and a mount let go
//   meanwhile is to be claimed before the host mounts it again, not after.
// - It wakes every millisecond while something lacks, and each wake costs
//   one poll and one exclusive open per device lacked (through the handle of
//   its node kept since it was missed, /proc/self/fd/N). What tells a device
//   apart (its identity in /sys) is read when the device is missed and again
//   when the open succeeds: a number whose device went may name another one
//   by then. A device that no longer shows the hold's bytes is taken off by
//   the hold, which walks the kernel's devices again when they change.
// - While nothing lacks it sleeps on a wake-up descriptor, costing nothing,
//   and it ends with the last hold.
// - A hold's end waits for a try in flight, so that nothing it took stays
//   claimed after it: the host mounts at once, and the commit's own claim of
//   the disk is never refused by the keeper's.
#include "platform/fryzo/hold_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "platform/fryzo/sys_text.h"

namespace fryzo {
namespace {

constexpr auto kRetryEvery = std::chrono::milliseconds(1);

struct Missed {
  uint64_t hold = 0;
  ShownBytes shown;
  std::string identity;  // device_identity when it was missed
  int handle = -1;       // O_PATH handle of its node; -1: none could be had
};

struct Taken {
  uint64_t hold = 0;
  Claim claim;
};

struct Keeper {
  std::mutex mutex;
  std::condition_variable changed;  // something lacked was had or given up, or a try ended
  std::set<uint64_t> holds;
  std::vector<Missed> missed;
  std::vector<Taken> taken;
  int trying = 0;        // tries in flight, made without the lock
  std::vector<int> retired;  // handles of devices no longer lacked, closed once no try uses them
  bool running = false;  // the thread
  int wake = -1;         // eventfd: a hold began or ended, or lacks something new
};

// Never destroyed: the thread may still run while the program exits.
Keeper& keeper() {
  static Keeper& k = *new Keeper;
  return k;
}

// A try in flight may still open through the handle: it is closed once
// none is, so that its number names nothing else meanwhile.
void close_retired(Keeper& k) {
  if (k.trying > 0) return;
  for (int handle : k.retired) ::close(handle);
  k.retired.clear();
}

void drop(Keeper& k, const Missed& m) {
  if (m.handle >= 0) k.retired.push_back(m.handle);
  close_retired(k);
}

void wake(Keeper& k) {
  const uint64_t one = 1;
  if (k.wake >= 0) (void)!::write(k.wake, &one, sizeof one);
}

// What one try of a device lacked came to.
enum class Tried { Busy, Had, GivenUp };

// One try: an exclusive open through the node's handle; the identity read
// when the open succeeds, or fails for another reason than the device being
// in use: a device that cannot be opened is not written over while it is
// still the one missed.
Tried try_claim(const Missed& m, int* fd) {
  *fd = m.handle >= 0 ? open_handle(m.handle, O_RDONLY | O_EXCL) : -1;
  if (*fd < 0) {
    if (m.handle >= 0 && (errno == EBUSY || errno == EINTR)) return Tried::Busy;
    return device_identity(m.shown.device) == m.identity ? Tried::Busy : Tried::GivenUp;
  }
  if (device_identity(m.shown.device) == m.identity) return Tried::Had;
  ::close(*fd);
  *fd = -1;
  return Tried::GivenUp;
}

// One try of everything lacked, made without the keeper's lock (the writers
// ask it between their transfers); whether anything was had or given up.
bool try_missed(Keeper& k, std::unique_lock<std::mutex>& lock) {
  std::vector<Missed> trying = k.missed;
  ++k.trying;
  lock.unlock();
  std::vector<std::pair<Tried, int>> tried;
  for (const Missed& m : trying) {
    int fd = -1;
    const Tried what = try_claim(m, &fd);
    tried.emplace_back(what, fd);
  }
  lock.lock();
  --k.trying;
  bool changed = false;
  for (size_t i = 0; i < trying.size(); ++i) {
    const auto [what, fd] = tried[i];
    if (what == Tried::Busy) continue;
    auto still = std::find_if(k.missed.begin(), k.missed.end(), [&](const Missed& m) {
      return m.hold == trying[i].hold && m.shown.device == trying[i].shown.device;
    });
    // A hold that ended meanwhile, or a device forgotten, takes nothing.
    if (still == k.missed.end()) {
      if (fd >= 0) ::close(fd);
      continue;
    }
    if (what == Tried::Had) k.taken.push_back({still->hold, {still->shown.device, fd}});
    const Missed gone = *still;
    k.missed.erase(still);
    drop(k, gone);
    changed = true;
  }
  close_retired(k);
  k.changed.notify_all();
  return changed;
}

void keep(Keeper& k) {
  ::pthread_setname_np(::pthread_self(), kKeeperThreadName);
  std::unique_lock<std::mutex> lock(k.mutex);
  while (!k.holds.empty()) {
    pollfd ready{k.wake, POLLIN, 0};
    const timespec every{0, std::chrono::duration_cast<std::chrono::nanoseconds>(kRetryEvery).count()};
    const bool trying = !k.missed.empty();
    lock.unlock();
    const int events = ::ppoll(&ready, 1, trying ? &every : nullptr, nullptr);
    lock.lock();
    if (events > 0 && (ready.revents & POLLIN)) {
      uint64_t count;
      (void)!::read(k.wake, &count, sizeof count);
    }
    if (!k.missed.empty()) try_missed(k, lock);
  }
  ::close(k.wake);
  k.wake = -1;
  k.running = false;
}

// Called with the keeper's lock held. A thread that cannot be had leaves
// the tries to the writers' waits (keeper_wait_free).
void start(Keeper& k) {
  if (k.running) return;
  k.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (k.wake < 0) return;
  try {
    std::thread(keep, std::ref(k)).detach();
    k.running = true;
  } catch (const std::system_error&) {
    ::close(k.wake);
    k.wake = -1;
  }
}

}  // namespace

uint64_t new_hold_number() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

void keeper_begin(uint64_t hold) {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  k.holds.insert(hold);
  start(k);
}

void keeper_add(uint64_t hold, const ShownBytes& shown) {
  Missed m{hold, shown, device_identity(shown.device), device_handle(shown.device)};
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  // Known already: tried, or claimed and not yet collected (the hold's own
  // claim of it was refused by the keeper's).
  const bool known = std::any_of(k.missed.begin(), k.missed.end(), [&](const Missed& tried) {
    return tried.hold == hold && tried.shown.device == shown.device;
  }) || std::any_of(k.taken.begin(), k.taken.end(), [&](const Taken& t) {
    return t.hold == hold && t.claim.device == shown.device;
  });
  if (!k.holds.count(hold) || known) {
    drop(k, m);
    return;
  }
  k.missed.push_back(m);
  wake(k);
}

void keeper_forget(uint64_t hold, dev_t device) {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  std::erase_if(k.missed, [&](const Missed& m) {
    if (m.hold != hold || m.shown.device != device) return false;
    drop(k, m);
    return true;
  });
  k.changed.notify_all();
}

std::vector<ShownBytes> keeper_yield(uint64_t hold, const std::vector<dev_t>& devices) {
  Keeper& k = keeper();
  std::unique_lock<std::mutex> lock(k.mutex);
  std::vector<ShownBytes> yielded;
  std::erase_if(k.missed, [&](const Missed& m) {
    if (m.hold != hold || std::find(devices.begin(), devices.end(), m.shown.device) == devices.end()) return false;
    yielded.push_back(m.shown);
    drop(k, m);
    return true;
  });
  k.changed.wait(lock, [&] { return k.trying == 0; });
  k.changed.notify_all();
  return yielded;
}

bool keeper_lacks(uint64_t hold, dev_t device) {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  return std::any_of(k.missed.begin(), k.missed.end(),
                     [&](const Missed& m) { return m.hold == hold && m.shown.device == device; });
}

std::vector<dev_t> keeper_lacked(uint64_t hold) {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  std::vector<dev_t> lacked;
  for (const Missed& m : k.missed)
    if (m.hold == hold) lacked.push_back(m.shown.device);
  return lacked;
}

void keeper_collect(uint64_t hold, std::vector<Claim>* into) {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  std::erase_if(k.taken, [&](const Taken& t) {
    if (t.hold != hold) return false;
    into->push_back(t.claim);
    return true;
  });
}

bool keeper_wait_free(uint64_t hold, uint64_t first_byte, uint64_t bytes, const std::vector<dev_t>& passed,
                      std::chrono::steady_clock::time_point deadline) {
  Keeper& k = keeper();
  std::unique_lock<std::mutex> lock(k.mutex);
  auto in_the_way = [&] {
    return std::any_of(k.missed.begin(), k.missed.end(), [&](const Missed& m) {
      return m.hold == hold && m.shown.shows_any(first_byte, bytes) &&
             std::find(passed.begin(), passed.end(), m.shown.device) == passed.end();
    });
  };
  while (in_the_way()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    if (k.running) {
      k.changed.wait_until(lock, deadline);
    } else {
      try_missed(k, lock);
      k.changed.wait_until(lock, std::min(deadline, now + kRetryEvery));
    }
  }
  return true;
}

void keeper_end(uint64_t hold) {
  Keeper& k = keeper();
  std::unique_lock<std::mutex> lock(k.mutex);
  std::erase_if(k.missed, [&](const Missed& m) {
    if (m.hold != hold) return false;
    drop(k, m);
    return true;
  });
  // A try in flight may have opened one of them: it closes what it took for
  // a hold that ended once it is back, and the hold ends after that.
  k.changed.wait(lock, [&] { return k.trying == 0; });
  std::erase_if(k.taken, [&](const Taken& t) {
    if (t.hold != hold) return false;
    ::close(t.claim.fd);
    return true;
  });
  k.holds.erase(hold);
  k.changed.notify_all();
  wake(k);
}

}  // namespace fryzo
