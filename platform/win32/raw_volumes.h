// raw_volumes.h --- raw diskette volumes: "\\.\X:" files and the VWIN32 absolute disk services
//
// A lettered drive with the option device=PATH has a raw volume: CreateFile of
// "\\.\X:" opens PATH (also while the drive is not ready; transfers then fail
// with ERROR_NOT_READY, and writes to a read-only drive with
// ERROR_WRITE_PROTECT). On Windows 9x "\\.\vwin32" opens the VWIN32 device,
// whose control codes 2 (absolute read) and 3 (absolute write) transfer
// 512-byte sectors of such a volume as the DOS services do: carry set in the
// returned flags on failure with the DOS error in AL (2 not ready, 0 write
// protected, 0x0B read fault, 0x0A write fault).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/types.h"

#define VWIN32_DIOC_DOS_INT25 2u
#define VWIN32_DIOC_DOS_INT26 3u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u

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
// CreateFile's part for "\\.\" names; INVALID_HANDLE_VALUE with the last
// error set when the name is no raw volume or device of this layer.
HANDLE OpenRawDevice(const std::u16string& name, DWORD access);
// "\\.\X:" names the raw volume of drive X; answers the letter or 0.
char RawVolumeLetter(const std::u16string& name);
}  // namespace win32
