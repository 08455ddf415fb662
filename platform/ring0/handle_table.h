// handle_table.h --- 32-bit handles of the layer's objects (internal to platform/ring0)
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace r0impl {

// Objects by non-zero handle. Get hands out a shared reference, so that an
// object destroyed while another thread waits on it lives until that wait ends.
template <typename T>
class HandleTable {
 public:
  uint32_t Add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> g(lock_);
    const uint32_t h = next_++;
    objects_[h] = std::move(object);
    return h;
  }
  std::shared_ptr<T> Get(uint32_t handle) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
  }
  bool Remove(uint32_t handle) {
    std::shared_ptr<T> gone;
    std::lock_guard<std::mutex> g(lock_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return false;
    gone = std::move(it->second);
    objects_.erase(it);
    return true;
  }
  uint64_t Size() {
    std::lock_guard<std::mutex> g(lock_);
    return objects_.size();
  }

 private:
  std::mutex lock_;
  std::map<uint32_t, std::shared_ptr<T>> objects_;
  uint32_t next_ = 0x100;
};

// True when [address, address + length) lies inside the arena (arena.cpp).
bool InArena(uint64_t address, uint64_t length);

// Sends Thread_Not_Executeable for a ring-0 thread that ended (vmm.cpp).
void NotifyThreadEnd(uint32_t thread);

}  // namespace r0impl
