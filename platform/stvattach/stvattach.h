// stvattach: the image-mounting library the main program imports, as a Linux stand-in.
//
// It attaches a partition of an image archive as a read-only drive letter and
// detaches it again. Here each attached partition is served by a helper
// process (stvattach-serve) that reads the archive with the system's own
// reader, offers the partition as one read-only FUSE file and mounts that file
// read-only with fusefat (FAT12/16/32) or ntfs-3g (NTFS) on the letter's
// folder; the Windows stand-in's drive map then shows the letter as a fixed,
// read-only drive.
//
// State: one entry per attached device in $XDG_RUNTIME_DIR/stavemark/attach
// (else $STAVEMARK_HOME/attach), a folder of mode 0700 owned by the user, as
// is every folder below the runtime folder; the runtime folder is the user's
// alone, reached through no link (else nothing is attached). The
// drives are mounted ro,nosuid,nodev,noexec for the user alone, and outlive
// the program that attached them, until they are unplugged or the machine
// restarts.
//
// Calling order: vbInit once before any other call, vbDone once at the end
// when vbInit answered 0. vbPlugIn and vbUnPlug may take long (on a worker
// thread, one at a time); the others answer at once. Every call answers 0 on
// success or an error number below.
//
// Records are read and written field by field. They keep the field order and
// offsets of the 32-bit library; a pointer field takes pointer size at its
// natural alignment, so on x86-64 the fields after it move (the static_asserts
// give both layouts).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t VB_OK = 0;
inline constexpr uint32_t VB_ERROR_NOT_FOUND = 2;            // no device with that id; a tool vbInit needs is missing
inline constexpr uint32_t VB_ERROR_ACCESS_DENIED = 5;        // vbUnPlug: the drive is in use, or cannot be checked from this process's namespaces; vbInit: no FUSE for this user; any call: a state folder not the user's alone
inline constexpr uint32_t VB_ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t VB_ERROR_INVALID_DATA = 13;        // the archive or its partition cannot be read
inline constexpr uint32_t VB_ERROR_NOT_READY = 21;           // the helper or a mount failed, or did not end in time
inline constexpr uint32_t VB_ERROR_NOT_SUPPORTED = 50;       // a file system that cannot be attached
inline constexpr uint32_t VB_ERROR_OUT_OF_STRUCTURES = 84;   // every device slot is taken
inline constexpr uint32_t VB_ERROR_ALREADY_ASSIGNED = 85;    // the drive letter is in use
inline constexpr uint32_t VB_ERROR_INVALID_PASSWORD = 86;    // the archive is protected and the password is missing or wrong
inline constexpr uint32_t VB_ERROR_INVALID_PARAMETER = 87;   // a record that does not check
inline constexpr uint32_t VB_ERROR_INSUFFICIENT_BUFFER = 122;

// The most devices attached at once.
inline constexpr uint32_t VB_MAX_DEVICES = 32;

// Initialisation record (524 bytes): the caller sets the size; the rest is
// the library's and is not read by the caller.
struct ExplorerInitRecord {
  uint32_t size;            // 0: 524
  uint8_t reserved4[520];   // 4
};
static_assert(sizeof(ExplorerInitRecord) == 524);

