// stvattach: the image-mounting library's bus and device queries, as a Linux stand-in.
//
// The disks attached from image archives are kept in the stand-in's attach
// state: the file "attached" under $XDG_RUNTIME_DIR/stavemark (else
// $STAVEMARK_HOME), one disk a line. Records are byte buffers read and written
// field by field, little-endian, at the offsets below; every call answers 0 on
// success or an error code.
#pragma once

#include <cstdint>

inline constexpr uint32_t VB_OK = 0;
inline constexpr uint32_t VB_ERROR_NOT_FOUND = 2;            // no disk with that id
inline constexpr uint32_t VB_ERROR_INVALID_PARAMETER = 87;   // a size field that does not fit
inline constexpr uint32_t VB_ERROR_INSUFFICIENT_BUFFER = 122;

// Bus record: u32 size of the whole buffer in bytes (set by the caller), u32
// number of attached disks, then one u32 id per disk. When the ids do not fit,
// the answer is 122 and the count holds how many there are.
inline constexpr uint32_t VB_BUS_COUNT = 4;
inline constexpr uint32_t VB_BUS_IDS = 8;
uint32_t vbGetBusInfo(void* buffer);

// Device record of one attached disk, 88 bytes; the caller sets the size field.
inline constexpr uint32_t VB_DEVICE_RECORD_SIZE = 88;
inline constexpr uint32_t VB_DEVICE_SIZE = 0;     // u32: 88
inline constexpr uint32_t VB_DEVICE_LETTERS = 4;  // u32: bit n = drive letter 'A' + n
inline constexpr uint32_t VB_DEVICE_BYTES = 8;    // u64: size of the disk in bytes
inline constexpr uint32_t VB_DEVICE_KIND = 16;    // u32: file-system kind, low byte used
inline constexpr uint32_t VB_DEVICE_LABEL = 20;   // 64 bytes: the volume label as the file system stores it
uint32_t vbGetDeviceInfo(uint32_t id, void* record);
