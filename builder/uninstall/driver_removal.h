// driver_removal.h --- the snapshot filter and the mounting driver taken out through the setup libraries
//
// On Windows 2000 and XP the filter names leave the device classes'
// "UpperFilters" lists here; each driver's removal inf file then goes to
// "UninstallDriver" of the setup library (instlib9x on Windows 9x, instlibnt
// on the NT family), and the setup libraries are deleted last. Answers are
// Win32 error codes, 0 for success.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Both drivers for the working folder (ANSI, at most 259 bytes); sets
// restart_needed when they and the setup libraries are gone. A folder text
// holding a character 1 to 31 names no folder: false, nothing called.
bool uninstall_drivers(const char* working_folder);

DWORD uninstall_snapshot_driver(const char* inf_path);
DWORD uninstall_mount_driver(const char* inf_path);

// Loads the family's setup library and calls its UninstallDriver; on Windows
// 9x the inf path goes in its 8.3 form.
DWORD call_uninstall_driver(const char* description, uint16_t flags, const char* inf_path);
