// command_internal.h --- what the command, query and journal files share inside the engine
#pragma once

#include <cstdint>

namespace volcore {

class holder;
class stddisk;

// Runs one command; the caller (engineCommand) catches. Nested calls (the
// journal's replay and apply, option restores) go through here as well.
uint32_t runCommand(uint8_t code, uintptr_t arg);
// Answers one query; may throw.
uintptr_t runQuery(uint8_t code);
// True while a command is being run by the engine itself (replay, apply,
// restores), when the cancel byte must survive from one command to the next.
bool insideCommand();
// Marks a stretch in which the engine sends its own commands (replay, apply).
struct EngineScope {
  EngineScope();
  ~EngineScope();
};

// The current holder when it is a partition, else null.
holder* currentPartition();

// Property commands (2, 34, 37, 38, 39, 46, 50), delete (10), clear disk (3).
void propertyCommand(uint8_t code, uintptr_t arg);
void deleteCurrentPartition();
void clearCurrentDisk();

// Option stack (commands 43, 44, 23).
void optionSave(uint8_t code);
void optionRestore(uint8_t code);
void clearOptionStack();
uint32_t optionStackCount();

// Recording (commands 104, 21, codes 50 to 72).
void recordingStart();
bool recordingOn();
void record(uint8_t code, uintptr_t arg);
void replayRecording();
// While recording, drops the recorded value of a code (50 to 72) that a
// later setting made moot.
void forgetRecorded(uint8_t code);

// The value of command 32 kept per disk.
uint32_t diskValue(stddisk* d);
void setDiskValue(stddisk* d, uint32_t v);

bool openLocalDisks();
void forEachPartition(void (*fn)(holder*, uint32_t), uint32_t value);

}  // namespace volcore
