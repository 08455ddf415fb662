// ring0.h --- the Windows 9x ring-0 services the driver calls, in user space
//
// Everything the driver's own code needs of its platform: the VMM heap, sync
// objects, threads and page locks, IFSMgr's ring-0 file calls, VWIN32's
// threads and events, IOS registration and SHELL's broadcast hook. Records
// that hold 32-bit addresses live in one arena mapped below 4 GiB; a u32 turns
// into a pointer only through r0::Span, which refuses anything outside it.
// The test control of this layer is platform/ring0/sim.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace r0 {

// The bytes [address, address + length) when they lie inside the arena, else
// null. Length 0 still needs a non-zero address inside the arena.
void* Span(uint32_t address, uint32_t length);
// The 32-bit address of an arena pointer; 0 for null or a pointer outside it.
uint32_t Address(const void* p);
// The bytes [address, address + length) when they lie inside the memory of
// the process that made the current call (a client's buffer), else null.
// Length 0 still needs a non-zero address inside it. (On Windows 9x the same
// check is a bound below the system arena and a page-present test.)
void* ClientSpan(uint32_t address, uint32_t length);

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

// Nested virtual-8086 execution in the current VM. Every Begin needs its End
// and every Save its Restore, on the same thread.
struct ClientRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  bool carry = false;
};
struct ClientState {
  ClientRegisters saved;
  uint32_t token = 0;
};
uint32_t GetCurVMHandle();
void SaveClientState(ClientState* state);
void RestoreClientState(const ClientState* state);
void BeginNestV86Exec();
void EndNestExec();
// The current VM's client registers.
ClientRegisters* ClientRegs();
// Runs a software interrupt in the VM (only INT 21h AX=440Dh is served here).
void ExecInt(uint8_t number);

}  // namespace vmm

