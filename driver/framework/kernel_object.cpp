// kernel_object.cpp --- object header and owning lists
#include "driver/framework/kernel_object.h"

#include <cstddef>
#include <cstring>

#include "driver/framework/status.h"
#include "driver/framework/sync_object.h"

namespace svx {

// Keeps driver objects in doubly linked lists that own them, and recognises an object by the
// signature in its header. An object's owner_ says which list holds it: Add refuses an object that
// has one, and Remove refuses one owned elsewhere. Destroying an object first unlinks it through
// its owner, then clears the signature.
KernelObject::~KernelObject() {
  if (owner_) owner_->Remove(this);
  signature_ = 0;
}

bool IsKernelObject(const void* p) {
  if (!p) return false;
  // Read the field's bytes: `p` may point at anything but an object.
  static const size_t offset = [] {
    // The offset is measured once on a real object, because offsetof is not guaranteed for a class
    // with virtual functions.
    KernelObject probe;
    return static_cast<size_t>(reinterpret_cast<const volatile uint8_t*>(&probe.signature_) -
                               reinterpret_cast<const uint8_t*>(&probe));
  }();
  uint32_t signature;
  std::memcpy(&signature, static_cast<const uint8_t*>(p) + offset, sizeof signature);
  return signature == kObjectSignature;
}

uint32_t CheckKernelObject(const void* p) { return IsKernelObject(p) ? kOk : kErrInvalidHandle; }

ObjectList::ObjectList() : KernelObject(kTypeList), lock_(Create<Mutex>()) {}

ObjectList::~ObjectList() {
  // Members go while the lock still exists, since Remove takes it.
  DeleteAll();
  delete lock_;
}

KernelObject* ObjectList::Add(KernelObject* obj) {
  if (!obj) return nullptr;
  ListLock hold(*this);
  if (obj->owner_) return nullptr;
  obj->owner_ = this;
  obj->prev_ = last_;
  obj->next_ = nullptr;
  if (last_) last_->next_ = obj;
  else first_ = obj;
  last_ = obj;
  ++count_;
  return obj;
}

KernelObject* ObjectList::Remove(KernelObject* obj) {
  if (!obj) return nullptr;
  ListLock hold(*this);
  if (obj->owner_ != this) return nullptr;
  if (obj->prev_) obj->prev_->next_ = obj->next_;
  else first_ = obj->next_;
  if (obj->next_) obj->next_->prev_ = obj->prev_;
  else last_ = obj->prev_;
  obj->next_ = obj->prev_ = nullptr;
  obj->owner_ = nullptr;
  --count_;
  return obj;
}

void ObjectList::DeleteAll() {
  for (;;) {
    KernelObject* obj;
    {
      ListLock hold(*this);
      obj = last_;
      if (!obj) return;
    }
    // Once unlinked, the object has no owner_, so its destructor does not enter the list again.
    Remove(obj);
    delete obj;
  }
}

void ObjectList::Lock() {
  // The 0 is no poll: Mutex::Wait ignores it and blocks.
  if (lock_) lock_->Wait(0);
}

void ObjectList::Unlock() {
  if (lock_) lock_->Signal();
}

}  // namespace svx
