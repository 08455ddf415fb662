// volume_format.h --- the volume file format and the volume layer's status codes and requests
//
// Volume file:  u32 magic 0x8F5C36C6 | u32 archive id | u32 volume number (1..N) | payload
// The last volume (number N) ends with its end block:
//   zero bytes to the writer's alignment | N-1 u64 payload sizes | u64 own payload size | u32 end magic
// The logical stream is the concatenation of the N payloads.
#pragma once

#include <cstdint>

namespace backupmedia {

constexpr uint32_t kVolumeMagic = 0x8F5C36C6;
constexpr uint32_t kEndMagic = 0x179631B4;
constexpr uint32_t kVolumeHeaderSize = 12;
constexpr uint32_t kMinVolumeLimit = 21;  // a header and at least the smallest end block
constexpr uint64_t kFillEachMedium = 0xFFFFFFFFFFFFFFFEull;

// Header field offsets.
constexpr uint32_t kHeaderMagic = 0, kHeaderArchiveId = 4, kHeaderNumber = 8;

// Status codes of the volume layer beyond the host file layer's.
enum : uint8_t {
  kStatusOk = 0,
  kStatusShortRead = 2,
  kStatusShortWrite = 4,
  kStatusNoMemory = 6,
  kStatusBadVolume = 13,   // bad header, foreign archive, wrong number, bad end block
  kStatusUnsupported = 14,
  kStatusCancelled = 15,   // the next-volume callback answered no
};

// Requests (the request operation's record starts with the u32 code).
constexpr uint32_t kRequestPad = 0x44415057;      // "WPAD"
constexpr uint32_t kRequestPreload = 0x444C5250;  // "PRLD"

// "WPAD": the writer pads toward the next alignment boundary as far as the file
// space allows; result = padding bytes that became part of the logical stream.
struct PadRequest {
  uint32_t code = kRequestPad;
  uint32_t result = 0;
};

// "PRLD": the reader opens and checks every volume holding a byte of the range.
struct PreloadRequest {
  uint32_t code = kRequestPreload;
  uint32_t reserved = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
};

}  // namespace backupmedia
