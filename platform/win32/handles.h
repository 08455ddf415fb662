// handles.h --- kernel objects behind the stand-in's HANDLE values
#pragma once

#include "platform/win32/types.h"

namespace win32 {

// Every HANDLE the stand-in gives out points at one of these.
class HandleObject {
 public:
  static constexpr uint32_t kMagic = 0x57334821;  // tells a live object from garbage
  HandleObject() = default;
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;
  virtual ~HandleObject() { magic_ = 0; }
  bool Valid() const { return magic_ == kMagic; }

 private:
  uint32_t magic_ = kMagic;
};

// The object behind a handle when it is of type T, else null with
// ERROR_INVALID_HANDLE set.
template <class T>
T* FromHandle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  auto* base = static_cast<HandleObject*>(h);
  T* obj = base->Valid() ? dynamic_cast<T*>(base) : nullptr;
  return obj;
}

}  // namespace win32

BOOL CloseHandle(HANDLE h);
