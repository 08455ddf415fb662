// removable_disk.h --- raw sector access to a diskette: boot-sector read and write
//
// On Windows 9x through the VWIN32 absolute disk services (the DOS INT 25h and
// 26h functions), on the NT family through the volume device "\\.\X:".
// Failures end in the status byte: 1 read, 3 write, 6 memory, 11 not ready,
// 12 write-protected.
#pragma once

#include <cstdint>
#include <string>

#include "host/file_object.h"
#include "library/fxwstring.h"

class removable_disk : public file_object {
 public:
  // `drive_path` starts with the drive letter ("A:\").
  explicit removable_disk(const char* drive_path);

  static constexpr int kRead = 2;
  static constexpr int kWrite = 3;
  // Transfers `count` 512-byte sectors from `start`; any other kind answers
  // false and changes nothing. Nothing is done once the status is set.
  bool io(int kind, uint32_t start, void* buffer, uint32_t count);

 private:
  bool io_win9x(bool write, uint32_t start, void* buffer, uint32_t count);
  bool io_nt(bool write, uint32_t start, void* buffer, uint32_t count);
  int drive_number() const;

  std::string drive_path_;
};

// Sector 0 of the drive's medium; answers the status (0 success).
uint8_t read_boot_sector(const FXWString& drive_path, uint8_t buffer[512]);
uint8_t write_boot_sector(const FXWString& drive_path, const uint8_t buffer[512]);

// Whether the drive the program was started from (the first character of its
// path as started, in Windows form) is a CD-ROM drive.
bool is_running_from_cdrom(const char16_t* started_as);
