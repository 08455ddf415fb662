// kernel_object.h --- the driver's object header and its owning, locked lists
#pragma once

#include <cstdint>

#include "driver/framework/memory.h"

namespace svx {

class ObjectList;

constexpr uint32_t kObjectSignature = 0x4A424F4B;  // "KOBJ"

enum ObjectType : uint32_t {
  kTypePlain = 1,
  kTypeList = 2,
  kTypeSharedBuffer = 4,
  kTypeUserSync = 5,
  kTypeNewHandler = 6,
};

// The header every driver object starts with. An object joins at most one
// list at a time; destruction leaves it (under the list's lock) and clears
// the signature.
class KernelObject : public HeapObject {
 public:
  explicit KernelObject(uint32_t type = kTypePlain) : type_(type) {}
  virtual ~KernelObject();
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  virtual bool IsLess(const KernelObject* other) const { return this < other; }
  virtual bool IsGreater(const KernelObject* other) const { return this > other; }

  uint32_t type() const { return type_; }
  ObjectList* owner() const { return owner_; }

 private:
  friend class ObjectList;
  KernelObject* next_ = nullptr;
  KernelObject* prev_ = nullptr;
  ObjectList* owner_ = nullptr;
  uint32_t reserved_ = 0;
  volatile uint32_t signature_ = kObjectSignature;
  uint32_t type_;
  friend bool IsKernelObject(const void* p);
};

// True for a non-null pointer to a live driver object. Only for the driver's
// own pointers: it reads the signature where `p` points.
bool IsKernelObject(const void* p);
// 0 for such a pointer, 6 otherwise.
uint32_t CheckKernelObject(const void* p);

class Mutex;

// An intrusive doubly linked list that owns its members. Add and Remove hold
// the list's lock; First and Next take none, so a walk over a list that
// other threads change holds Lock itself.
class ObjectList : public KernelObject {
 public:
  ObjectList();
  ~ObjectList() override;

  // Null (and nothing changes) when obj already belongs to a list.
  KernelObject* Add(KernelObject* obj);
  // Null unless this list owns obj.
  KernelObject* Remove(KernelObject* obj);
  KernelObject* First() const { return first_; }
  // The member after obj; the first for null; null after the last.
  KernelObject* Next(const KernelObject* obj) const { return obj ? obj->next_ : first_; }
  // Unlinks and deletes every member, from the last.
  void DeleteAll();
  uint32_t count() const { return count_; }

  void Lock();
  void Unlock();

 private:
  KernelObject* first_ = nullptr;
  KernelObject* last_ = nullptr;
  uint32_t count_ = 0;
  Mutex* lock_ = nullptr;  // null when it could not be made: the list runs unlocked
};

// Holds a list's lock for a scope.
class ListLock {
 public:
  explicit ListLock(ObjectList& list) : list_(list) { list_.Lock(); }
  ~ListLock() { list_.Unlock(); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  ObjectList& list_;
};

}  // namespace svx