// What to attach: item `item` of the archive whose volumes are named
// nameBefore + volume number + nameAfter (the archive's path split at its last
// dot). The caller zeroes the record and sets `size`:
// - VB_MOUNT_RECORD_SIZE (28 bytes on a 32-bit build): no password, for an
//   archive that is not protected;
// - VB_MOUNT_RECORD_WITH_PASSWORD_SIZE (32 bytes on a 32-bit build): `password`
//   points to the password accepted for a protected archive, as the archive
//   reader's CheckPassword takes it: a u32 length (little-endian), then that
//   many bytes (null: no password). The library hands
//   it to its helper on a pipe, never in arguments or the environment, and
//   wipes its own copies; the caller wipes its own after the call.
struct MountDescriptor {
  uint32_t size;                    // 0
  uint32_t kind;                    // 4: 1, a partition of an image archive
  uint32_t driveMask;               // 8: the one letter to give, bit n = 'A' + n (C to Z)
  uint32_t fixed;                   // 12: 1 unless the file system is NTFS
  const char16_t* nameBefore;       // 16: UTF-16, zero-terminated, at most 259 characters
  const char16_t* nameAfter;        // 20 (24 on x86-64): the same
  uint32_t item;                    // 24 (32): item index of the partition in the archive
  const void* password;              // 28 (40): {u32 length, bytes}; only read when `size` covers it
};
inline constexpr uint32_t VB_MOUNT_RECORD_SIZE = offsetof(MountDescriptor, password);
inline constexpr uint32_t VB_MOUNT_RECORD_WITH_PASSWORD_SIZE = sizeof(MountDescriptor);
inline constexpr uint32_t VB_MOUNT_KIND_ARCHIVE_PARTITION = 1;
// The longest name part taken, in UTF-16 characters without the terminator.
inline constexpr uint32_t VB_NAME_PART_LIMIT = 259;
// The longest password taken, in bytes.
inline constexpr uint32_t VB_PASSWORD_LIMIT = 4096;
static_assert(sizeof(void*) != 4 || (offsetof(MountDescriptor, nameAfter) == 20 &&
                                     offsetof(MountDescriptor, item) == 24 && VB_MOUNT_RECORD_SIZE == 28 &&
                                     VB_MOUNT_RECORD_WITH_PASSWORD_SIZE == 32));
static_assert(sizeof(void*) != 8 || (offsetof(MountDescriptor, nameAfter) == 24 &&
                                     offsetof(MountDescriptor, item) == 32 && VB_MOUNT_RECORD_SIZE == 40 &&
                                     VB_MOUNT_RECORD_WITH_PASSWORD_SIZE == 48));

// Bus record: u32 size of the whole buffer in bytes (set by the caller), u32
// number of attached devices, then one u32 id per device. When the ids do not
// fit, the answer is 122 and the count holds how many there are.
inline constexpr uint32_t VB_BUS_COUNT = 4;
inline constexpr uint32_t VB_BUS_IDS = 8;

// Device record of one attached device, 88 bytes; the caller zeroes it and
// sets the size field.
inline constexpr uint32_t VB_DEVICE_RECORD_SIZE = 88;
inline constexpr uint32_t VB_DEVICE_SIZE = 0;     // u32: 88
inline constexpr uint32_t VB_DEVICE_LETTERS = 4;  // u32: bit n = drive letter 'A' + n
inline constexpr uint32_t VB_DEVICE_BYTES = 8;    // u64: size of the partition in bytes
inline constexpr uint32_t VB_DEVICE_KIND = 16;    // u32: file-system kind, low byte used
inline constexpr uint32_t VB_DEVICE_LABEL = 20;   // 64 bytes: the volume label (UTF-16 for NTFS, else 8-bit)

// Checks that attaching can work here (/dev/fuse, fusermount3, fusefat and
// ntfs-3g; 2 when one is missing, 5 when this user may not open /dev/fuse),
// makes the state folder (5 when it is not the user's) and drops the entries
// whose helper or mount is gone. 87 for a record whose size is not 524.
uint32_t vbInit(ExplorerInitRecord* record);
// Attaches; on 0, *deviceId names the new device. Nothing is started when the
// record does not check (87), the letter is in use (85) or every slot is
// taken (84). A protected archive without the right password answers 86, an
// archive or partition that cannot be read 13 (nothing stays mounted).
uint32_t vbPlugIn(const MountDescriptor* descriptor, uint32_t* deviceId);
// Detaches: 0; 5 when the drive is in use (it stays attached); 2 for an
// unknown id.
uint32_t vbUnPlug(uint32_t deviceId);
uint32_t vbGetBusInfo(void* buffer);
uint32_t vbGetDeviceInfo(uint32_t id, void* record);
// The attached drives stay: nothing to release.
void vbDone();
