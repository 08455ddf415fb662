// user_operation.cpp --- the registry of user operations
#include "app/application/user_operation.h"

#include <mutex>
#include <set>

namespace {

// Keeps the set of live operation objects that lookups by number or key search, with one mutex
// guarding both. Constructors enter the object and destructors take it out, so the set holds plain
// pointers and owns nothing until a static object deletes the leftovers at program end.
std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}

std::set<FXKUserDAOperation*>& registered() {
  static std::set<FXKUserDAOperation*> operations;
  return operations;
}

// Deletes every operation still registered when the program ends.
struct __DummyDeleteOperation {
  // The registry is made first, so that it is still there when this ends.
  __DummyDeleteOperation() {
    registryLock();
    registered();
  }
  ~__DummyDeleteOperation() {
    for (;;) {
      FXKUserDAOperation* left = nullptr;
      {
        // The guard's block ends before the delete, because the destructor locks the same
        // non-recursive mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> guard(registryLock());
        if (registered().empty()) return;
        left = *registered().begin();
      }
      delete left;
    }
  }
} dummyDeleteOperation;

}  // namespace

FXKUserDAOperation::FXKUserDAOperation() {
  // Held from the search to the insert, so two threads cannot pick the same number. With 1, 2 and
  // 4 registered, the new object gets 3.
  std::lock_guard<std::mutex> guard(registryLock());
  std::set<uint32_t> taken;
  for (FXKUserDAOperation* op : registered()) taken.insert(op->number);
  number = 1;
  while (taken.count(number) != 0) ++number;
  registered().insert(this);
}

FXKUserDAOperation::~FXKUserDAOperation() {
  std::lock_guard<std::mutex> guard(registryLock());
  registered().erase(this);
}

FXKUserDAOperation* FXKUserDAOperation::findByNumber(uint32_t wanted) {
  std::lock_guard<std::mutex> guard(registryLock());
  for (FXKUserDAOperation* op : registered())
    if (op->number == wanted) return op;
  return nullptr;
}

FXKUserDAOperation* FXKUserDAOperation::findByKey(uint32_t wanted) {
  // Nothing here keeps keys unique; among equal keys, the first in the set's pointer order is
  // returned.
  std::lock_guard<std::mutex> guard(registryLock());
  for (FXKUserDAOperation* op : registered())
    if (op->key == wanted) return op;
  return nullptr;
}
