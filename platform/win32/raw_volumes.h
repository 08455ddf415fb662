// raw_volumes.h --- raw volumes: "\\.\X:" files, their disk control codes and the VWIN32 absolute disk services
//
// A lettered drive with the option device=PATH has a raw volume: CreateFile of
// "\\.\X:" opens PATH (also while the drive is not ready; transfers then fail
// with ERROR_NOT_READY, and writes to a read-only drive with
// ERROR_WRITE_PROTECT). An image drive's raw volume is its partition inside
// the image (position 0 its first sector, ending with the partition); on it
// DeviceIoControl answers IOCTL_DISK_GET_DRIVE_GEOMETRY,
// IOCTL_DISK_GET_PARTITION_INFO and IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS
// (not on NT 4, which answers ERROR_INVALID_FUNCTION) from what the disk
// stand-in knows of the image (see VolumePlacement). On Windows 9x "\\.\vwin32" opens the VWIN32 device,
// whose control codes 2 (absolute read) and 3 (absolute write) transfer
// 512-byte sectors of such a volume as the DOS services do: carry set in the
// returned flags on failure with the DOS error in AL (2 not ready, 0 write
// protected, 0x0B read fault, 0x0A write fault).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"

#define VWIN32_DIOC_DOS_INT25 2u
#define VWIN32_DIOC_DOS_INT26 3u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define IOCTL_DISK_GET_DRIVE_GEOMETRY 0x00070000u
#define IOCTL_DISK_GET_PARTITION_INFO 0x00074004u
#define IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS 0x00560000u

// The register record of the VWIN32 calls. EBX carries a buffer or packet
// address and is pointer-wide here; the other registers keep 32 bits.
struct DIOC_REGISTERS {
  uintptr_t reg_EBX;
  DWORD reg_EDX;
  DWORD reg_ECX;
  DWORD reg_EAX;
  DWORD reg_EDI;
  DWORD reg_ESI;
  DWORD reg_Flags;
};

// The large-disk packet (ECX = 0xFFFFFFFF, EBX = its address); the buffer
// address is pointer-wide.
struct DISKIO {
  DWORD dwStartSector;
  WORD wSectors;
  uintptr_t dwBuffer;
};

BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, void* overlapped);

namespace win32 {

struct Drive;

// Where an image drive's volume lies and the geometry of its disk, as the
// disk stand-in reports them.
struct VolumePlacement {
  struct Extent {
    uint32_t diskNumber = 0;
    uint64_t firstSector = 0;
    uint64_t sectorCount = 0;
  };
  std::vector<Extent> extents;  // the volume's own piece first; more: a spanned volume
  uint64_t cylinders = 0;
  uint32_t heads = 0;
  uint32_t sectorsPerTrack = 0;
  uint32_t bytesPerSector = 512;
  uint32_t partitionNumber = 0;
  uint8_t partitionType = 0;
};
// Answers the placement of the volume at `firstSector` of the disk image, or
// false when the disk is not one the stand-in serves.
using VolumePlacementSource = bool (*)(const std::string& image, uint64_t firstSector, VolumePlacement* out);
// The disk stand-in sits above this layer and registers itself here.
void SetVolumePlacementSource(VolumePlacementSource source);
// False (ERROR_NOT_READY) when no source knows the drive's volume.
bool PlaceVolume(const Drive& d, VolumePlacement* out);

// The drive root of a raw volume handle; false for any other handle.
bool RawVolumeRoot(HANDLE h, std::u16string* rootName);
// The Windows path a file handle was opened with; false for other handles.
bool FileName(HANDLE h, std::u16string* fullName);

// CreateFile's part for "\\.\" names; INVALID_HANDLE_VALUE with the last
// error set when the name is no raw volume or device of this layer.
HANDLE OpenRawDevice(const std::u16string& name, DWORD access);
// "\\.\X:" names the raw volume of drive X; answers the letter or 0.
char RawVolumeLetter(const std::u16string& name);
}  // namespace win32
