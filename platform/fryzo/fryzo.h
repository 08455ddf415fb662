// fryzo: the disk, volume and snapshot library the engine imports, as a Linux stand-in.
//
// Drives are the disk-image files and block devices listed in STAVEMARK_DISKS
// (':'-separated); when it is unset and the process runs as root, the machine's
// block devices. While STAVEMARK_TEST is set, every drive that is not a regular
// file or a loop device is refused. Volumes are the partitions of those drives
// (MBR and extended chain). Tests configure drives and volumes through
// platform/fryzo/fryzo_control.h.
//
// Records: the first u32 of every record is its size and must equal sizeof the
// record type below (the caller zeroes the rest). The records keep the field
// order and offsets of the 32-bit library; a pointer field takes pointer size at
// its natural alignment, so on x86-64 the fields after it move (the static_asserts
// give both layouts). Every call answers 0 on success or an error code below.
#pragma once

#include <cstddef>
#include <cstdint>

// Opaque handle of an open drive, volume or snapshot.
typedef struct fryzo_object* sbHandle;

// Answers besides 0. Their numbers follow the platform's error codes.
inline constexpr uint32_t SB_OK = 0;
inline constexpr uint32_t SB_ERROR_INVALID_FUNCTION = 1;
inline constexpr uint32_t SB_ERROR_NOT_FOUND = 2;  // no such drive, volume or path
inline constexpr uint32_t SB_ERROR_ACCESS_DENIED = 5;  // drive opened read-only; no permission to claim a volume
inline constexpr uint32_t SB_ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t SB_ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t SB_ERROR_NOT_READY = 21;  // I/O failure of the host
inline constexpr uint32_t SB_ERROR_CRC = 23;  // a bad sector in the range
inline constexpr uint32_t SB_ERROR_SECTOR_NOT_FOUND = 27;  // range outside the drive or volume
inline constexpr uint32_t SB_ERROR_SHARING_VIOLATION = 32;  // volume in use or locked by another handle
inline constexpr uint32_t SB_ERROR_ALREADY_ASSIGNED = 85;  // letter used by another volume
inline constexpr uint32_t SB_ERROR_INVALID_PARAMETER = 87;  // bad record size, argument or state
inline constexpr uint32_t SB_ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t SB_ERROR_NOT_LOCKED = 158;
inline constexpr uint32_t SB_ERROR_RESTART_NEEDED = 3010;  // sbInvalidateDrive: done, but a restart is needed

// Lock kinds of sbLockVolume.
inline constexpr uint32_t SB_LOCK_EXCLUSIVE = 1;
inline constexpr uint32_t SB_LOCK_SHARED = 2;

// SbInitInfo.conditions bits.
inline constexpr uint32_t SB_CONDITION_READ_ONLY = 0x1;  // drives may not be written
inline constexpr uint32_t SB_CONDITION_RESTRICTED = 0x2;  // the session must ask for restricted use
// SbInitInfo.systemFlags bits.
inline constexpr uint8_t SB_SYSTEM_WIN9X = 0x1;  // Windows 9x family (from STAVEMARK_WINDOWS=9x)
inline constexpr uint8_t SB_SYSTEM_FAT16_FAMILY = 0x2;  // on 9x: letter family 2 (FAT12/16 only)
inline constexpr uint8_t SB_SYSTEM_PASS_LAYOUT = 0x4;  // give the system the new layout on commit
// SbDriveInfo.infoFlags bits.
inline constexpr uint32_t SB_INFO_GEOMETRY = 0x1;
inline constexpr uint32_t SB_INFO_BIOS_REGISTERS = 0x2;
inline constexpr uint32_t SB_INFO_BIOS_EXTENDED = 0xC;  // bits 2 and 3: extended BIOS parameters valid
// SbVolumeInfo.flags bits.
inline constexpr uint32_t SB_VOLUME_MOUNTED = 0x1;
// SbReadHint.flags bits.
inline constexpr uint32_t SB_HINT_VALID = 0x4;

