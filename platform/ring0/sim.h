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
// The result IOS writes into the next registration packets (default 1).
void SetRegisterResult(uint16_t result);

// --- SHELL ---
uint64_t BroadcastHooks();
// Calls every hook; answers 0 when one of them refused.
uint32_t Broadcast(uint32_t message, uint32_t wParam, uint32_t lParam);

// --- VWIN32 ---
// A client's Win32 event handed to ring 0 (auto-reset).
uint32_t CreateEvent();
uint64_t LiveEvents();

}  // namespace r0sim
