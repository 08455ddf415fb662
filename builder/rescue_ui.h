// rescue_ui.h --- what the rescue-media builds need of the program that shows them
//
// The builds decide which message to show and when; the program with the
// windows implements this interface (message boxes with the catalogue texts,
// the status and progress windows, the wait cursor, the format offer).
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

// Catalogue messages the builds pick.
namespace rescue_message {
constexpr uint32_t kInitializing = 723;
constexpr uint32_t kReadingBootSector = 1105;
constexpr uint32_t kWritingBootSector = 1465;
constexpr uint32_t kFileNotFound = 438;          // {0} source name
constexpr uint32_t kBootSectorRead = 1107;
constexpr uint32_t kBootSectorWrite = 1461;
constexpr uint32_t kInsertDiskette = 728;        // {0} drive
constexpr uint32_t kRemoveWriteProtection = 312; // {0} drive
constexpr uint32_t kCreateDisketteAgain = 724;
constexpr uint32_t kRestartSet = 219;
constexpr uint32_t kNextDiskette = 733;          // {0} diskette number
constexpr uint32_t kReadError = 1108;            // {0} name
constexpr uint32_t kWriteError = 1464;           // {0} path
constexpr uint32_t kDiskSpace = 737;
constexpr uint32_t kCannotCreate = 437;          // {0} path
constexpr uint32_t kNotAvailable = 309;          // {0} drive
constexpr uint32_t kWriteProtected = 311;        // {0} drive
constexpr uint32_t kBootableDisketteError = 224;
constexpr uint32_t kBurningCd = 1463;
constexpr uint32_t kBurnError = 1462;
}  // namespace rescue_message

class rescue_ui {
 public:
  enum class box_kind { error, information };

  virtual ~rescue_ui() = default;
  // A message box with OK; `argument` fills {0} (empty when the text has none).
  virtual void report(box_kind kind, uint32_t message, const FXWString& argument) = 0;
  // An error box with OK and Cancel; true on OK.
  virtual bool ask(uint32_t message, const FXWString& argument) = 0;
  // The status window: opened with, or changed to, the message; then closed.
  virtual void open_status(uint32_t message) = 0;
  virtual void close_status() = 0;
  // The progress window over `total` bytes, the name being copied, the bytes done.
  virtual void open_progress(uint64_t total) = 0;
  virtual void set_copying(const FXWString& name) = 0;
  virtual void advance(uint64_t bytes) = 0;
  virtual void focus_progress() = 0;
  virtual void close_progress() = 0;
  virtual void wait_cursor() = 0;
  // The medium in `drive` holds files: offer to format it.
  virtual void offer_format(const FXWString& drive) = 0;
};