// Initialisation record (532 bytes).
struct SbInitInfo {
  uint32_t size;            // 0
  uint8_t reserved4[520];   // 4
  uint32_t conditions;      // 524 out: SB_CONDITION_*
  uint8_t systemFlags;      // 528 out: SB_SYSTEM_*
  uint8_t reserved529[3];
};

// Drive information record (856 bytes).
struct SbDriveInfo {
  uint32_t size;                // 0
  uint32_t reserved4;
  uint64_t sectorCount;         // 8
  uint32_t heads;               // 16
  uint32_t sectorsPerTrack;     // 20 (0: no information)
  uint32_t bytesPerSector;      // 24
  uint8_t addressKind;          // 28
  uint8_t reserved29[3];
  uint32_t address1;            // 32
  uint32_t address2;            // 36
  uint32_t address3;            // 40
  char model[256];              // 44 ANSI, NUL-terminated
  char16_t deviceName[256];     // 300 UTF-16, NUL-terminated (the drive's path)
  uint32_t infoFlags;           // 812 SB_INFO_*
  uint32_t biosDrive;           // 816 BIOS drive number (0x80...), 0 when unknown
  uint16_t biosCX;              // 820 CX of the BIOS geometry query
  uint8_t biosDH;               // 822 DH of the BIOS geometry query
  // 823: extended BIOS parameters: bytes 0-2 extension version and API bits,
  // then the parameter table (bytes 19-26 u64 sector count, 27-28 u16 bytes per sector).
  uint8_t biosParameters[33];
};

// One extent of a volume (24 bytes).
struct SbVolumeExtent {
  uint32_t driveIndex;     // 0 the index given to sbOpenDrive
  uint32_t reserved4;
  uint64_t firstSector;    // 8
  uint64_t sectorCount;    // 16
};

// Volume information record (952 bytes on a 32-bit build).
struct SbVolumeInfo {
  uint32_t size;               // 0
  uint32_t volumeNumber;       // 4
  uint32_t bytesPerSector;     // 8
  uint32_t reserved12;
  uint64_t sectorCount;        // 16
  uint8_t reserved24[900];
  // 924 (928 on x86-64): extent buffer or null. extentsSize: in, its size in
  // bytes; out, the size needed (24 x extents). A buffer too small for all
  // extents answers SB_ERROR_INSUFFICIENT_BUFFER.
  SbVolumeExtent* extents;
  uint32_t extentsSize;        // 928 (936)
  uint8_t letter;              // 932 (940) 'A'..'Z', 0 = none
  uint8_t reserved933[15];
  uint32_t flags;              // 948 (956) SB_VOLUME_*
};

// Volume statistics record (24 bytes). value: sectors written to the volume
// through this library since sbInitLib (a change counter).
struct SbVolumeStat {
  uint32_t size;     // 0
  uint32_t reserved4;
  uint64_t value;    // 8
  uint64_t reserved16;
};

// Layout record for sbInvalidateDrive: an SbLayoutHeader followed by `count`
// SbLayoutEntry records.
struct SbLayoutHeader {
  uint32_t count;      // 0
  uint32_t signature;  // 4
};
struct SbLayoutEntry {
  uint64_t startingOffset;   // 0 bytes
  uint64_t length;           // 8 bytes
  uint32_t hiddenSectors;    // 16
  uint32_t partitionNumber;  // 20
  uint8_t type;              // 24
  uint8_t bootIndicator;     // 25
  uint8_t recognized;        // 26
  uint8_t rewrite;           // 27
  uint8_t reserved28[4];
};

// Bitmap request (24 bytes on a 32-bit build) for sbSetBitmap.
struct SbBitmapRequest {
  uint32_t size;                 // 0
  const uint32_t* words;         // 4 (8): bit i of word i/32, set = block i used
  uint32_t firstSector;          // 8 (16) first sector of the block area, volume-relative
  uint32_t sectorsPerBlock;      // 12 (20)
  uint32_t blockCount;           // 16 (24)
  uint32_t bitmapBytes;          // 20 (28) (blockCount + 7) / 8
};

