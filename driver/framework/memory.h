// memory.h --- the driver's heap and per-thread out-of-memory handlers
#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace svx {

// Null for size 0. On failure, with a driver object, the current thread's
// out-of-memory handler runs first (it may throw), then null is answered.
void* AllocateMemory(uint32_t size);
void FreeMemory(void* p);

using OutOfMemoryHandler = void (*)();
// Installs the current thread's handler and answers the previous one. When
// the thread's record cannot be made (no memory, no driver object) `handler`
// runs at once and the answer is null. The archive reader's NewHandler uses
// the same per-thread slot.
OutOfMemoryHandler SetNewHandler(OutOfMemoryHandler handler);
OutOfMemoryHandler GetThreadNewHandler();

// Every object of the driver lives in its heap: made with Create (null when
// there is no memory) and destroyed with delete.
class HeapObject {
 public:
  static void operator delete(void* p) { FreeMemory(p); }
};

template <typename T, typename... A>
T* Create(A&&... args) {
  void* p = AllocateMemory(sizeof(T));
  if (!p) return nullptr;
  try {
    return ::new (p) T(std::forward<A>(args)...);
  } catch (...) {
    FreeMemory(p);
    throw;
  }
}

}  // namespace svx
