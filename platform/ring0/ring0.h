// ring0.h --- the Windows 9x ring-0 services the driver calls, in user space
//
// Everything the driver's own code needs of its platform: the VMM heap, sync
// objects, threads and page locks, IFSMgr's ring-0 file calls, VWIN32's
// threads and events, IOS registration and SHELL's broadcast hook. Records
// that hold 32-bit addresses live in one arena mapped below 4 GiB; a u32 turns
// into a pointer only through r0::Span, which refuses anything outside it.
// The test control of this layer is platform/ring0/sim.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace r0 {

// The bytes [address, address + length) when they lie inside the arena, else
// null. Length 0 still needs a non-zero address inside the arena.
void* Span(uint32_t address, uint32_t length);
// The 32-bit address of an arena pointer; 0 for null or a pointer outside it.
uint32_t Address(const void* p);

// Little-endian field access to a record at its byte offsets.
inline uint8_t Get8(const void* record, size_t offset) {
  return static_cast<const uint8_t*>(record)[offset];
}
inline uint16_t Get16(const void* record, size_t offset) {
  uint16_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 2);
  return v;
}
inline uint32_t Get32(const void* record, size_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
  return v;
}
inline void Put8(void* record, size_t offset, uint8_t v) { static_cast<uint8_t*>(record)[offset] = v; }
inline void Put16(void* record, size_t offset, uint16_t v) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &v, 2);
}
inline void Put32(void* record, size_t offset, uint32_t v) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &v, 4);
}

}  // namespace r0

namespace vmm {

// System initialisation states: above this one Kernel32 is initialised.
constexpr uint32_t kKernel32InitState = 0x4FFFFFFF;

// Control messages sent to a device's control procedure.
constexpr uint32_t Sys_Critical_Init = 0;
constexpr uint32_t VM_Init = 9;
constexpr uint32_t Destroy_VM = 12;
constexpr uint32_t Sys_Dynamic_Device_Init = 27;
constexpr uint32_t Sys_Dynamic_Device_Exit = 28;
constexpr uint32_t Thread_Not_Executeable = 32;
constexpr uint32_t W32_DEVICEIOCONTROL = 35;
constexpr uint32_t Kernel32_Initialized = 49;

constexpr uint32_t BLOCK_THREAD_IDLE = 0x00000010;
constexpr uint32_t PAGEMAPGLOBAL = 0x40000000;

// A VxD's device descriptor block. The control procedure takes the message
// and its registers; a non-zero answer stands for carry set.
using ControlProcedure = uint32_t (*)(uint32_t message, uint32_t ebx, uint32_t ecx, uint32_t edx,
                                      uint32_t edi, uint32_t esi);
struct DDB {
  uint32_t next = 0;
  uint16_t sdkVersion = 0;
  uint16_t deviceNumber = 0;
  uint8_t versionMajor = 0;
  uint8_t versionMinor = 0;
  uint16_t flags = 0;
  char name[8] = {};
  uint32_t initOrder = 0;
  ControlProcedure control = nullptr;
  void* v86Api = nullptr;
  void* pmApi = nullptr;
  void* serviceTable = nullptr;
  uint32_t serviceCount = 0;
  void* referenceData = nullptr;
  char prevMarker[4] = {};
  uint32_t size = 0;
  char reserved[3][4] = {};
};

// Heap of the ring-0 arena: null when it is exhausted or the size is 0.
void* HeapAllocate(uint32_t size, uint32_t flags);
void HeapFree(void* p, uint32_t flags);

uint32_t GetSystemInitState();
// A non-zero handle per thread, the same for its lifetime.
uint32_t GetCurThreadHandle();

// Mutexes may be entered again by their owner; 0 when none can be created.
uint32_t CreateMutex(uint32_t boost, uint32_t flags);
void EnterMutex(uint32_t mutex, uint32_t flags);
void LeaveMutex(uint32_t mutex);
void DestroyMutex(uint32_t mutex);

uint32_t CreateSemaphore(int32_t count);
void WaitSemaphore(uint32_t semaphore, uint32_t flags);
void SignalSemaphore(uint32_t semaphore);
void DestroySemaphore(uint32_t semaphore);

// Locks `count` pages from page number `page`; answers the global linear
// address of the first page, 0 on failure. Pages are counted: each lock needs
// its unlock.
uint32_t LinPageLock(uint32_t page, uint32_t count, uint32_t flags);
// False when a page was not locked.
bool LinPageUnLock(uint32_t page, uint32_t count, uint32_t flags);

// The registry (the Windows stand-in's store). Keys are 32-bit handles;
// HKEY_LOCAL_MACHINE is 0x80000002. Answers are Win32 error numbers.
constexpr uint32_t HKEY_LOCAL_MACHINE = 0x80000002;
uint32_t RegOpenKey(uint32_t key, const char* subKey, uint32_t* result);
uint32_t RegCloseKey(uint32_t key);
uint32_t RegQueryValueEx(uint32_t key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size);
uint32_t RegDeleteValue(uint32_t key, const char* name);
uint32_t RegDeleteKey(uint32_t key, const char* subKey);

}  // namespace vmm

