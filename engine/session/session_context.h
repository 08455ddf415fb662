// session_context.h --- the engine session's context: selection, modes, status, edit and executor state
#pragma once

#include <cstdint>

#include "engine/base/error.h"
#include "generic/partition_info.h"

namespace volcore {

class holder;
class stddisk;
class da_computer;
struct PartitionState;
struct OperationSnapshot;
struct OperationSummaryEntry;

// Status byte values (query 88).
inline constexpr uint8_t kStatusOk = 0;
inline constexpr uint8_t kStatusNoEdit = 1;
inline constexpr uint8_t kStatusDoesNotFit = 2;
inline constexpr uint8_t kStatusNoDisk = 3;
inline constexpr uint8_t kStatusNoExecutor = 4;
inline constexpr uint8_t kStatusLimits = 5;
inline constexpr uint8_t kStatusUnknownCode = 6;
inline constexpr uint8_t kStatusNoPartition = 7;
inline constexpr uint8_t kStatusFailed = 8;
inline constexpr uint8_t kStatusDiskCopy = 11;
inline constexpr uint8_t kStatusNoSlot = 12;
inline constexpr uint8_t kStatusLabel = 13;
inline constexpr uint8_t kStatusNothingSaved = 14;
inline constexpr uint8_t kStatusCheckFailed = 15;
inline constexpr uint8_t kStatusLayoutFailed = 16;
inline constexpr uint8_t kStatusBadType = 17;
inline constexpr uint8_t kStatusNotAvailable = 18;
inline constexpr uint8_t kStatusNoComputer = 19;
inline constexpr uint8_t kStatusVerifyMismatch = 20;
inline constexpr uint8_t kStatusImageFailed = 21;
inline constexpr uint8_t kStatusNotWritable = 22;
inline constexpr uint8_t kStatusRefused = 23;

// The state of the one open partition edit (create, copy, modify). The edit
// module fills it; queries and the journal read it.
struct EditContext {
  FormatParameters editParams{};
  PartitionState* editState = nullptr;  // null: no edit open
  holder* editedHolder = nullptr;
  holder* copySource = nullptr;
  uint8_t state = 0;  // 7 modify, 8 copy, 9 create, 53 modify with a new kind
  bool changed = false;
  bool kindChanged = false;
  bool placeLikeSource = false;
  uint32_t relocation = 0;
  stddisk* targetDisk = nullptr;
  uint32_t requestedStart = 0;
  uint32_t requestedSize = 0;
  bool makeActive = false;
  uint8_t slotKind = 0;
  bool primary = false;
  uint8_t slotIndex = 4;
  uint8_t newType = 0;
  bool clampFat16 = false;
  uint8_t driveLetter = 0;
  holder* replacedHolder = nullptr;
  uint32_t regionStart = 0, regionSize = 0;
  uint32_t maxSize = 0, minSize = 0;
  uint32_t placedStart = 0, placedSize = 0, gap = 0;
  bool placed = false;       // a placement succeeded
  bool regionChosen = false;  // a region was chosen (queries 159, 161, 182)
  bool limitsComputed = false;
  bool layoutComputed = false;
  bool usable = false;
  bool primaryCapable = false;
  OperationSnapshot* beforeSnapshot = nullptr;
  // The record shown for the edited partition while the edit is open.
  PartitionInformation shown{};
};

// Executor parameters of the image command.
struct da_backup {
  uint32_t reserveSize = 0;   // sectors
  uint32_t archiveRate = 1;   // bytes per second
  uint32_t archiveLocation = 0;  // partitionId of the partition holding the archive
  bool hasCompression = false;
  uint8_t compression[8] = {};  // engine-owned copy of the caller's block
  bool buildSummary = false;
};

struct SessionContext {
  EditContext edit;
  uint8_t summaryMode = 0;
  bool journalSuppressed = true;
  bool executeMode = false;
  uint8_t status = kStatusOk;
  const ErrorEntry* lastError = nullptr;
  stddisk* currentDisk = nullptr;
  holder* currentHolder = nullptr;
  da_computer* currentComputer = nullptr;
  holder* lockedHolder = nullptr;
  uint32_t tag = 0;
  CancelByte cancel{0};
  bool verifyMode = false;
  bool summaryWalk = false;
  bool summaryAfter = false;
  OperationSummaryEntry* summaryCursor = nullptr;
  bool useSourceRecord = false;  // command 93
  uint32_t sessionFlags = 0;
  da_backup backup;
  uint32_t replaySequence = 0;  // sequence of the journal entry being replayed
};

// The one session context of the process.
SessionContext& context();

// Clears the modes (summary, execute), the selection unless `keepSelection`,
// and the verify and walk flags.
void resetContext(uint8_t summaryMode, bool executeMode, bool keepSelection);

}  // namespace volcore