namespace vwin32 {

// Starts `entry(data)` on a new ring-0 thread; answers its handle, 0 on failure.
uint32_t CreateRing0Thread(void (*entry)(void*), uint32_t stackSize, void* data);
// The Win32 process of the calling thread.
uint32_t GetCurrentProcessHandle();

// The parameters VWIN32 hands W32_DEVICEIOCONTROL (ESI). Buffers are the
// client's addresses.
constexpr size_t kDiocCode = 0x0C;        // u32; 0 DIOC_OPEN, 0xFFFFFFFF DIOC_CLOSEHANDLE
constexpr size_t kDiocInput = 0x10;       // u32
constexpr size_t kDiocInputSize = 0x14;   // u32
constexpr size_t kDiocOutput = 0x18;      // u32
constexpr size_t kDiocOutputSize = 0x1C;  // u32
constexpr uint32_t kDiocSize = 0x30;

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

// IOS's records as the driver sees them: arena blocks with fields at fixed
// offsets. Where IOS's own layout is not the driver's business (the SRB, the
// ISP, the DDB past its bus count, the IOP's callback area, the link from a
// physical DCB to its logical one) this layer keeps its own.

// Asynchronous event packet.
constexpr uint16_t AEP_INITIALIZE = 0;
constexpr uint16_t AEP_BOOT_COMPLETE = 2;
constexpr uint16_t AEP_CONFIG_DCB = 3;
constexpr uint16_t AEP_UNCONFIG_DCB = 4;
constexpr uint16_t AEP_IOP_TIMEOUT = 5;
constexpr uint16_t AEP_DEVICE_INQUIRY = 6;
constexpr uint16_t AEP_ASSOCIATE_DCB = 12;
constexpr uint16_t AEP_PEND_UNCONFIG_DCB = 21;
constexpr size_t kAepFunction = 0x00;    // u16
constexpr size_t kAepResult = 0x02;      // u16
constexpr size_t kAepDdb = 0x04;         // u32
constexpr size_t kAepDcb = 0x0C;         // u32 (config, unconfig, inquiry, pend-unconfig)
constexpr size_t kAepIop = 0x0C;         // u32 (IOP timeout)
constexpr size_t kAepAssocDcb = 0x10;    // u32 (associate)
constexpr size_t kAepMaxTarget = 0x11;   // u8 (initialize)
constexpr size_t kAepMaxLun = 0x12;      // u8 (initialize)
constexpr uint32_t kAepSize = 0x14;

// Device control block.
constexpr size_t kDcbDeviceFlags = 0x1C;     // u32
constexpr size_t kDcbDemandFlags = 0x24;     // u32
constexpr size_t kDcbBlockShift = 0x3C;      // u8
constexpr size_t kDcbDeviceType = 0x40;      // u8
constexpr size_t kDcbUserDriveLetter = 0x48; // u16, 0 = A:
constexpr size_t kDcbMaxTransfer = 0x50;     // u32
constexpr size_t kDcbTotalSectors = 0x58;    // u32
constexpr size_t kDcbBlockSize = 0x5C;       // u32
constexpr size_t kDcbHeads = 0x60;           // u32
constexpr size_t kDcbCylinders = 0x64;       // u32
constexpr size_t kDcbSectorsPerTrack = 0x68; // u32
constexpr size_t kDcbBusType = 0x74;         // u8
constexpr size_t kDcbBusNumber = 0x75;       // u8
constexpr size_t kDcbTargetId = 0x7C;        // u8
constexpr size_t kDcbLun = 0x7D;             // u8
constexpr size_t kDcbVendor = 0x8A;          // 8 bytes
constexpr size_t kDcbProduct = 0x92;         // 16 bytes
constexpr size_t kDcbRevision = 0xA2;        // 4 bytes
constexpr size_t kDcbPortName = 0xA8;        // 8 bytes
constexpr size_t kDcbUnit = 0xBA;            // u8, flat addressing
constexpr size_t kDcbLogical = 0xC0;         // u32: the logical DCB built on a physical one
constexpr size_t kDcbDriveLetter = 0xC4;     // u8 of a logical DCB, 0 = A:
constexpr uint32_t kDcbSize = 0xC8;

constexpr uint32_t DCB_DEV_REMOVABLE = 0x00000002;
constexpr uint32_t DCB_DEV_0x400 = 0x00000400;
constexpr uint32_t DCB_DEV_PHYSICAL = 0x00008000;
constexpr uint32_t DCB_DEV_UNCONFIGURED = 0x04000000;
constexpr uint32_t DCB_DEV_BUSY = 0x20000000;

// The device flags word, shared by IOS and the driver's threads.
inline std::atomic_ref<uint32_t> DeviceFlags(void* dcb) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dcb) + kDcbDeviceFlags));
}

// I/O packet; its I/O request block starts at kIopIor.
constexpr size_t kIopPhysicalDcb = 0x04;  // u32
constexpr size_t kIopDcb = 0x08;          // u32, the DCB the request was issued for
constexpr size_t kIopTimer = 0x0C;        // u16
constexpr size_t kIopTimerInitial = 0x0E; // u16
constexpr size_t kIopCallback = 0x14;     // u32: address just above the next callback entry
constexpr size_t kIopSrb = 0x20;          // u32
constexpr size_t kIopIor = 100;
constexpr size_t kIorFunction = 0x04;     // u16
constexpr size_t kIorStatus = 0x06;       // u16
constexpr size_t kIorFlags = 0x08;        // u32
constexpr size_t kIorBuffer = 0x1C;       // u32: buffer or scatter/gather list
constexpr size_t kIopCallbacks = 0xB0;    // callback entries {u32 routine, u32 reference}
constexpr uint32_t kIopSize = 0xD0;

constexpr uint32_t IORF_SCATTER_GATHER = 0x2;
constexpr uint32_t IORF_SYNC = 0x100;
constexpr uint32_t IORF_SRB_VALID = 0x8000;

