// sim.h --- control of the ring-0 layer: for tests and the driver host only
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ring0/ring0.h"

namespace r0sim {

// --- Arena ---
// Bytes of the arena heap that may be live at once; allocations beyond fail.
void SetHeapLimit(uint64_t bytes);
// The whole arena again.
void ClearHeapLimit();
uint64_t LiveBlocks();
uint64_t LiveBytes();
// An arena block for test data (a client's buffer, a forged record), freed
// with the heap's free. Null when the arena is exhausted.
void* AllocateTestBlock(uint32_t size);

// --- VMM ---
void SetInitState(uint32_t state);
// The driver whose control procedure receives Thread_Not_Executeable when one
// of its ring-0 threads ends; null detaches it.
void Attach(const vmm::DDB* ddb);
uint32_t Send(uint32_t message, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0,
              uint32_t edi = 0, uint32_t esi = 0);
// Pages locked now (each counted once per lock).
uint64_t LockedPages();
// True when every page of [p, p + length) is locked.
bool IsLocked(const void* p, uint32_t length);
uint64_t LiveMutexes();
uint64_t LiveSemaphores();

// --- Threads ---
// Ring-0 threads whose entry has not returned.
uint64_t RunningThreads();
// Joins the threads whose entry returned.
void JoinEndedThreads();
// The stack size a thread was created with (by handle), 0 when unknown.
uint32_t StackSizeOf(uint32_t thread);

// --- IFSMgr ---
struct FileRead {
  std::string host;     // host path read
  uint64_t offset;
  uint32_t length;
  bool uncached;
  uint32_t buffer;      // arena address
  bool locked;          // every page of the buffer was locked
};
// Every read since the last ClearFileLog.
std::vector<FileRead> FileLog();
void ClearFileLog();
uint64_t OpenFiles();

// --- Registry ---
uint64_t OpenRegistryKeys();

// --- IOS ---
// IOS runs on a thread of its own: registration, enumerations and the
// requests below are carried out there.
// The result IOS writes into the next registration packets (default 1).
void SetRegisterResult(uint16_t result);
uint32_t IosThread();
// Waits until IOS has nothing queued (enumerations done).
void WaitIosIdle();

// Every event IOS sent: the unit's address (adapter << 16 | target << 8 |
// LUN, 0xFFFFFFFF for events of no unit) and the driver's answer.
struct AepRecord {
  uint16_t function;
  uint32_t address;
  uint16_t answer;
};
std::vector<AepRecord> AepLog();
void ClearAepLog();

// The bus as IOS knows it: the DDB the driver created and the address limits
// AEP_INITIALIZE answered.
struct BusInfo {
  uint32_t ddb;
  uint8_t busCount;
  uint16_t initAnswer;
  uint8_t maxTarget, maxLun;
};
BusInfo Bus();

struct CalldownRecord {
  uint32_t dcb, ddb, expansion, demand;
  uint8_t loadGroup;
};
std::vector<CalldownRecord> Calldowns();

// The units IOS holds: a physical DCB each, and the logical DCB of the FAT
// volume found on it (0 when none).
struct UnitInfo {
  uint32_t address, dcb, logicalDcb;
  bool configured;
};
std::vector<UnitInfo> Units();
// The physical DCB at an address, 0 when IOS holds none.
uint32_t DcbOf(uint32_t address);
// Sends one event on IOS's thread with `record` (a DCB or an IOP) in its
// record field; answers the driver's answer.
uint16_t SendAep(uint16_t function, uint32_t record);

// One I/O packet sent through a unit's calldown and awaited.
struct IoSpec {
  uint32_t dcb = 0;              // the unit whose calldown takes it
  uint32_t iopDcb = 0;           // the DCB named in the IOP (0: dcb)
  std::vector<uint8_t> cdb;      // empty: no SRB, IOR function below
  uint16_t iorFunction = 0;
  uint32_t iorFlags = 0;         // IORF_SRB_VALID and IORF_SCATTER_GATHER are added as needed
  uint8_t srbFunction = 0;
  uint32_t dataBytes = 0;        // one data buffer (without a scatter/gather list)
  std::vector<uint32_t> sg;      // element sector counts, one buffer of count x 512 bytes each
  bool sense = true;             // give the SRB a sense buffer
  bool starveHeap = false;       // the heap has no room while the driver takes the IOP
  bool onIosThread = true;       // issue from IOS's thread (else from the caller's)
};
struct IoResult {
  bool completed = false;
  uint16_t iors = 0xFFFF;
  uint8_t srbStatus = 0, scsiStatus = 0, senseCode = 0, senseKey = 0, asc = 0;
  uint32_t thread = 0;           // the thread that completed the IOP
  std::vector<uint8_t> data;     // the data buffers, in order
  bool buffersIntact = true;     // nothing was written past any buffer
};
IoResult Execute(const IoSpec& spec);

// --- Nested V86 execution and DOS volume locks ---
// A file held open on a drive makes its exclusive volume lock fail.
void HoldVolumeFile(char letter);
void ReleaseVolumeFile(char letter);
// Calls of the nested-execution services out of pairing (an End without a
// Begin, an interrupt outside nesting, a Restore without a Save).
uint64_t NestingFaults();
// INT 21h volume lock and unlock calls served so far.
uint64_t VolumeLockCalls();

// --- SHELL ---
uint64_t BroadcastHooks();
// Calls every hook; answers 0 when one of them refused.
uint32_t Broadcast(uint32_t message, uint32_t wParam, uint32_t lParam);

// --- Client processes ---
// A Win32 process with `bytes` of memory of its own in the arena; answers its
// handle (0 when the arena is full).
uint32_t CreateProcess(uint32_t bytes);
// Frees its memory; a thread still in it becomes a thread of no process.
void DestroyProcess(uint32_t process);
// The process the calling thread belongs to (0: none, the system's).
void SetCurrentProcess(uint32_t process);
// The process's memory: its first address and size.
uint32_t RegionOf(uint32_t process, uint32_t* bytes);
// `bytes` of the process's memory, zeroed, 16-aligned; null when it is used up.
void* ProcessAllocate(uint32_t process, uint32_t bytes);
// DeviceIoControl of the calling thread's process: builds the DIOCParams and
// sends W32_DEVICEIOCONTROL; answers the driver's answer. Code 0 opens the
// driver, 0xFFFFFFFF closes it.
uint32_t DeviceIoControl(uint32_t code, uint32_t input, uint32_t inputSize, uint32_t output = 0,
                         uint32_t outputSize = 0);

// --- VWIN32 ---
// A client's Win32 event handed to ring 0 (auto-reset).
uint32_t CreateEvent();
uint64_t LiveEvents();
// Threads blocked in WaitSingleObject on the event now.
uint32_t EventWaiters(uint32_t event);

}  // namespace r0sim
