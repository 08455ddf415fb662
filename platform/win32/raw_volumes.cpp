// raw_volumes.cpp --- the VWIN32 device and its absolute disk read and write services
//
// Notes: the services go through the same "\\.\X:" raw volume files as the NT
// path, so drive options (not ready, read-only) act alike on both flavours.
#include "platform/win32/raw_volumes.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/win32/drive_map.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/image_drive.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"

namespace win32 {
namespace {

// Answers DeviceIoControl for two kinds of handle. A raw volume handle goes to VolumeControl,
// which fills geometry, partition or extent records from the VolumePlacement that PlaceVolume gets
// from the registered source; until a source is set, those queries fail with ERROR_NOT_READY. A
// handle from OpenRawDevice, given out only on the 9x profiles, carries DOS register blocks, and
// Transfer turns each into a seek plus a read or write on the drive's raw volume. Vwin32Handle
// adds no state of its own: its type alone marks the device.
class Vwin32Handle : public HandleObject {};

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Folds ASCII letters only. Both strings must end together, so a mere prefix does not match.
bool SameNoCase(const std::u16string& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return i == a.size() && b[i] == 0;
}

constexpr DWORD kCarry = 1;
constexpr uint8_t kDosWriteProtected = 0x00, kDosNotReady = 0x02, kDosWriteFault = 0x0A,
                  kDosReadFault = 0x0B;

// One absolute transfer; answers the DOS error code or -1 on success.
int Transfer(bool write, DWORD drive, DWORD start, DWORD count, void* buffer) {
  // Drive 0 is A and 25 is Z; a larger number would build a name past the letter Z.
  if (drive > 25 || buffer == nullptr) return write ? kDosWriteFault : kDosReadFault;
  char16_t name[] = {u'\\', u'\\', u'.', u'\\', static_cast<char16_t>(u'A' + drive), u':', 0};
  HANDLE h = CreateFileW(name, write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD error = ERROR_SUCCESS;
  if (h == INVALID_HANDLE_VALUE) {
    error = GetLastError();
  } else {
    // Widened before multiplying, since a 32-bit product would wrap: sector 0x800000 gives offset
    // 0x100000000, passed as high 1 and low 0.
    uint64_t offset = static_cast<uint64_t>(start) * 512;
    LONG high = static_cast<LONG>(offset >> 32);
    DWORD done = 0;
    uint64_t bytes = static_cast<uint64_t>(count) * 512;
    // ReadFile and WriteFile take a 32-bit byte count, so 0x7FFFFF sectors is the most one call
    // can move. INVALID_SET_FILE_POINTER can also be the low half of a valid position, so the last
    // error decides whether the seek failed.
    if (bytes > 0xFFFFFFFFu ||
        (SetFilePointer(h, static_cast<LONG>(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
         GetLastError() != ERROR_SUCCESS))
      error = ERROR_SEEK;
    else if (!(write ? WriteFile(h, buffer, static_cast<DWORD>(bytes), &done, nullptr)
                     : ReadFile(h, buffer, static_cast<DWORD>(bytes), &done, nullptr)))
      error = GetLastError();
    else if (done != bytes)
      error = write ? ERROR_WRITE_FAULT : ERROR_READ_FAULT;
    CloseHandle(h);
  }
  // Success has to be -1 because 0 is itself a DOS error code, write protected.
  if (error == ERROR_SUCCESS) return -1;
  if (error == ERROR_NOT_READY) return kDosNotReady;
  if (write && error == ERROR_WRITE_PROTECT) return kDosWriteProtected;
  return write ? kDosWriteFault : kDosReadFault;
}

std::atomic<VolumePlacementSource> placementSource{nullptr};

void Put32(void* at, uint32_t v) { std::memcpy(at, &v, 4); }
void Put64(void* at, uint64_t v) { std::memcpy(at, &v, 8); }

// The disk control codes of an image drive's raw volume. Records are laid
// out as the system's headers give them (little-endian, 8-byte aligned 64-bit fields).
BOOL VolumeControl(const std::u16string& root, DWORD code, LPVOID out, DWORD outSize, LPDWORD returned) {
  MappedPath m;
  if (!MapPath(root, &m, true)) return FALSE;
  if (!IsImageDrive(m.drive)) return Fail(ERROR_INVALID_FUNCTION);
  if (code == IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS && std::strcmp(CurrentProfile().name, "nt4") == 0)
    return Fail(ERROR_INVALID_FUNCTION);
  // Unknown codes are turned away before the placement is looked up, so they answer
  // ERROR_INVALID_FUNCTION even when no placement can be had.
  if (code != IOCTL_DISK_GET_DRIVE_GEOMETRY && code != IOCTL_DISK_GET_PARTITION_INFO &&
      code != IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS)
    return Fail(ERROR_INVALID_FUNCTION);
  VolumePlacement p;
  if (!PlaceVolume(m.drive, &p)) return FALSE;
  auto* b = static_cast<uint8_t*>(out);
  if (code == IOCTL_DISK_GET_DRIVE_GEOMETRY) {
    if (out == nullptr || outSize < 24) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memset(b, 0, 24);
    Put64(b, p.cylinders);
    Put32(b + 8, 12);  // FixedMedia
    Put32(b + 12, p.heads);
    Put32(b + 16, p.sectorsPerTrack);
    Put32(b + 20, p.bytesPerSector);
    *returned = 24;
    return TRUE;
  }
  // PlaceVolume refuses an empty extent list, which front() relies on. The partition record
  // describes this first extent only, even when the volume has several.
  const VolumePlacement::Extent& own = p.extents.front();
  if (code == IOCTL_DISK_GET_PARTITION_INFO) {
    if (out == nullptr || outSize < 32) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memset(b, 0, 32);
    Put64(b, own.firstSector * p.bytesPerSector);
    Put64(b + 8, own.sectorCount * p.bytesPerSector);
    Put32(b + 16, static_cast<uint32_t>(own.firstSector));
    Put32(b + 20, p.partitionNumber);
    b[24] = p.partitionType;
    b[26] = 1;  // recognised
    *returned = 32;
    return TRUE;
  }
  // A record too small for every extent still tells how many there are.
  if (out == nullptr || outSize < 8) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memset(b, 0, outSize);
  Put32(b, static_cast<uint32_t>(p.extents.size()));
  // The 4-byte count is followed by 4 bytes of padding, so that the extents and their 64-bit
  // fields start on 8-byte boundaries.
  DWORD used = 8;
  for (const VolumePlacement::Extent& e : p.extents) {
    // Extents that fit are still delivered. With two extents and outSize 40, the first fills bytes
    // 8 to 31, the second would end at 56, and the call fails with 32 bytes returned.
    if (used + 24 > outSize) {
      *returned = used;
      return Fail(ERROR_MORE_DATA);
    }
    Put32(b + used, e.diskNumber);
    Put64(b + used + 8, e.firstSector * p.bytesPerSector);
    Put64(b + used + 16, e.sectorCount * p.bytesPerSector);
    used += 24;
  }
  *returned = used;
  return TRUE;
}

}  // namespace

void SetVolumePlacementSource(VolumePlacementSource source) { placementSource = source; }

bool PlaceVolume(const Drive& d, VolumePlacement* out) {
  // Loaded once, so the null test and the call use the same pointer even if another thread
  // replaces the source in between.
  VolumePlacementSource source = placementSource;
  if (!IsImageDrive(d) || source == nullptr || !source(d.image, d.imageSector, out) || out->extents.empty())
    return Fail(ERROR_NOT_READY);
  return true;
}

// Takes exactly the six characters \\.\X: and answers the letter in upper case. Anything else,
// such as a name with a trailing backslash, answers 0.
char RawVolumeLetter(const std::u16string& name) {
  if (name.size() != 6 || name.compare(0, 4, u"\\\\.\\") != 0 || name[5] != u':') return 0;
  char16_t letter = Upper(name[4]);
  return (letter >= u'A' && letter <= u'Z') ? static_cast<char>(letter) : 0;
}

HANDLE OpenRawDevice(const std::u16string& name, DWORD) {
  if (!IsWin9x() || !SameNoCase(name, u"\\\\.\\vwin32")) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* h = new (std::nothrow) Vwin32Handle;
  if (h == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}

}  // namespace win32

using namespace win32;

BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, void*) {
  DWORD ignored = 0;
  // From here on the count can be written without a null test, here and in VolumeControl.
  if (returned == nullptr) returned = &ignored;
  *returned = 0;
  std::u16string root;
  if (RawVolumeRoot(h, &root)) {
    if (!VolumeControl(root, code, out, outSize, returned)) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  if (FromHandle<Vwin32Handle>(h) == nullptr) {
    std::u16string name;
    // A handle that has a file name is valid but has no control codes here; one without is
    // reported as invalid.
    return Fail(FileName(h, &name) ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
  }
  if (code != VWIN32_DIOC_DOS_INT25 && code != VWIN32_DIOC_DOS_INT26) return Fail(ERROR_INVALID_FUNCTION);
  if (in == nullptr || out == nullptr || inSize < sizeof(DIOC_REGISTERS) || outSize < sizeof(DIOC_REGISTERS))
    return Fail(ERROR_INVALID_PARAMETER);
  // Working on a copy lets `in` and `out` be the same block, and registers not changed below come
  // back as they were passed.
  DIOC_REGISTERS r = *static_cast<DIOC_REGISTERS*>(in);
  bool write = code == VWIN32_DIOC_DOS_INT26;
  int dosError;
  // ECX of 0xFFFFFFFF means EBX points to a DISKIO packet holding start, count and buffer.
  // Otherwise EDX is the start sector, ECX the count and EBX the buffer itself.
  if (r.reg_ECX == 0xFFFFFFFFu) {
    const auto* packet = reinterpret_cast<const DISKIO*>(r.reg_EBX);
    dosError = packet == nullptr ? (write ? kDosWriteFault : kDosReadFault)
                                 : Transfer(write, r.reg_EAX & 0xFF, packet->dwStartSector, packet->wSectors,
                                            reinterpret_cast<void*>(packet->dwBuffer));
  } else {
    dosError = Transfer(write, r.reg_EAX & 0xFF, r.reg_EDX, r.reg_ECX, reinterpret_cast<void*>(r.reg_EBX));
  }
  if (dosError < 0) {
    r.reg_Flags &= ~kCarry;
  } else {
    r.reg_Flags |= kCarry;
    // Only the low byte of EAX takes the code: a write-protected drive turns 0x0102 into 0x0100,
    // and carry alone tells that from success. The call itself still returns TRUE, so callers must
    // test the carry flag.
    r.reg_EAX = (r.reg_EAX & ~0xFFu) | static_cast<DWORD>(dosError);
  }
  *static_cast<DIOC_REGISTERS*>(out) = r;
  if (returned != nullptr) *returned = sizeof(DIOC_REGISTERS);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