constexpr uint16_t IORS_SUCCESS = 0x00;
constexpr uint16_t IORS_DEVICE_ERROR = 0x15;
constexpr uint16_t IORS_INVALID_COMMAND = 0x16;
constexpr uint16_t IORS_NO_DEVICE = 0x17;
constexpr uint16_t IORS_MEMORY_ERROR = 0x1A;
constexpr uint16_t IORS_NOT_READY = 0x20;
constexpr uint16_t IORS_BUSY = 0x21;

// SCSI request block (this layer's layout).
constexpr size_t kSrbFunction = 0x00;        // u8, 0 execute SCSI
constexpr size_t kSrbStatus = 0x01;          // u8
constexpr size_t kSrbScsiStatus = 0x02;      // u8
constexpr size_t kSrbCdbLength = 0x03;       // u8
constexpr size_t kSrbDataBuffer = 0x04;      // u32
constexpr size_t kSrbDataLength = 0x08;      // u32
constexpr size_t kSrbSenseBuffer = 0x0C;     // u32
constexpr size_t kSrbSenseLength = 0x10;     // u8
constexpr size_t kSrbCdb = 0x14;             // 16 bytes
constexpr uint32_t kSrbSize = 0x24;
constexpr uint8_t SRB_STATUS_PENDING = 0x00;
constexpr uint8_t SRB_STATUS_SUCCESS = 0x01;
constexpr uint8_t SRB_STATUS_ERROR_SENSE = 0x84;

// IOS's DDB of a port driver's bus (32 bytes).
constexpr size_t kDdbBusCount = 0x10;  // u8
constexpr size_t kDdbDevNode = 0x14;   // u32
constexpr uint32_t kDdbSize = 32;

// A calldown: IOS hands it an IOP.
using Calldown = void (*)(uint8_t* iop);
// An IOP callback entry's routine, as the layer resolves it; null when the
// entry names none.
using IopCallback = void (*)(uint8_t* iop);
IopCallback CallbackOf(uint32_t routine);

// IOS service packet (this layer's layout). A non-zero result is a failure.
constexpr uint16_t ISP_CREATE_DDB = 0;
constexpr uint16_t ISP_DEALLOC_MEM = 4;
constexpr uint16_t ISP_INSERT_CALLDOWN = 5;
constexpr uint16_t ISP_DEALLOC_DDB = 9;
struct ISP {
  uint16_t function = 0;
  uint16_t result = 0;
  uint32_t size = 0;     // create DDB: bytes
  uint32_t pointer = 0;  // create DDB: the DDB (out); free memory, release DDB: the block
  uint32_t dcb = 0;      // insert calldown
  Calldown calldown = nullptr;
  uint32_t ddb = 0;
  uint32_t expansion = 0;
  uint32_t demand = 0;
  uint8_t loadGroup = 0;
  uint32_t dvt = 0;      // release DDB
};
using ServiceRoutine = void (*)(ISP* isp);
// Filled by IOS at registration.
struct Linkage {
  ServiceRoutine service = nullptr;
  uint32_t dvt = 0;
};

// The driver registration packet. Function entries are host pointers; this
// layer keeps its own layout.
using EventRoutine = void (*)(uint8_t* aep);
struct DRP {
  char eyecatcher[8] = {};
  uint32_t loadGroupMask = 0;
  EventRoutine eventRoutine = nullptr;
  Linkage* linkage = nullptr;  // IOS fills the linkage block at registration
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

// Registers the driver. A driver that stays resident gets AEP_INITIALIZE on
// IOS's thread before this returns.
void Register(DRP* drp);

}  // namespace ios

namespace configmg {

// Queues an enumeration of the device node's units on IOS's thread; 0.
uint32_t Reenumerate_DevNode(uint32_t devNode, uint32_t flags);

}  // namespace configmg

namespace shell {

using BroadcastHook = uint32_t (*)(uint32_t message, uint32_t wParam, uint32_t lParam,
                                   void* reference);
// Answers the hook's handle, 0 on failure.
uint32_t HookSystemBroadcast(BroadcastHook hook, void* reference);
void UnhookSystemBroadcast(uint32_t handle);

}  // namespace shell
