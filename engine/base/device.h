// device.h --- engine devices: simpledisk (one sector-transfer operation) and stddisk
//
// Everything that holds sectors is a simpledisk: physical disks, archive disks,
// archive streams, the snapshot reader, memory disks in tests. Callers speak
// only Transfer. stddisk is the base of the engine's own disks: it counts, keeps
// a dirty flag and falls back to single sectors, asking the disk-I/O error
// question for each bad one.
#pragma once

#include <cstdint>
#include <string>

namespace volcore {

// Transfer operations.
inline constexpr uint8_t kTransferRead = 2;
inline constexpr uint8_t kTransferWrite = 3;
inline constexpr uint8_t kTransferCommit = 5;  // commit the partition layout (physical disks only)

class simpledisk {
 public:
  virtual ~simpledisk() = default;

  // Moves `count` whole sectors from absolute sector `startSector` into
  // `buffer` (op 2) or from it (op 3); op 5 commits the partition layout.
  // `buffer` holds count x sectorSize bytes; count 0 succeeds. `done` is set
  // before anything starts and ends as the number of sectors transferred.
  // Answers true on success.
  virtual bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                        uint32_t& done) = 0;

  // Sector count; lastSector 0xFFFFFFFF stands for "more than 32 bits can
  // address", which this answers as 2^32.
  uint64_t SectorCount() const { return uint64_t{lastSector} + 1; }

  uint32_t sectorSize = 512;
  uint32_t lastSector = 0;        // sector count minus one
  uint8_t sectorsPerTrack = 63;   // CHS geometry of the last sector
  uint8_t maxHead = 15;           // heads minus one
  uint32_t lastCylinder = 0;
};

// A scratch word for callers that do not need Transfer's count. Shared and
// unsynchronised: only one engine operation runs at a time.
uint32_t& transferScratch();

struct ErrorEntry;

// A write the user gave up because another program holds the sectors it
// covers (Cancel at the question of a disk in use). The disk that asked
// marks it; its transfer then fails at once, with no question for each
// sector, and the code that turns the failed transfer into an error takes
// it: the operation ends as cancelled by the user, not as a write error.
void markWriteGivenUp();
bool writeGivenUp();
// The error of a failed write: "Operation canceled by user" once after
// markWriteGivenUp, else "Write error".
const ErrorEntry& writeFailure();

// One engine operation (a command, with the commands it sends itself). Once
// the user gave up a write in it, it is ending as cancelled: what it still
// writes puts back what it changed, and another program holding those
// sectors gives that write up at once, with no question again (nothing
// written there is the safe side). Scopes nest; the outermost one forgets
// the answer when it ends, so the next operation asks again.
class GivenUpScope {
 public:
  GivenUpScope();
  ~GivenUpScope();
  GivenUpScope(const GivenUpScope&) = delete;
  GivenUpScope& operator=(const GivenUpScope&) = delete;
};
// True when a write was given up in the running operation.
bool operationGaveUpWrite();

class holder;
class da_computer;

// The {first, last} list of a disk's holders. The disk model fills it and
// frees the holders before the disk goes (stddisk itself never owns any).
struct holder_list {
  holder* first = nullptr;
  holder* last = nullptr;
};

class stddisk : public simpledisk {
 public:
  stddisk();
  ~stddisk() override;
  stddisk(const stddisk&) = delete;
  stddisk& operator=(const stddisk&) = delete;

  // Counting transfer with overlay translation and the per-sector fallback.
  bool Transfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count,
                uint32_t& done) override;

  virtual void saveProbeState() {}
  virtual void detachHolders() {}
  virtual void releasePartitions() {}
  virtual void restoreProbeState() {}
  virtual uint32_t imagingMark() { return 0; }
  virtual uint32_t reserved8() { return 0; }
  virtual const uint8_t* biosParameters() { return nullptr; }
  virtual uint32_t auxValue() { return 0; }
  virtual bool hasOverlay() { return false; }
  virtual uint32_t reserved12() { return 0; }
  virtual uint32_t lastChsSector();
  virtual holder* rootTable() { return nullptr; }
  virtual uint8_t* bootRecord() { return nullptr; }
  virtual holder** rootTableSlot() { return nullptr; }
  virtual holder** baselineRootSlot() { return nullptr; }
  virtual uint32_t diskIndex();
  virtual uint8_t overlayType() { return 0; }
  virtual uint8_t useLbaTypes() { return 0; }
  virtual bool reserved21() { return false; }
  virtual bool hasExtendedSize() { return true; }
  virtual bool isPresent() { return false; }
  virtual bool canAddLogical() { return false; }
  virtual bool preferLogical() { return false; }
  virtual bool hasBootRecord() { return false; }
  virtual bool hasFreeSlot() { return false; }
  virtual void setImagingMark(uint32_t) {}
  virtual void setOverlay(bool) {}
  virtual void setCanAddLogical(bool) {}
  virtual void setPreferLogical(bool) {}
  virtual void setHasBootRecord(bool) {}
  virtual void setHasFreeSlot(bool) {}
  virtual void setOverlayType(uint8_t) {}
  virtual void setUseLbaTypes(uint8_t) {}
  // The device-specific transfer that Transfer calls.
  virtual bool RawTransfer(uint8_t op, uint32_t startSector, void* buffer, uint32_t count) = 0;

  stddisk* next = nullptr;
  stddisk* prev = nullptr;
  holder_list holders;
  holder_list spaces;
  bool opened = false;
  std::u16string devicePath;
  bool dirty = false;
  uint8_t biosDrive = 0;
  bool biosDriveKnown = false;
  uint32_t sampledMs = 0;
  uint32_t sampleStartMs = 0;  // 0: no sample running
  uint32_t sampledSectors = 0;
  uint32_t sampleReads = 0;
  da_computer* computer = nullptr;
  uint32_t sectorsRead = 0;
  uint32_t sectorsWritten = 0;
  uint32_t recentWrites = 0;  // any value but 0 stops rate sampling
  bool ignoreAllErrors = false;
  uint32_t diskNumber;
  uint8_t addressKind = 0;
  uint32_t address1 = 0, address2 = 0, address3 = 0;
  std::u16string model;
  bool writable = false;
  uint32_t readRate = 1;  // bytes per second; 1 = not measured
  bool sampleGivenUp = false;  // a rate sample ended on a read that failed: none is taken again
  bool hasSelected = false;
};

// Process-wide disk numbers: every constructed stddisk takes the next one
// (from 1). A disk discarded while the disks are opened gives its number back.
void giveBackDiskNumber();
// The number the next constructed disk will take.
uint32_t nextDiskNumber();

// Starts a read-rate sample of the disk.
void startRateSample(stddisk& disk);
// True when enough has been measured (or nothing is being measured); with
// `finish` the sample ends. Updates readRate when it measured.
bool sampleRate(stddisk& disk, bool finish);

// The shared one-sector scratch buffer, at least the largest sectorSize of
// any engine disk; its size in bytes through sharedSectorBufferSize.
uint8_t* sharedSectorBuffer();
uint32_t sharedSectorBufferSize();
// Sets the disk's sector size, growing the shared buffer when needed; false
// (and nothing changed) when the allocation fails.
bool setSectorSize(simpledisk& disk, uint32_t size);
void setDriveAddress(stddisk& disk, uint8_t kind, uint32_t a1, uint32_t a2, uint32_t a3);
// Normalises the model text: runs of codes 0..32 become one blank, leading
// and trailing blanks go; an empty result leaves no text.
void setModel(stddisk& disk, const char16_t* text, uint32_t length);

}  // namespace volcore
