// running_programs.h --- display names and small icons of running programs
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"

// One process to describe; the caller owns the array and the icons.
struct _tagFXKProcessInfo {
  uint32_t processId = 0;            // set by the caller
  FXWString name;                    // filled here
  FX::FXIcon* icon = nullptr;        // filled here (null when none)
  void* openFiles = nullptr;         // the caller's own list, carried through
};
typedef _tagFXKProcessInfo FXKProcessInfo;

// Names each process by the title of its visible main window (with the
// window's small icon), else through the system's process and module lists
// (PSAPI on NT 4, ToolHelp elsewhere: the program's display name and icon),
// else "System" (message 1284) or its decimal id; a record still without an
// icon gets the system's default program icon. Always answers true.
bool describe_processes(FX::FXApp* app, FXKProcessInfo* records, uint32_t count);

// Enables SeDebugPrivilege for this process; true when it was granted whole.
bool enable_debug_privilege();
