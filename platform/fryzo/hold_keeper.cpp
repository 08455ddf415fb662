// hold_keeper.cpp --- the thread that claims what restores' holds lack
//
// Notes:
// - The keeper has a lock of its own and never takes the library's: a write
//   holds the library's lock through its whole transfer, and a mount let go
//   meanwhile is to be claimed before the host mounts it again, not after.
// - It wakes every millisecond while something lacks, and each wake costs
//   one poll and one exclusive open per device lacked. What tells a device
//   apart (its identity in /sys) is read once when the device is missed,
//   again when the claim is had, and whenever the kernel reports a change of
//   its block devices (a uevent): a number whose device went may name
//   another one by then. Without uevents (a network namespace of its own),
//   the identity is read at every try instead.
// - While nothing lacks it sleeps in poll on the uevents and a wake-up
//   descriptor, costing nothing, and it ends with the last hold.
#include "platform/fryzo/hold_keeper.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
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
  std::string node;      // its node under /dev
  bool recheck = false;  // the kernel changed its block devices since the identity was read
};

struct Taken {
  uint64_t hold = 0;
  Claim claim;
};

struct Keeper {
  std::mutex mutex;
  std::condition_variable changed;  // something lacked was had, or given up
  std::set<uint64_t> holds;
  std::vector<Missed> missed;
  std::vector<Taken> taken;
  bool running = false;  // the thread
  int uevents = -1;      // the kernel's uevents, while the thread runs
  int wake = -1;         // eventfd: a hold began or ended, or lacks something new
  std::atomic<bool> watching{false};
  std::atomic<uint64_t> changes{0};
};

// Never destroyed: the thread may still run while the program exits.
Keeper& keeper() {
  static Keeper& k = *new Keeper;
  return k;
}

bool overlaps(const ShownBytes& shown, uint64_t first_byte, uint64_t bytes) {
  return shown.first_byte < first_byte + bytes && first_byte < shown.first_byte + shown.bytes;
}

// The kernel's own uevents (multicast group 1); -1 where this process gets
// none.
int open_uevents() {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = 1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads every uevent waiting; whether one was of a block device (or some
// were lost, the queue having overflowed).
bool drain_uevents(int fd) {
  static constexpr char kBlock[] = "SUBSYSTEM=block";  // with its ending zero, as the message holds it
  char message[8192];
  bool block = false;
  for (;;) {
    const ssize_t n = ::recv(fd, message, sizeof message, MSG_DONTWAIT);
    if (n < 0 && errno == ENOBUFS) {
      block = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return block;
    if (::memmem(message, static_cast<size_t>(n), kBlock, sizeof kBlock)) block = true;
  }
}

void wake(Keeper& k) {
  const uint64_t one = 1;
  if (k.wake >= 0) (void)!::write(k.wake, &one, sizeof one);
}

// What one try of a device lacked came to.
enum class Tried { Busy, Had, GivenUp };

// One try: an exclusive open of the node; the identity read when the open
// succeeds, or when the kernel changed its devices since it was last read.
Tried try_claim(const Missed& m, bool recheck, int* fd) {
  const dev_t device = m.shown.device;
  if (recheck && device_identity(device) != m.identity) return Tried::GivenUp;
  *fd = ::open(m.node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
  if (*fd < 0) {
    if (errno == EBUSY || errno == EINTR) return Tried::Busy;
    // The node cannot be opened: given up once the device is gone, else
    // tried again (what cannot be checked is not written over).
    return device_identity(device) != m.identity ? Tried::GivenUp : Tried::Busy;
  }
  struct stat st;
  if (::fstat(*fd, &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device && device_identity(device) == m.identity)
    return Tried::Had;
  ::close(*fd);
  *fd = -1;
  return Tried::GivenUp;
}

// One try of everything lacked, made without the keeper's lock (the writers
// ask it between their transfers); whether anything was had or given up.
bool try_missed(Keeper& k, std::unique_lock<std::mutex>& lock) {
  const bool watching = k.watching.load();
  std::vector<Missed> trying = k.missed;
  for (Missed& m : k.missed) m.recheck = false;
  lock.unlock();
  std::vector<std::pair<Tried, int>> tried;
  for (const Missed& m : trying) {
    int fd = -1;
    const Tried what = try_claim(m, m.recheck || !watching, &fd);
    tried.emplace_back(what, fd);
  }
  lock.lock();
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
    k.missed.erase(still);
    changed = true;
  }
  return changed;
}

void keep(Keeper& k) {
  std::unique_lock<std::mutex> lock(k.mutex);
  while (!k.holds.empty()) {
    pollfd ready[2] = {{k.wake, POLLIN, 0}, {k.uevents, POLLIN, 0}};
    const timespec every{0, std::chrono::duration_cast<std::chrono::nanoseconds>(kRetryEvery).count()};
    const bool trying = !k.missed.empty();
    lock.unlock();
    const int events = ::ppoll(ready, k.uevents >= 0 ? 2 : 1, trying ? &every : nullptr, nullptr);
    lock.lock();
    if (events > 0 && (ready[0].revents & POLLIN)) {
      uint64_t count;
      (void)!::read(k.wake, &count, sizeof count);
    }
    if (events > 0 && k.uevents >= 0 && (ready[1].revents & POLLIN) && drain_uevents(k.uevents)) {
      ++k.changes;
      for (Missed& m : k.missed) m.recheck = true;
    }
    if (try_missed(k, lock)) k.changed.notify_all();
  }
  if (k.uevents >= 0) ::close(k.uevents);
  ::close(k.wake);
  k.uevents = k.wake = -1;
  k.watching = false;
  k.running = false;
}

// Called with the keeper's lock held. A thread that cannot be had leaves
// the tries to the writers' waits (keeper_wait_free).
void start(Keeper& k) {
  if (k.running) return;
  k.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (k.wake < 0) return;
  k.uevents = open_uevents();
  try {
    std::thread(keep, std::ref(k)).detach();
    k.running = true;
    k.watching = k.uevents >= 0;
  } catch (const std::system_error&) {
    if (k.uevents >= 0) ::close(k.uevents);
    ::close(k.wake);
    k.uevents = k.wake = -1;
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
  Missed m{hold, shown, device_identity(shown.device), device_node(shown.device)};
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  if (!k.holds.count(hold) || m.node.empty()) return;
  if (std::any_of(k.missed.begin(), k.missed.end(),
                  [&](const Missed& known) { return known.hold == hold && known.shown.device == shown.device; }))
    return;
  k.missed.push_back(std::move(m));
  wake(k);
}

void keeper_forget(uint64_t hold, dev_t device) {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  std::erase_if(k.missed, [&](const Missed& m) { return m.hold == hold && m.shown.device == device; });
  k.changed.notify_all();
}

bool keeper_lacks(uint64_t hold, dev_t device) {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lock(k.mutex);
  return std::any_of(k.missed.begin(), k.missed.end(),
                     [&](const Missed& m) { return m.hold == hold && m.shown.device == device; });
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
      return m.hold == hold && overlaps(m.shown, first_byte, bytes) &&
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
  std::lock_guard<std::mutex> lock(k.mutex);
  std::erase_if(k.missed, [&](const Missed& m) { return m.hold == hold; });
  std::erase_if(k.taken, [&](const Taken& t) {
    if (t.hold != hold) return false;
    ::close(t.claim.fd);
    return true;
  });
  k.holds.erase(hold);
  k.changed.notify_all();
  wake(k);
}

uint64_t keeper_device_changes() {
  Keeper& k = keeper();
  return k.watching ? k.changes.load() : ++k.changes;
}

}  // namespace fryzo
