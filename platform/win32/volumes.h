// volumes.h --- drive letters, drive kinds, free space and volume roots
#pragma once

#include <cstdint>

#include "platform/win32/drive_map.h"
#include "platform/win32/types.h"

// Bit 0 for A:, one bit per drive of STAVEMARK_DRIVES (Z: always).
DWORD GetLogicalDrives();
DWORD GetLogicalDriveStringsW(DWORD capacity, LPWSTR buffer);
DWORD GetLogicalDriveStringsA(DWORD capacity, LPSTR buffer);

// A root ("C:\", "\\?\C:\", "\\srv\share\") answers its kind; any other path
// DRIVE_NO_ROOT_DIR, as on Windows.
UINT GetDriveTypeW(LPCWSTR root);
UINT GetDriveTypeA(LPCSTR root);

// Roots only (ERROR_DIR_NOT_ROOT otherwise); counts are capped at 32 bits.
BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);
BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);
// Any folder of the volume. A drive quota shows as the free space left in it.
BOOL GetDiskFreeSpaceExW(LPCWSTR folder, uint64_t* availableToCaller, uint64_t* total,
                         uint64_t* totalFree);
BOOL GetDiskFreeSpaceExA(LPCSTR folder, uint64_t* availableToCaller, uint64_t* total,
                         uint64_t* totalFree);

// The root of the volume that holds the path, in the path's own form
// ("\\?\C:\work\x" gives "\\?\C:\").
BOOL GetVolumePathNameW(LPCWSTR path, LPWSTR root, DWORD capacity);
