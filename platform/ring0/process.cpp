// process.cpp --- simulated client processes: their memory, the current process, DeviceIoControl
//
// Each process owns one arena block as its memory, so that a driver check of
// a client's address against the calling process's memory is exact: a buffer
// of another process, of the driver's heap or straddling the end is refused.
#include <map>
#include <mutex>

#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"

namespace {

// Below the first handle given out (0x7100), so it names no created process.
constexpr uint32_t kSystemProcess = 0x7000;

struct Region {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  // Offset of the first free byte. It only grows: single allocations are not given back before the
  // process is destroyed.
  uint32_t used = 0;
};

struct Processes {
  std::mutex m;
  std::map<uint32_t, Region> byHandle;
  uint32_t next = 0x7100;
};
Processes& TheProcesses() {
  static auto* p = new Processes;
  return *p;
}

// Each thread has its own current process, and a new thread starts with none. 0 is not a handle in
// the map, so ClientSpan answers null there.
thread_local uint32_t currentProcess = 0;

}  // namespace

namespace r0 {

void* ClientSpan(uint32_t address, uint32_t length) {
  if (!address) return nullptr;
  Processes& p = TheProcesses();
  std::lock_guard<std::mutex> g(p.m);
  auto it = p.byHandle.find(currentProcess);
  if (it == p.byHandle.end()) return nullptr;
  const uint64_t base = r0::Address(it->second.base);
  // The sum is taken in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and seem to lie
  // below the end.
  if (address < base || static_cast<uint64_t>(address) + length > base + it->second.size) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

}  // namespace r0

namespace vwin32 {

uint32_t GetCurrentProcessHandle() { return currentProcess ? currentProcess : kSystemProcess; }

}  // namespace vwin32

namespace r0sim {

uint32_t CreateProcess(uint32_t bytes) {
  // Allocated from the arena so that its addresses fit the 32-bit fields of the driver's records.
  auto* base = static_cast<uint8_t*>(vmm::HeapAllocate(bytes, 0));
  if (!base) return 0;
  Processes& p = TheProcesses();
  std::lock_guard<std::mutex> g(p.m);
  const uint32_t handle = p.next++;
  p.byHandle[handle] = {base, bytes, 0};
  return handle;
}

void DestroyProcess(uint32_t process) {
  uint8_t* base = nullptr;
  {
    Processes& p = TheProcesses();
    std::lock_guard<std::mutex> g(p.m);
    auto it = p.byHandle.find(process);
    if (it == p.byHandle.end()) return;
    base = it->second.base;
    // The entry goes first, under the lock, so no later lookup can find the block that is then
    // freed.
    p.byHandle.erase(it);
  }
  vmm::HeapFree(base, 0);
}

void SetCurrentProcess(uint32_t process) { currentProcess = process; }

// Answers 0 for an unknown process and then leaves *bytes untouched.
uint32_t RegionOf(uint32_t process, uint32_t* bytes) {
  Processes& p = TheProcesses();
  std::lock_guard<std::mutex> g(p.m);
  auto it = p.byHandle.find(process);
  if (it == p.byHandle.end()) return 0;
  if (bytes) *bytes = it->second.size;
  return r0::Address(it->second.base);
}

void* ProcessAllocate(uint32_t process, uint32_t bytes) {
  Processes& p = TheProcesses();
  std::lock_guard<std::mutex> g(p.m);
  auto it = p.byHandle.find(process);
  if (it == p.byHandle.end()) return nullptr;
  Region& r = it->second;
  // Rounds up to a multiple of 16: with 20 bytes used, a 10-byte request starts at 32 and leaves
  // used at 42. A request that does not fit answers null and changes nothing.
  const uint32_t at = (r.used + 15) & ~15u;
  if (static_cast<uint64_t>(at) + bytes > r.size) return nullptr;
  r.used = at + bytes;
  std::memset(r.base + at, 0, bytes);
  return r.base + at;
}

uint32_t DeviceIoControl(uint32_t code, uint32_t input, uint32_t inputSize, uint32_t output, uint32_t outputSize) {
  // The block lives in the arena because the driver receives its 32-bit address in ESI. It is
  // freed as soon as Send returns, so it is valid only during the call.
  auto* params = static_cast<uint8_t*>(vmm::HeapAllocate(vwin32::kDiocSize, 0));
  // 8 is the Win32 error for not enough memory.
  if (!params) return 8;
  std::memset(params, 0, vwin32::kDiocSize);
  r0::Put32(params, vwin32::kDiocCode, code);
  r0::Put32(params, vwin32::kDiocInput, input);
  r0::Put32(params, vwin32::kDiocInputSize, inputSize);
  r0::Put32(params, vwin32::kDiocOutput, output);
  r0::Put32(params, vwin32::kDiocOutputSize, outputSize);
  const uint32_t answer = Send(vmm::W32_DEVICEIOCONTROL, 0, 0, 0, 0, r0::Address(params));
  vmm::HeapFree(params, 0);
  return answer;
}

}  // namespace r0sim
