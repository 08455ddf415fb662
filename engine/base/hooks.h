// hooks.h --- the engine's report hooks: process-wide function pointers
//
// The engine reports to the user interface only through these pointers. Each
// has a getter, a setter (answers the pointer it stored) and a caller that does
// the default when no hook is set. The application saves the current hooks,
// installs its own and restores the saved ones on exit, so hooks nest like a
// stack. Hooks run on the engine's thread and must not call back into the
// engine except to cancel. No locking: hooks are set before the engine works.
#pragma once

#include <cstdint>

// Engine hooks.
using EngineProgressHook = void (*)(uint32_t item, bool flag, uint32_t done, uint32_t total);
using EngineNotifyHook = void (*)(uint8_t operation);
using EngineReportHook = void (*)(uint32_t item, uint32_t object, bool recheck, uint8_t code,
                                  const char* text, bool batch);
using EngineOverallProgressHook = void (*)(uint32_t done, uint32_t total);
using EngineConfirmHook = bool (*)(uint32_t sequence, uint32_t oldTag, uint32_t* newTag);
// The argument of a journal entry of code 48: a number or a pointer.
using EngineReleaseHook = void (*)(uintptr_t argument);
using EngineFetchHook = void (*)(uint32_t sequence, uint32_t* oldTag, uint32_t* newTag,
                                 uintptr_t* argument, uintptr_t* result);

// Disk-I/O hooks.
// Answers 1 abort, 2 ignore this sector, 3 ignore all, 5 retry; any other
// answer aborts (an unknown answer must not pass a failed write as done).
using DiskIoErrorHook = uint8_t (*)(uint32_t diskNumber, uint8_t operation, uint32_t sector);
// `openFiles` is the disk library's block of open files, `openFilesSize`
// bytes long (null and 0 when it gave none), valid for the call only: u32
// process count, then per process its u32 id and its UTF-16 names, each ended
// by a zero unit, and one more zero unit. The block comes from outside: a
// reader stays inside the size whatever the count claims.
using DiskIoQuestionHook = uint8_t (*)(uint32_t partitionId, bool mounted, const uint8_t* openFiles,
                                       uint32_t openFilesSize);
using DiskIoProgressHook = void (*)(uint32_t partitionId, uint32_t done, uint32_t total);

EngineProgressHook engineGetProgressHook();
EngineProgressHook engineSetProgressHook(EngineProgressHook hook);
EngineNotifyHook engineGetNotifyHook();
EngineNotifyHook engineSetNotifyHook(EngineNotifyHook hook);
EngineReportHook engineGetReportHook();
EngineReportHook engineSetReportHook(EngineReportHook hook);
EngineOverallProgressHook engineGetOverallProgressHook();
EngineOverallProgressHook engineSetOverallProgressHook(EngineOverallProgressHook hook);
EngineConfirmHook engineGetConfirmHook();
EngineConfirmHook engineSetConfirmHook(EngineConfirmHook hook);
EngineReleaseHook engineGetReleaseHook();
EngineReleaseHook engineSetReleaseHook(EngineReleaseHook hook);
EngineFetchHook engineGetFetchHook();
EngineFetchHook engineSetFetchHook(EngineFetchHook hook);

DiskIoErrorHook diskIoGetErrorHook();
DiskIoErrorHook diskIoSetErrorHook(DiskIoErrorHook hook);
DiskIoQuestionHook diskIoGetQuestionHook();
DiskIoQuestionHook diskIoSetQuestionHook(DiskIoQuestionHook hook);
DiskIoProgressHook diskIoGetProgressHook();
DiskIoProgressHook diskIoSetProgressHook(DiskIoProgressHook hook);

// Answers of the disk-I/O error question.
inline constexpr uint8_t kDiskIoAbort = 1;
inline constexpr uint8_t kDiskIoIgnore = 2;
inline constexpr uint8_t kDiskIoIgnoreAll = 3;
inline constexpr uint8_t kDiskIoRetry = 5;

// Callers: each does the default when its hook is not set.
void engineProgress(uint32_t item, bool flag, uint32_t done, uint32_t total);  // nothing
void engineNotify(uint8_t operation);                                          // nothing
void engineReport(uint32_t item, uint32_t object, bool recheck, uint8_t code, const char* text,
                  bool batch);                                                  // nothing
bool engineConfirm(uint32_t sequence, uint32_t oldTag, uint32_t* newTag);      // true
void engineRelease(uintptr_t argument);                                        // nothing
// Default: *result = 0 (a null value).
void engineFetch(uint32_t sequence, uint32_t* oldTag, uint32_t* newTag, uintptr_t* argument,
                 uintptr_t* result);
uint8_t diskIoAskUser(uint32_t diskNumber, uint8_t operation, uint32_t sector);  // 1 (abort)
uint8_t diskIoQuestion(uint32_t partitionId, bool mounted, const uint8_t* openFiles,
                       uint32_t openFilesSize);  // 1
void diskIoProgress(uint32_t partitionId, uint32_t done, uint32_t total);  // nothing

// A counted phase: the total is set before it starts, each step adds one to
// done, a final report with done = total closes it and the pair is reset.
struct ProgressRecord {
  uint32_t done;
  uint32_t total;
};
// Partition rechecks.
ProgressRecord* engineProgressRecord();
// Volume locks and copied volumes.
ProgressRecord* diskIoProgressRecord();
