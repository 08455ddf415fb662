// network.h --- network resource enumeration of the stand-in
//
// This host offers no network provider to the program: shares are mapped by
// setting (drive_map.h), never browsed.
#pragma once

#include "platform/win32/types.h"

// Answers ERROR_NO_NETWORK and a null handle, as the system does without a
// network; callers then list no network resources.
DWORD WNetOpenEnumW(DWORD scope, DWORD type, DWORD usage, void* resource, HANDLE* result);
