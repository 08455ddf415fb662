// session.h --- the engine session: start, end, model reset, revert
#pragma once

#include <cstdint>

namespace volcore {

class da_computer;

// Session flags.
inline constexpr uint32_t kSessionJournal = 0x100;  // journaling on
inline constexpr uint32_t kSessionNoDisks = 0x200;  // do not open the physical disks

// Opens this machine's disks into the model (the local computer); false on
// failure. Supplied by the disk layer (or a test); null: no disks can be opened.
using DiskOpener = bool (*)(uint32_t sessionFlags);
void engineSetDiskOpener(DiskOpener opener);
DiskOpener engineGetDiskOpener();

void engineStartSession(uint32_t flags);
void engineEndSession();
// Rebuilds the model from the disks (without opening them again).
void engineResetModel();
// Deletes the journal, the summary and the option stack.
void engineClearJournal();
// Forgets every edit: clear journal, reset model, drop the selection.
void engineRevert();
bool sessionRunning();

// Windows family, set at session start.
bool isWindowsNT();
bool isNewWindows();
uint8_t letterFamily();

// The queries that tell how the last command or apply ended: the status
// byte (kStatus... of session_context.h), and the last error's code and
// English text (the entries of error.h).
inline constexpr uint8_t kQueryStatus = 88;
inline constexpr uint8_t kQueryLastErrorCode = 203;
inline constexpr uint8_t kQueryLastErrorText = 204;

}  // namespace volcore

// The command and query interface (global, as the user interface calls it).
// Both catch everything: a failure becomes the status byte (query 88).
uint32_t engineCommand(uint8_t code, uintptr_t arg);
uintptr_t engineQuery(uint8_t code);
