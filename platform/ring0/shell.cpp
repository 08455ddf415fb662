// shell.cpp --- SHELL's system-broadcast hooks
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"

namespace {

// Keeps broadcast hooks in a map guarded by one mutex and calls them when a broadcast is
// simulated. Handles come from a rising counter that starts at 1, and the map is ordered by
// handle, so hooks run in order of registration.
struct Hooks {
  std::mutex m;
  std::map<uint32_t, std::pair<shell::BroadcastHook, void*>> byHandle;
  uint32_t next = 1;
};
Hooks& TheHooks() {
  static auto* h = new Hooks;
  return *h;
}

}  // namespace

namespace shell {

uint32_t HookSystemBroadcast(BroadcastHook hook, void* reference) {
  if (!hook) return 0;
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> g(h.m);
  const uint32_t handle = h.next++;
  h.byHandle[handle] = {hook, reference};
  return handle;
}

void UnhookSystemBroadcast(uint32_t handle) {
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> g(h.m);
  h.byHandle.erase(handle);
}

}  // namespace shell

namespace r0sim {

uint64_t BroadcastHooks() {
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> g(h.m);
  return h.byHandle.size();
}

uint32_t Broadcast(uint32_t message, uint32_t wParam, uint32_t lParam) {
  // The hooks are copied out and called after the mutex is released. It is not recursive, so a
  // hook that hooks or unhooks during the broadcast would otherwise deadlock.
  std::vector<std::pair<shell::BroadcastHook, void*>> hooks;
  {
    Hooks& h = TheHooks();
    std::lock_guard<std::mutex> g(h.m);
    for (auto& [handle, hook] : h.byHandle) hooks.push_back(hook);
  }
  uint32_t answer = 1;
  for (auto& [hook, reference] : hooks)
    if (hook(message, wParam, lParam, reference) == 0) answer = 0;
  return answer;
}

}  // namespace r0sim
