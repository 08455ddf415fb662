// drive_map.h --- Windows paths mapped onto host folders (drive letters and shares)
//
// STAVEMARK_DRIVES lists lettered drives: "C=/srv/c,fixed;D=/media/cd,cdrom,readonly".
// Options after the folder: a kind (removable, fixed, remote, cdrom, ramdisk),
// readonly (writes fail with ERROR_WRITE_PROTECT), notready (every access fails
// with ERROR_NOT_READY), sector=N (bytes per sector, default 512), quota=N
// (bytes by which this process may grow files on the drive before
// ERROR_DISK_FULL; overwriting takes no room), label=TEXT (the volume label
// the shell shows, UTF-8, without ',' or ';') and
// device=PATH (the file or block device behind the raw volume "\\.\X:", last
// option since the path runs to the end of the entry), or image=PATH@SECTOR
// (the drive is the FAT partition at SECTOR of the disk image PATH, also
// last: its files pass through the folder, see image_drive.h).
// STAVEMARK_DRIVES_FILE, when set, names a file whose first line takes the
// place of STAVEMARK_DRIVES, read again at every look-up: a test changes the
// drives of a program running in another process by rewriting it.
// Z: is "/" unless the list names Z. STAVEMARK_SHARES maps UNC shares:
// "server\share=/srv/share;...".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

namespace win32 {

struct Drive {
  char letter = 0;           // 'A'..'Z', or 0 for a UNC share
  std::u16string rootName;   // "C:\" or "\\server\share\"
  std::string hostRoot;      // host folder; "/" or without final '/'
  UINT kind = DRIVE_FIXED;
  bool readOnly = false;
  bool notReady = false;
  DWORD sectorSize = 512;
  uint64_t quota = UINT64_MAX;
  std::u16string label;      // volume label, empty when none
  std::string device;        // host path of the raw volume, empty when none
  std::string image;         // disk image holding the drive's FAT partition, empty when none
  uint64_t imageSector = 0;  // the partition's first sector in it
};

struct MappedPath {
  Drive drive;
  std::string host;       // host path of the named object
  std::u16string full;    // full Windows path, e.g. "C:\work\x" (no final '\' but for roots)
  bool isRoot = false;    // the path names the drive or share root
};

// Resolves a Windows path (drive, UNC, "\\?\" and relative forms; "\" and "/"
// both separate) against the current directory. On failure sets the last error
// (ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME, ERROR_BAD_NETPATH, ERROR_NOT_READY)
// and answers false.
bool MapPath(const std::u16string& windowsPath, MappedPath* out, bool allowNotReady = false);

// Whether a text holds a character 1 to 31 (or 0), which no Windows name
// may hold: a path with one is refused with ERROR_INVALID_NAME.
bool HoldsControlCharacter(std::u16string_view text);

// Whether `name`, one part of a path, holds only characters a Windows name
// may hold: none of 0-31, '"', '*', ':', '<', '>', '?', '|'.
bool ValidName(std::u16string_view name);

// The drives with letters, in letter order.
std::vector<Drive> LetteredDrives();

// The Windows form of a host path (the drive whose folder holds it most closely).
std::u16string HostToWindows(const std::string& hostPath);

// Bytes files on a drive with a quota have grown by so far; reset when the setting changes.
uint64_t& QuotaUsed(char letter);

// The process's current directory in Windows form ("Z:\home\x").
std::u16string CurrentDirectory();
void SetCurrentDirectoryName(const std::u16string& full);

}  // namespace win32
