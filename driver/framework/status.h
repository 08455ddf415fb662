// status.h --- the driver's answers: Win32 error numbers and its own codes
#pragma once

#include <cstdint>

namespace svx {

constexpr uint32_t kOk = 0;
constexpr uint32_t kErrAccessDenied = 5;
constexpr uint32_t kErrInvalidHandle = 6;
constexpr uint32_t kErrNotEnoughMemory = 8;
constexpr uint32_t kErrBadCommand = 20;
constexpr uint32_t kErrNotReady = 21;
constexpr uint32_t kErrNotSupported = 50;
constexpr uint32_t kErrInvalidParameter = 87;
constexpr uint32_t kErrInsufficientBuffer = 122;
constexpr uint32_t kErrBusy = 170;

constexpr uint32_t kQueued = 0x30000004;          // run the request on the target's worker
constexpr uint32_t kNoDriverObject = 0xE0000001;
constexpr uint32_t kSecondControlDevice = 0xE0000002;
constexpr uint32_t kThreadStarted = 0xE0000003;
constexpr uint32_t kMediumError = 0xE0000005;

}  // namespace svx