// Read request (40 bytes on a 32-bit build) for sbRead.
struct SbReadRequest {
  uint32_t size;           // 0
  void* buffer;            // 4 (8) null when no data is wanted
  uint32_t bufferSize;     // 8 (16) bytes
  uint32_t reserved12;
  uint64_t firstSector;    // 16 (24) volume-relative
  uint32_t sectorCount;    // 24 (32)
  uint32_t reserved28;
  uint32_t served;         // 32 (40) out: sectors served, at least 1 on success
  uint32_t reserved36;
};

// Read hint (24 bytes) of sbGetReadInfo.
struct SbReadHint {
  uint32_t size;         // 0
  uint32_t reserved4;
  uint64_t sector;       // 8 out: volume-relative sector to copy next
  uint32_t reserved16;
  uint32_t flags;        // 20 out: SB_HINT_VALID when `sector` is a hint
};

static_assert(sizeof(SbInitInfo) == 532 && offsetof(SbInitInfo, conditions) == 524 &&
              offsetof(SbInitInfo, systemFlags) == 528);
static_assert(sizeof(SbDriveInfo) == 856 && offsetof(SbDriveInfo, sectorCount) == 8 &&
              offsetof(SbDriveInfo, heads) == 16 && offsetof(SbDriveInfo, sectorsPerTrack) == 20 &&
              offsetof(SbDriveInfo, bytesPerSector) == 24 && offsetof(SbDriveInfo, addressKind) == 28 &&
              offsetof(SbDriveInfo, address1) == 32 && offsetof(SbDriveInfo, address3) == 40 &&
              offsetof(SbDriveInfo, model) == 44 && offsetof(SbDriveInfo, deviceName) == 300 &&
              offsetof(SbDriveInfo, infoFlags) == 812 && offsetof(SbDriveInfo, biosDrive) == 816 &&
              offsetof(SbDriveInfo, biosCX) == 820 && offsetof(SbDriveInfo, biosDH) == 822 &&
              offsetof(SbDriveInfo, biosParameters) == 823);
static_assert(sizeof(SbVolumeExtent) == 24 && offsetof(SbVolumeExtent, firstSector) == 8);
static_assert(offsetof(SbVolumeInfo, volumeNumber) == 4 && offsetof(SbVolumeInfo, bytesPerSector) == 8 &&
              offsetof(SbVolumeInfo, sectorCount) == 16);
static_assert(sizeof(SbVolumeStat) == 24 && offsetof(SbVolumeStat, value) == 8);
static_assert(sizeof(SbLayoutHeader) == 8 && sizeof(SbLayoutEntry) == 32 && offsetof(SbLayoutEntry, type) == 24);
static_assert(sizeof(SbReadHint) == 24 && offsetof(SbReadHint, sector) == 8 && offsetof(SbReadHint, flags) == 20);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SbVolumeInfo) == 952 && offsetof(SbVolumeInfo, extents) == 924 &&
              offsetof(SbVolumeInfo, extentsSize) == 928 && offsetof(SbVolumeInfo, letter) == 932 &&
              offsetof(SbVolumeInfo, flags) == 948);
static_assert(sizeof(SbBitmapRequest) == 24 && offsetof(SbBitmapRequest, firstSector) == 8 &&
              offsetof(SbBitmapRequest, bitmapBytes) == 20);
static_assert(sizeof(SbReadRequest) == 40 && offsetof(SbReadRequest, firstSector) == 16 &&
              offsetof(SbReadRequest, sectorCount) == 24 && offsetof(SbReadRequest, served) == 32);
#else
static_assert(sizeof(SbVolumeInfo) == 960 && offsetof(SbVolumeInfo, extents) == 928 &&
              offsetof(SbVolumeInfo, extentsSize) == 936 && offsetof(SbVolumeInfo, letter) == 940 &&
              offsetof(SbVolumeInfo, flags) == 956);
