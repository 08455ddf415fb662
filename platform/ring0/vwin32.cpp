// vwin32.cpp --- VWIN32 services: ring-0 threads, process handles, clients' Win32 events
//
// Ring-0 threads are std::threads; the stack size is recorded, not applied.
// The layer keeps each thread until it is joined, so that the test process can
// check that none is left behind.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ring0/handle_table.h"
#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"

namespace {

// Runs ring-0 threads as host threads and offers auto-reset events to wait on. A thread record is
// made by CreateRing0Thread, marked ended by the thread itself, and removed by JoinEndedThreads,
// with the thread table's mutex guarding each step. Events carry their own mutex, so waiting on
// one does not hold up the thread table.
struct Ring0Thread {
  std::thread thread;
  uint32_t stackSize = 0;
  bool ended = false;
};

struct Threads {
  std::mutex m;
  std::map<uint32_t, std::unique_ptr<Ring0Thread>> byHandle;
  uint64_t running = 0;
};
Threads& TheThreads() {
  static auto* t = new Threads;
  return *t;
}

struct Event {
  std::mutex m;
  std::condition_variable cv;
  bool signalled = false;
  uint32_t waiters = 0;
};
r0impl::HandleTable<Event>& Events() {
  static auto* t = new r0impl::HandleTable<Event>;
  return *t;
}

}  // namespace

namespace vwin32 {

uint32_t CreateRing0Thread(void (*entry)(void*), uint32_t stackSize, void* data) {
  Threads& t = TheThreads();
  std::lock_guard<std::mutex> g(t.m);
  auto record = std::make_unique<Ring0Thread>();
  record->stackSize = stackSize;
  Ring0Thread* r = record.get();
  // The new thread reports its VMM handle before the caller sees it.
  std::promise<uint32_t> handle;
  std::future<uint32_t> known = handle.get_future();
  ++t.running;
  // The thread must publish its handle before it takes the table's mutex, because the creator
  // holds that mutex while waiting for the handle. Holding it also means the record is in the map
  // before the thread can mark itself ended. The entry function may already be running when the
  // creator returns.
  r->thread = std::thread([entry, data, r, &handle] {
    const uint32_t self = vmm::GetCurThreadHandle();
    handle.set_value(self);
    entry(data);
    {
      Threads& ts = TheThreads();
      std::lock_guard<std::mutex> g2(ts.m);
      r->ended = true;
      --ts.running;
    }
    // Sent outside the mutex, so the driver's control procedure may use the thread services. The
    // running count has already dropped by now; only the join shows that this notice has finished.
    r0impl::NotifyThreadEnd(self);
  });
  const uint32_t h = known.get();
  t.byHandle[h] = std::move(record);
  return h;
}

uint32_t WaitSingleObject(uint32_t event, uint32_t timeoutMs) {
  auto e = Events().Get(event);
  if (!e) return 0xFFFFFFFF;
  std::unique_lock<std::mutex> g(e->m);
  auto ready = [&] { return e->signalled; };
  // Counted under the event's mutex, which the wait then releases, so a test that sees the waiter
  // knows it is blocked or about to re-check the flag.
  ++e->waiters;
  bool set = true;
  if (timeoutMs == 0xFFFFFFFF) e->cv.wait(g, ready);
  else set = e->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), ready);
  --e->waiters;
  if (!set) return 0x102;
  // Clearing the flag makes the event auto-reset: one set releases one wait, and two sets before
  // any wait still release only one.
  e->signalled = false;
  return 0;
}

bool SetWin32Event(uint32_t event) {
  auto e = Events().Get(event);
  if (!e) return false;
  std::lock_guard<std::mutex> g(e->m);
  e->signalled = true;
  e->cv.notify_one();
  return true;
}

bool CloseVxDHandle(uint32_t event) { return Events().Remove(event); }

}  // namespace vwin32

namespace r0sim {

uint64_t RunningThreads() {
  Threads& t = TheThreads();
  std::lock_guard<std::mutex> g(t.m);
  return t.running;
}

void JoinEndedThreads() {
  std::map<uint32_t, std::unique_ptr<Ring0Thread>> ended;
  {
    Threads& t = TheThreads();
    std::lock_guard<std::mutex> g(t.m);
    for (auto it = t.byHandle.begin(); it != t.byHandle.end();) {
      if (it->second->ended) {
        ended.insert(std::move(*it));
        it = t.byHandle.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined without the mutex, since an ended thread may still be in its end notice and need the
  // table.
  for (auto& [h, r] : ended) r->thread.join();
}

uint32_t StackSizeOf(uint32_t thread) {
  Threads& t = TheThreads();
  std::lock_guard<std::mutex> g(t.m);
  auto it = t.byHandle.find(thread);
  return it == t.byHandle.end() ? 0 : it->second->stackSize;
}

uint32_t CreateEvent() { return Events().Add(std::make_shared<Event>()); }

uint64_t LiveEvents() { return Events().Size(); }

uint32_t EventWaiters(uint32_t event) {
  auto e = Events().Get(event);
  if (!e) return 0;
  std::lock_guard<std::mutex> g(e->m);
  return e->waiters;
}

}  // namespace r0sim
