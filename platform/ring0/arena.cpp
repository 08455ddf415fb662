// arena.cpp --- the ring-0 arena: one region below 4 GiB, its heap and the checked u32-to-pointer step
//
// Notes:
// - The driver's records keep 32-bit addresses, so everything they can point
//   at (heap blocks, buffers, clients' memory) comes from one MAP_32BIT
//   mapping. The mapping is reserved once and committed by the kernel on use.
// - Block bookkeeping lives outside the arena (two maps), so that a stray
//   write by the driver cannot corrupt the heap's own state unnoticed: under
//   AddressSanitizer every byte outside a live block is poisoned.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/ring0/handle_table.h"
#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define R0_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define R0_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define R0_POISON(p, n) ((void)(p), (void)(n))
#define R0_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr uint64_t kArenaBytes = 256ull << 20;
constexpr uint32_t kRedZone = 16;  // before and after every block
constexpr uint32_t kGrain = 16;

struct Arena {
  std::mutex lock;
  uint8_t* base = nullptr;
  std::map<uint32_t, uint32_t> freeRanges;  // offset -> length
  std::map<uint32_t, uint32_t> blocks;      // user offset -> user size
  uint64_t liveBytes = 0;
  uint64_t limit = UINT64_MAX;
};

Arena& TheArena() {
  static Arena* arena = [] {
    auto* a = new Arena;
    void* p = mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED || reinterpret_cast<uintptr_t>(p) + kArenaBytes > 0xFFFFFFFFull) {
      std::fprintf(stderr, "ring0: cannot map the arena below 4 GiB\n");
      std::abort();
    }
    a->base = static_cast<uint8_t*>(p);
    // Offset 0 is never handed out: address 0 means "none".
    a->freeRanges[kGrain] = static_cast<uint32_t>(kArenaBytes - kGrain);
    R0_POISON(a->base, kArenaBytes);
    return a;
  }();
  return *arena;
}

uint32_t RoundUp(uint32_t n) { return (n + kGrain - 1) / kGrain * kGrain; }

}  // namespace

namespace r0 {

void* Span(uint32_t address, uint32_t length) {
  Arena& a = TheArena();
  const uint64_t base = reinterpret_cast<uintptr_t>(a.base);
  if (address < base + kGrain) return nullptr;
  if (static_cast<uint64_t>(address) + length > base + kArenaBytes) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

uint32_t Address(const void* p) {
  if (!p) return 0;
  Arena& a = TheArena();
  auto v = reinterpret_cast<uintptr_t>(p);
  auto base = reinterpret_cast<uintptr_t>(a.base);
  if (v < base || v >= base + kArenaBytes) return 0;
  return static_cast<uint32_t>(v);
}

}  // namespace r0

namespace r0impl {

bool InArena(uint64_t address, uint64_t length) {
  const auto base = reinterpret_cast<uintptr_t>(TheArena().base);
  return address >= base && address + length <= base + kArenaBytes;
}

}  // namespace r0impl

namespace vmm {

void* HeapAllocate(uint32_t size, uint32_t) {
  if (size == 0 || size > kArenaBytes / 2) return nullptr;
  Arena& a = TheArena();
  std::lock_guard<std::mutex> g(a.lock);
  if (a.liveBytes + size > a.limit) return nullptr;
  const uint32_t need = RoundUp(size) + 2 * kRedZone;
  for (auto it = a.freeRanges.begin(); it != a.freeRanges.end(); ++it) {
    if (it->second < need) continue;
    const uint32_t start = it->first;
    const uint32_t left = it->second - need;
    a.freeRanges.erase(it);
    if (left) a.freeRanges[start + need] = left;
    const uint32_t user = start + kRedZone;
    a.blocks[user] = size;
    a.liveBytes += size;
    R0_UNPOISON(a.base + user, size);
    return a.base + user;
  }
  return nullptr;
}

void HeapFree(void* p, uint32_t) {
  if (!p) return;
  Arena& a = TheArena();
  std::lock_guard<std::mutex> g(a.lock);
  const auto user = static_cast<uint32_t>(static_cast<uint8_t*>(p) - a.base);
  auto it = a.blocks.find(user);
  if (it == a.blocks.end()) {
    std::fprintf(stderr, "ring0: free of %p, which is no heap block\n", p);
    std::abort();
  }
  const uint32_t size = it->second;
  a.blocks.erase(it);
  a.liveBytes -= size;
  R0_POISON(a.base + user, size);
  uint32_t start = user - kRedZone;
  uint32_t length = RoundUp(size) + 2 * kRedZone;
  // Join the free neighbours.
  auto next = a.freeRanges.lower_bound(start);
  if (next != a.freeRanges.end() && next->first == start + length) {
    length += next->second;
    next = a.freeRanges.erase(next);
  }
  if (next != a.freeRanges.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      start = prev->first;
      length += prev->second;
      a.freeRanges.erase(prev);
    }
  }
  a.freeRanges[start] = length;
}

}  // namespace vmm

namespace r0sim {

void SetHeapLimit(uint64_t bytes) {
  Arena& a = TheArena();
  std::lock_guard<std::mutex> g(a.lock);
  a.limit = bytes;
}

void ClearHeapLimit() { SetHeapLimit(UINT64_MAX); }

uint64_t LiveBlocks() {
  Arena& a = TheArena();
  std::lock_guard<std::mutex> g(a.lock);
  return a.blocks.size();
}

uint64_t LiveBytes() {
  Arena& a = TheArena();
  std::lock_guard<std::mutex> g(a.lock);
  return a.liveBytes;
}

void* AllocateTestBlock(uint32_t size) { return vmm::HeapAllocate(size, 0); }

}  // namespace r0sim
