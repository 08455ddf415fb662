// vmm.cpp --- VMM services: init state, thread handles, mutexes, semaphores, page locks
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ring0/handle_table.h"
#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"

namespace {

// Backs the VMM services with host primitives: mutexes and semaphores sit behind handles, page
// locks in a map of counts, and thread handles in thread-local storage. The r0sim functions set or
// inspect this same state. One attached driver block receives both the messages passed to Send and
// the notice that a ring-0 thread has ended.
std::atomic<uint32_t> initState{0};
std::atomic<uint32_t> nextThreadHandle{0x1000};
std::atomic<const vmm::DDB*> attached{nullptr};

// A VMM mutex: its owner may enter it again.
struct VmmMutex {
  std::recursive_mutex m;
};

struct VmmSemaphore {
  std::mutex m;
  std::condition_variable cv;
  int64_t count = 0;
};

r0impl::HandleTable<VmmMutex>& Mutexes() {
  static auto* t = new r0impl::HandleTable<VmmMutex>;
  return *t;
}
r0impl::HandleTable<VmmSemaphore>& Semaphores() {
  static auto* t = new r0impl::HandleTable<VmmSemaphore>;
  return *t;
}

struct PageLocks {
  std::mutex m;
  std::map<uint32_t, uint32_t> count;  // page -> locks
  uint64_t total = 0;
};
PageLocks& Locks() {
  static auto* p = new PageLocks;
  return *p;
}

}  // namespace

namespace vmm {

uint32_t GetSystemInitState() { return initState.load(); }

uint32_t GetCurThreadHandle() {
  // Initialised on a thread's first call and fixed from then on: the first thread to ask gets
  // 0x1000, the next 0x1001.
  thread_local uint32_t handle = nextThreadHandle.fetch_add(1);
  return handle;
}

uint32_t CreateMutex(uint32_t, uint32_t) { return Mutexes().Add(std::make_shared<VmmMutex>()); }

void EnterMutex(uint32_t mutex, uint32_t) {
  // An unknown handle is ignored. The owner may enter again, but must leave as often as it
  // entered, and from the same thread.
  if (auto m = Mutexes().Get(mutex)) m->m.lock();
}

void LeaveMutex(uint32_t mutex) {
  if (auto m = Mutexes().Get(mutex)) m->m.unlock();
}

void DestroyMutex(uint32_t mutex) { Mutexes().Remove(mutex); }

uint32_t CreateSemaphore(int32_t count) {
  auto s = std::make_shared<VmmSemaphore>();
  s->count = count;
  return Semaphores().Add(s);
}

void WaitSemaphore(uint32_t semaphore, uint32_t) {
  auto s = Semaphores().Get(semaphore);
  if (!s) return;
  std::unique_lock<std::mutex> g(s->m);
  // The predicate guards against spurious wakeups and lets a signal sent before the wait count.
  // With a starting count of 2, two waits pass at once and the third blocks.
  s->cv.wait(g, [&] { return s->count > 0; });
  --s->count;
}

void SignalSemaphore(uint32_t semaphore) {
  auto s = Semaphores().Get(semaphore);
  if (!s) return;
  std::lock_guard<std::mutex> g(s->m);
  ++s->count;
  s->cv.notify_one();
}

void DestroySemaphore(uint32_t semaphore) { Semaphores().Remove(semaphore); }

uint32_t LinPageLock(uint32_t page, uint32_t count, uint32_t) {
  // Widening before the shift keeps the range check honest: page 0x100000 would wrap to address 0
  // in 32 bits. The check covers the whole range first, so a refused call locks nothing.
  if (count == 0 || !r0impl::InArena(static_cast<uint64_t>(page) << 12, static_cast<uint64_t>(count) << 12))
    return 0;
  PageLocks& l = Locks();
  std::lock_guard<std::mutex> g(l.m);
  for (uint32_t i = 0; i < count; ++i) ++l.count[page + i];
  l.total += count;
  return page << 12;  // the global alias is the same address here
}

bool LinPageUnLock(uint32_t page, uint32_t count, uint32_t) {
  PageLocks& l = Locks();
  std::lock_guard<std::mutex> g(l.m);
  // The first pass only checks, so a range with one unlocked page returns false and leaves every
  // count as it was.
  for (uint32_t i = 0; i < count; ++i) {
    auto it = l.count.find(page + i);
    if (it == l.count.end()) return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto it = l.count.find(page + i);
    if (--it->second == 0) l.count.erase(it);
  }
  l.total -= count;
  return true;
}

}  // namespace vmm

namespace r0impl {

void NotifyThreadEnd(uint32_t thread) {
  // Runs on the ending thread itself, whose handle goes in the edi position. The pointer is loaded
  // once, so a concurrent detach cannot null it between test and call.
  if (const vmm::DDB* ddb = attached.load()) ddb->control(vmm::Thread_Not_Executeable, 0, 0, 0, thread, 0);
}

}  // namespace r0impl

namespace r0sim {

void SetInitState(uint32_t state) { initState = state; }

void Attach(const vmm::DDB* ddb) { attached = ddb; }

uint32_t Send(uint32_t message, uint32_t ebx, uint32_t ecx, uint32_t edx, uint32_t edi, uint32_t esi) {
  const vmm::DDB* ddb = attached.load();
  return ddb ? ddb->control(message, ebx, ecx, edx, edi, esi) : 0xFFFFFFFF;
}

uint64_t LockedPages() {
  PageLocks& l = Locks();
  std::lock_guard<std::mutex> g(l.m);
  return l.total;
}

bool IsLocked(const void* p, uint32_t length) {
  const uint32_t a = r0::Address(p);
  if (!a || length == 0) return false;
  PageLocks& l = Locks();
  std::lock_guard<std::mutex> g(l.m);
  // The last byte decides the last page: two bytes at 0x1FFF span pages 1 and 2.
  for (uint32_t page = a >> 12; page <= (a + length - 1) >> 12; ++page)
    if (!l.count.count(page)) return false;
  return true;
}

uint64_t LiveMutexes() { return Mutexes().Size(); }
uint64_t LiveSemaphores() { return Semaphores().Size(); }

}  // namespace r0sim
