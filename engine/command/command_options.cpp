// command_options.cpp --- the option stack, recorded settings and per-disk values
#include <map>
#include <vector>

#include "engine/session/command_internal.h"
#include "engine/disk/computer.h"
#include "engine/session/session_context.h"
#include "engine/device/volume_lock.h"

namespace volcore {

namespace {

struct SavedOption {
  uint8_t code;  // 103: group marker
  uintptr_t value;
};
std::vector<SavedOption> gStack;

bool gRecording = false;
bool gRecorded[23] = {};
uintptr_t gRecordedValue[23] = {};

std::map<uint32_t, uint32_t> gDiskValues;  // by disk number

// Restores one entry: setting codes go back as they are, others without
// being journaled again.
void restoreEntry(const SavedOption& e, uint8_t code) {
  SessionContext& ctx = context();
  if (code >= 75 && code <= 105) {
    runCommand(code, e.value);
    return;
  }
  const bool suppressed = ctx.journalSuppressed;
  ctx.journalSuppressed = true;
  runCommand(code, e.value);
  ctx.journalSuppressed = suppressed;
}

}  // namespace

void optionSave(uint8_t code) {
  if (code == 103) {
    gStack.push_back({103, 0});
    return;
  }
  const uint8_t status = context().status;
  const uintptr_t value = runQuery(code);
  context().status = status;
  gStack.push_back({code, value});
}

void optionRestore(uint8_t code) {
  SessionContext& ctx = context();
  if (gStack.empty()) {
    ctx.status = kStatusNothingSaved;
    return;
  }
  if (code == 103) {
    while (!gStack.empty()) {
      const SavedOption e = gStack.back();
      gStack.pop_back();
      if (e.code == 103) break;
      restoreEntry(e, e.code);
    }
    return;
  }
  const SavedOption e = gStack.back();
  gStack.pop_back();
  if (e.code == 103) return;  // a bare marker has nothing to restore
  restoreEntry(e, code == 0 ? e.code : code);
}

void clearOptionStack() { gStack.clear(); }
uint32_t optionStackCount() { return static_cast<uint32_t>(gStack.size()); }

void recordingStart() {
  for (bool& b : gRecorded) b = false;
  gRecording = true;
}

bool recordingOn() { return gRecording; }

void record(uint8_t code, uintptr_t arg) {
  gRecorded[code - 50] = true;
  gRecordedValue[code - 50] = arg;
}

void forgetRecorded(uint8_t code) {
  // Only while recording: a replay sends the codes in ascending order, and
  // must not lose a value that was recorded after the one replayed.
  if (gRecording && code >= 50 && code <= 72) gRecorded[code - 50] = false;
}

void replayRecording() {
  gRecording = false;
  for (int i = 0; i < 23; ++i) {
    if (!gRecorded[i]) continue;
    gRecorded[i] = false;
    runCommand(static_cast<uint8_t>(50 + i), gRecordedValue[i]);
  }
}

uint32_t diskValue(stddisk* d) {
  auto it = gDiskValues.find(d->diskNumber);
  return it == gDiskValues.end() ? 0 : it->second;
}

void setDiskValue(stddisk* d, uint32_t v) { gDiskValues[d->diskNumber] = v; }

SessionContext& context() {
  static SessionContext ctx;
  return ctx;
}

void resetContext(uint8_t summaryMode, bool executeMode, bool keepSelection) {
  SessionContext& ctx = context();
  ctx.summaryMode = summaryMode;
  ctx.executeMode = executeMode;
  ctx.verifyMode = false;
  ctx.lockedHolder = nullptr;
  clearVolumeForced();
  if (!keepSelection) {
    ctx.currentDisk = nullptr;
    ctx.currentHolder = nullptr;
    ctx.currentComputer = getLocalComputer();
  }
}

}  // namespace volcore