namespace vwin32 {

// Starts `entry(data)` on a new ring-0 thread; answers its handle, 0 on failure.
uint32_t CreateRing0Thread(void (*entry)(void*), uint32_t stackSize, void* data);
uint32_t GetCurrentProcessHandle();

// Win32 events a client handed to ring 0. Wait answers 0 when signalled,
// 0x102 on timeout, 0xFFFFFFFF for an unknown handle.
uint32_t WaitSingleObject(uint32_t event, uint32_t timeoutMs);
bool SetWin32Event(uint32_t event);
bool CloseVxDHandle(uint32_t event);

}  // namespace vwin32

namespace ifsmgr {

constexpr uint32_t R0_OPENCREATFILE = 0xD500;
constexpr uint32_t R0_READFILE = 0xD600;
constexpr uint32_t R0_WRITEFILE = 0xD601;
constexpr uint32_t R0_NO_CACHE = 0x80000000;
constexpr uint32_t R0_CLOSEFILE = 0xD700;
constexpr uint32_t R0_GETFILESIZE = 0xD800;
constexpr uint32_t R0_GETDISKFREESPACE = 0x3600;

// IFSMgr's error codes (DOS error numbers) that this layer answers.
constexpr uint16_t kErrInvalidFunction = 1;
constexpr uint16_t kErrFileNotFound = 2;
constexpr uint16_t kErrPathNotFound = 3;
constexpr uint16_t kErrAccessDenied = 5;
constexpr uint16_t kErrInvalidHandle = 6;
constexpr uint16_t kErrInvalidAccess = 12;
constexpr uint16_t kErrHandleEof = 38;
constexpr uint16_t kErrInvalidParameter = 87;

// The register block of one call. Buffers and names are arena addresses.
struct Registers {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0;
  bool carry = false;
};
void Ring0_FileIO(Registers& r);

// The OEM byte of one UTF-16 character ('?' where the code page has none).
uint8_t UniCharToOEM(char16_t c);

}  // namespace ifsmgr

namespace ios {

// The driver registration packet. Function entries are host pointers; this
// layer keeps its own layout.
using EventRoutine = void (*)(uint8_t* aep);
struct DRP {
  char eyecatcher[8] = {};
  uint32_t loadGroupMask = 0;
  EventRoutine eventRoutine = nullptr;
  void* linkage = nullptr;  // IOS fills the linkage block at registration
  char name[16] = {};
  uint8_t revision = 0;
  uint32_t featureCode = 0;
  uint16_t interfaceRequirements = 0;
  uint8_t busType = 0;
  uint16_t result = 0;  // written by IOS
  uint32_t referenceData = 0;
};

constexpr uint16_t kRegisterLoaded = 1;  // stay resident
constexpr uint16_t kRegisterAbort = 3;

void Register(DRP* drp);

}  // namespace ios

namespace shell {

using BroadcastHook = uint32_t (*)(uint32_t message, uint32_t wParam, uint32_t lParam,
                                   void* reference);
// Answers the hook's handle, 0 on failure.
uint32_t HookSystemBroadcast(BroadcastHook hook, void* reference);
void UnhookSystemBroadcast(uint32_t handle);

}  // namespace shell
