// sync_object.cpp --- mutexes, semaphores and Win32 events
#include "driver/framework/sync_object.h"

#include "driver/framework/status.h"
#include "platform/ring0/ring0.h"

namespace svx {

// Wraps VMM mutexes and semaphores and VWIN32 events behind one Wait and Signal pair. A handle of
// 0 means there is no object, and the derived classes test for it before each call. In Win32Event,
// mode_ decides which service waits, signals and closes.
uint32_t SyncObject::CheckValid() const { return handle_ ? kOk : kErrInvalidHandle; }
uint32_t SyncObject::Wait(uint32_t) { return kErrNotSupported; }
uint32_t SyncObject::Signal() { return kErrNotSupported; }

Mutex::Mutex() : SyncObject(0, vmm::CreateMutex(0, 0)) {}
Mutex::~Mutex() {
  if (handle_) vmm::DestroyMutex(handle_);
}
// The timeout is dropped, so Wait(0) blocks until the mutex is free.
uint32_t Mutex::Wait(uint32_t) {
  if (!handle_) return kErrInvalidHandle;
  vmm::EnterMutex(handle_, vmm::BLOCK_THREAD_IDLE);
  return kOk;
}
uint32_t Mutex::Signal() {
  if (!handle_) return kErrInvalidHandle;
  vmm::LeaveMutex(handle_);
  return kOk;
}

Semaphore::Semaphore(int32_t count) : SyncObject(0, vmm::CreateSemaphore(count)) {}
Semaphore::~Semaphore() {
  if (handle_) vmm::DestroySemaphore(handle_);
}
uint32_t Semaphore::Wait(uint32_t) {
  if (!handle_) return kErrInvalidHandle;
  vmm::WaitSemaphore(handle_, vmm::BLOCK_THREAD_IDLE);
  return kOk;
}
uint32_t Semaphore::Signal() {
  if (!handle_) return kErrInvalidHandle;
  vmm::SignalSemaphore(handle_);
  return kOk;
}

Win32Event::Win32Event(uint32_t ring0Handle) : SyncObject(1, ring0Handle) {}
// Starting at 0, the first Wait blocks until a Signal. Signals are counted: two of them let two
// waits through.
Win32Event::Win32Event() : SyncObject(0, vmm::CreateSemaphore(0)) {}
Win32Event::~Win32Event() {
  if (!handle_) return;
  if (mode_ == 1) vwin32::CloseVxDHandle(handle_);
  else vmm::DestroySemaphore(handle_);
}
uint32_t Win32Event::Wait(uint32_t timeout) {
  if (!handle_) return kErrInvalidHandle;
  if (mode_ == 0) {
    vmm::WaitSemaphore(handle_, vmm::BLOCK_THREAD_IDLE);
    return kOk;
  }
  const uint32_t r = vwin32::WaitSingleObject(handle_, timeout);
  // Only a failed wait becomes an invalid handle. A timeout passes through as 0x102, so a nonzero
  // answer need not mean a bad object.
  return r == 0xFFFFFFFF ? kErrInvalidHandle : r;  // 0 or the timeout's 0x102
}
uint32_t Win32Event::Signal() {
  if (!handle_) return kErrInvalidHandle;
  if (mode_ == 0) {
    vmm::SignalSemaphore(handle_);
    return kOk;
  }
  return vwin32::SetWin32Event(handle_) ? kOk : kErrInvalidHandle;
}

}  // namespace svx
