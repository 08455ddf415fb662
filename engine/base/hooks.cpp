// hooks.cpp --- storage, getters, setters and default-doing callers of the hooks
#include "engine/base/hooks.h"

namespace {

// Static storage makes these pointers start as null, so the callers below do their defaults until
// a setter runs, and setting null brings the default back.
EngineProgressHook gProgress;
EngineNotifyHook gNotify;
EngineReportHook gReport;
EngineOverallProgressHook gOverall;
EngineConfirmHook gConfirm;
EngineReleaseHook gRelease;
EngineFetchHook gFetch;
DiskIoErrorHook gIoError;
DiskIoQuestionHook gIoQuestion;
DiskIoProgressHook gIoProgress;

// Both records start at 0/0 and are handed out by address, so users change the fields in place.
// recheckDisk, for one, raises the engine record's total and puts both fields back to zero when it
// is done.
ProgressRecord gEngineRecord;
ProgressRecord gDiskIoRecord;

}  // namespace

EngineProgressHook engineGetProgressHook() { return gProgress; }
// The answer is the pointer just stored, not the one it replaced. Code that wants to restore the
// old hook must call the getter before it sets its own.
EngineProgressHook engineSetProgressHook(EngineProgressHook h) { return gProgress = h; }
EngineNotifyHook engineGetNotifyHook() { return gNotify; }
EngineNotifyHook engineSetNotifyHook(EngineNotifyHook h) { return gNotify = h; }
EngineReportHook engineGetReportHook() { return gReport; }
EngineReportHook engineSetReportHook(EngineReportHook h) { return gReport = h; }
// This hook is reached through its pointer, so whoever calls it must test for null first.
EngineOverallProgressHook engineGetOverallProgressHook() { return gOverall; }
EngineOverallProgressHook engineSetOverallProgressHook(EngineOverallProgressHook h) {
  return gOverall = h;
}
EngineConfirmHook engineGetConfirmHook() { return gConfirm; }
EngineConfirmHook engineSetConfirmHook(EngineConfirmHook h) { return gConfirm = h; }
EngineReleaseHook engineGetReleaseHook() { return gRelease; }
EngineReleaseHook engineSetReleaseHook(EngineReleaseHook h) { return gRelease = h; }
EngineFetchHook engineGetFetchHook() { return gFetch; }
EngineFetchHook engineSetFetchHook(EngineFetchHook h) { return gFetch = h; }

DiskIoErrorHook diskIoGetErrorHook() { return gIoError; }
DiskIoErrorHook diskIoSetErrorHook(DiskIoErrorHook h) { return gIoError = h; }
DiskIoQuestionHook diskIoGetQuestionHook() { return gIoQuestion; }
DiskIoQuestionHook diskIoSetQuestionHook(DiskIoQuestionHook h) { return gIoQuestion = h; }
DiskIoProgressHook diskIoGetProgressHook() { return gIoProgress; }
DiskIoProgressHook diskIoSetProgressHook(DiskIoProgressHook h) { return gIoProgress = h; }

void engineProgress(uint32_t item, bool flag, uint32_t done, uint32_t total) {
  if (gProgress) gProgress(item, flag, done, total);
}

void engineNotify(uint8_t operation) {
  if (gNotify) gNotify(operation);
}

void engineReport(uint32_t item, uint32_t object, bool recheck, uint8_t code, const char* text,
                  bool batch) {
  if (gReport) gReport(item, object, recheck, code, text, batch);
}

// Without a hook *newTag stays as the caller filled it. tagCommand puts the command's argument
// there first, so an unhooked confirm accepts that value unchanged.
bool engineConfirm(uint32_t sequence, uint32_t oldTag, uint32_t* newTag) {
  return gConfirm ? gConfirm(sequence, oldTag, newTag) : true;
}

void engineRelease(uintptr_t argument) {
  if (gRelease) gRelease(argument);
}

// The default writes *result and leaves the other three values alone, so the caller must fill them
// beforehand.
void engineFetch(uint32_t sequence, uint32_t* oldTag, uint32_t* newTag, uintptr_t* argument,
                 uintptr_t* result) {
  if (gFetch)
    gFetch(sequence, oldTag, newTag, argument, result);
  else
    *result = 0;
}

// The hook's answer is passed on unchecked, so the caller must treat an unknown value as an abort.
uint8_t diskIoAskUser(uint32_t diskNumber, uint8_t operation, uint32_t sector) {
  return gIoError ? gIoError(diskNumber, operation, sector) : kDiskIoAbort;
}

uint8_t diskIoQuestion(uint32_t partitionId, bool mounted, const uint8_t* openFiles, uint32_t openFilesSize) {
  return gIoQuestion ? gIoQuestion(partitionId, mounted, openFiles, openFilesSize) : 1;
}

void diskIoProgress(uint32_t partitionId, uint32_t done, uint32_t total) {
  if (gIoProgress) gIoProgress(partitionId, done, total);
}

ProgressRecord* engineProgressRecord() { return &gEngineRecord; }
ProgressRecord* diskIoProgressRecord() { return &gDiskIoRecord; }