static_assert(sizeof(SbBitmapRequest) == 32 && offsetof(SbBitmapRequest, firstSector) == 16 &&
              offsetof(SbBitmapRequest, bitmapBytes) == 28);
static_assert(sizeof(SbReadRequest) == 48 && offsetof(SbReadRequest, firstSector) == 24 &&
              offsetof(SbReadRequest, sectorCount) == 32 && offsetof(SbReadRequest, served) == 40);
#endif

extern "C" {

// Starts the library: lists and opens the drives, reads their partition tables
// and makes their volumes. Fills conditions and systemFlags. A second call
// starts afresh (earlier handles become invalid).
uint32_t sbInitLib(SbInitInfo* info);
// Closes every handle and forgets the drives.
uint32_t sbDoneLib();

// Number of drives; they are opened as 1 ... count.
uint32_t sbGetDrives(uint32_t* count);
uint32_t sbOpenDrive(uint32_t index, sbHandle* drive);
uint32_t sbGetDriveInfo(sbHandle drive, SbDriveInfo* info);
// Sector transfers of count x bytesPerSector bytes; the start sector is
// (startHigh << 32) | startLow. A range
// past the end answers SB_ERROR_SECTOR_NOT_FOUND, one holding a bad sector
// SB_ERROR_CRC. Writes to a volume under a snapshot keep the frozen contents,
// and wait while the snapshot holds the volume locked (sbLock ... sbUnlock).
// A write that no exclusive lock of this library covers (a restore's) claims
// the whole disk of a block device until sbInvalidateDrive or the drive's last
// handle closing, with what the kernel stacks over its bytes; where a
// partition beside is in use, each of its partitions instead.
//
// No byte is written where a device the kernel shows over it (a partition,
// in the table or not, a loop, a device-mapper or md device) is held by
// another program, held open by one since the hold began, or cannot be
// checked, unless the user chose to write past it (sbAllowWriteInUse): the
// write waits up to 3 seconds for the hold to claim it, then fails with
// SB_ERROR_SHARING_VIOLATION, nothing written.
uint32_t sbReadDrive(sbHandle drive, uint32_t startLow, uint32_t startHigh, uint32_t count, void* buffer);
uint32_t sbWriteDrive(sbHandle drive, uint32_t startLow, uint32_t startHigh, uint32_t count, const void* buffer);
// Before a whole-disk restore writes anything: the drive is held as by its
// first write, and the answer is SB_ERROR_SHARING_VIOLATION, after the same
// wait, when a write anywhere on it would be refused now (the hold begun
// for the call ends then). SB_OK for a drive that is a file.
uint32_t sbHoldDrive(sbHandle drive);
// Commits a layout: layout (an SbLayoutHeader and its entries) or null. What
// was written to the drive is flushed to stable storage first (fdatasync of
// an image, fsync of a block device); the partition table is read again
// (BLKRRPART on a block device) and the drive's volumes follow it. Answers 0,
// SB_ERROR_RESTART_NEEDED when the system could not take the new table now
// (a busy block device, or as configured), or SB_ERROR_NOT_READY when the
// flush failed (the rest of the commit is done all the same).
// It ends what the drive's writes and deleted volumes held.
uint32_t sbInvalidateDrive(sbHandle drive, const void* layout);
// Closes a drive, volume or snapshot handle; a volume's locks are released.
uint32_t sbClose(sbHandle handle);

// Number of volumes; they are opened as 1 ... count.
uint32_t sbGetVolumes(uint32_t* count);
// Mask of free drive letters, bit 0 = 'A'.
uint32_t sbGetFreeLetters();
uint32_t sbOpenVolume(uint32_t index, sbHandle* volume);
uint32_t sbGetVolumeInfo(sbHandle volume, SbVolumeInfo* info);
// Number of the volume holding path (UTF-16, NUL-terminated): "X:..." by the
// volume with that letter; otherwise the path's host folder (through the Windows
// stand-in's drive map, so "Z:\x" is "/x") by the volume mounted over it or
// configured there (VolumeSettings::mount_point). A file not made yet counts
// as on the volume of the nearest folder that exists.
uint32_t sbGetVolumeNumber(const char16_t* path, uint32_t* volumeNumber);
// Makes (or finds) the volume over sectors [start, start + count) of a drive,
// gives it `letter` (0: none) and opens it.
uint32_t sbCreateVolume(sbHandle drive, uint32_t startLow, uint32_t startHigh, uint32_t countLow,
                        uint32_t countHigh, uint32_t* volumeNumber, uint8_t letter, uint32_t reserved1,
                        uint32_t reserved2, sbHandle* volume);
// Removes the volume (its letter is freed); the handle stays to be closed.
// Its claims stay held, with the whole disk's, until the drive's commit
// (sbInvalidateDrive).
uint32_t sbDeleteVolume(sbHandle volume);
// Files open on the volume. With a null buffer *size gets the bytes needed (0:
// none); otherwise the buffer (*size bytes) gets the block: u32 process count,
// then per process a u32 process id and its file names, each UTF-16 ended by a
// zero unit, and one more zero unit.
uint32_t sbGetVolumeOpenedFiles(sbHandle volume, uint32_t* size, void* buffer);
uint32_t sbGetVolumeStat(sbHandle volume, SbVolumeStat* stat);
// Exclusive: claims the volume's block devices from the kernel (O_EXCL) and
// holds them until the lock ends. Fails (SB_ERROR_SHARING_VIOLATION) while the
// volume is in use (mounted in any mount namespace, active swap, claimed by
// another program, its device node or the whole disk's held open by another
// process, files open on it) or another handle holds a lock;
// SB_ERROR_ACCESS_DENIED when this process may not open its devices.
// Shared: fails while another handle holds it exclusively.
uint32_t sbLockVolume(sbHandle volume, uint32_t kind);
// The user chose to go on writing the volume while it is in use (the
// question of a volume in use answered Ignore): the devices its last
// refused exclusive lock found in use are written past until the drive's
// hold ends.
uint32_t sbAllowWriteInUse(sbHandle volume);
uint32_t sbUnlockVolume(sbHandle volume);
// Closes the volume's open files and takes it off the host (unmounts a block device).
uint32_t sbDismountVolume(sbHandle volume);
uint32_t sbSetVolumeLetter(sbHandle volume, uint8_t letter);

// Live imaging. A snapshot of a volume: sbLock holds writers off, sbSetBitmap
// names the used blocks, sbStart freezes the contents (later writes through this
// library keep the old sectors for the snapshot), sbUnlock lets writers go on.
uint32_t sbCreateSnapshot(sbHandle volume, sbHandle* snapshot);
uint32_t sbLock(sbHandle snapshot);
uint32_t sbSetBitmap(sbHandle snapshot, const SbBitmapRequest* request);
uint32_t sbStart(sbHandle snapshot);
uint32_t sbUnlock(sbHandle snapshot);
// Serves at least one sector of the frozen state from request->firstSector on
// (into the buffer when one is given) and sets `served`.
uint32_t sbRead(sbHandle snapshot, SbReadRequest* request);
// Hints the next block to copy: a used block written since sbStart and not read yet.
uint32_t sbGetReadInfo(sbHandle snapshot, SbReadHint* hint);
// Reads the volume's current contents (volume-relative sectors).
uint32_t sbReadVolume(sbHandle volume, uint64_t start, uint32_t count, void* buffer);

// The first FAT cluster (2 and up) of an existing file named by its 8.3 path
// in the OEM code page; 0 when it cannot be had. Here the file must lie on a
// drive of the Windows stand-in that is a FAT partition of a disk image.
uint32_t sbGetFirstCluster(const char* shortPath);

}  // extern "C"
