// holder.h --- partition holders: free space, partition tables (MBR/EBR) and partitions
#pragma once

#include <cstdint>

#include "engine/base/device.h"
#include "generic/partition_info.h"  // kNoLetter, kNoNumber

namespace volcore {

class table_holder;
class partition_holder;
class vol_handler;
struct PartitionState;
struct create_part_params;

inline constexpr uint8_t kNoSlot = 4;
// A table entry holds 32-bit sector numbers: sectors from 2^32 on cannot be
// described, whatever the size of the disk.
inline constexpr uint64_t kMbrSectorLimit = uint64_t{1} << 32;
inline constexpr int kLetterFamilies = 8;
inline constexpr int kNumberSchemes = 3;

// Holder flags.
inline constexpr uint8_t kHolderOverlaps = 0x01;
inline constexpr uint8_t kHolderReadFailed = 0x02;
inline constexpr uint8_t kHolderNoSignature = 0x04;
inline constexpr uint8_t kHolderWriteFailed = 0x08;

// Slot kinds.
inline constexpr uint8_t kSlotOrdinary = 0;
inline constexpr uint8_t kSlotHidden = 1;   // shows 0xBB or type | 0x10 on disk
inline constexpr uint8_t kSlotEmptied = 2;  // shows type 0 but keeps start and size

// Table entry as stored (16 bytes at 446 + 16 x i of a table sector).
namespace entry_layout {
inline constexpr int kBoot = 0;       // 0x80 active
inline constexpr int kStartChs = 0;   // CHS packed in bytes 1-3 after the boot byte
inline constexpr int kType = 4;
inline constexpr int kEndChs = 4;     // CHS packed in bytes 5-7 after the type byte
inline constexpr int kRelStart = 8;   // u32
inline constexpr int kCount = 12;     // u32
inline constexpr int kSize = 16;
inline constexpr int kTableOffset = 446;
}  // namespace entry_layout

// One entry of a table holder: the on-disk bytes with the real (unhidden)
// type, how it is shown on disk, and the holder that owns it.
struct SlotEntry {
  uint8_t bytes[16] = {};
  uint8_t kind = kSlotOrdinary;
  class holder* holder = nullptr;

  uint8_t type() const { return bytes[entry_layout::kType]; }
  void setType(uint8_t t) { bytes[entry_layout::kType] = t; }
  uint32_t relStart() const;
  uint32_t count() const;
  void setRelStart(uint32_t v);
  void setCount(uint32_t v);
  bool used() const { return type() != 0; }
  bool active() const { return (bytes[0] & 0x80) != 0; }
  void clear() { *this = SlotEntry{}; }
};

// A free-space region, and the base of the other holders.
class holder {
 public:
  holder(stddisk* disk, uint32_t start, uint32_t count, uint8_t slot = kNoSlot,
         table_holder* parent = nullptr);
  virtual ~holder();
  holder(const holder&) = delete;
  holder& operator=(const holder&) = delete;

  // Virtual operations; the base answers the "not this kind" defaults.
  virtual bool remove(bool write, bool deleteVolume, create_part_params* params) { return false; }
  virtual uint32_t imagingMark() { return 0; }
  virtual uint32_t partitionId() { return 0; }
  virtual uint8_t letter(int family) { return 0x20; }
  virtual uint32_t letterInfo(int family) { return 0; }
  virtual uint32_t number(int scheme) { return 0; }
  virtual SlotEntry* entries() { return nullptr; }
  virtual uint8_t type();
  virtual PartitionState** sourceRecordSlot() { return nullptr; }
  virtual vol_handler* volume() { return nullptr; }
  virtual bool isDirty() { return false; }
  virtual bool isActive();
  virtual bool isFreeSpace() { return true; }
  virtual uint8_t slotKind();
  virtual bool isPartition() { return false; }
  virtual bool isPrimary();
  virtual bool isTable() { return false; }
  virtual bool isRemovable() { return false; }
  virtual uint32_t volumeState() { return 0; }
  virtual void setActive(bool write) {}
  virtual void setImagingMark(uint32_t) {}
  virtual void setPartitionId(uint32_t) {}
  virtual void assignLetter(int family, uint8_t& counter, uint32_t info) {}
  virtual void setHideMark(bool on) {}
  virtual void setVolume(vol_handler* handler);
  virtual void setDirty(bool on) {}
  virtual void rewrite();
  virtual void createVolume(vol_handler* handler, uint8_t letter, bool apply) {}
  virtual void toggleLetterBit() {}
  virtual bool lockVolume(uint32_t kinds) { return true; }
  virtual bool changeLetter(uint8_t letter, bool apply) { return false; }
  virtual void unlockVolume(uint32_t kinds) {}
  virtual void resetLetters() {}
  virtual void setLetter(int family, uint8_t letter) {}
  virtual void setNumber(int scheme, uint32_t value) {}
  virtual void takeNumber(int scheme, uint32_t* counters) {}
  virtual void markRemovable() {}

  // The entry of this holder in its parent table, or null.
  SlotEntry* slotEntry();
  // In 64 bits: an entry read from disk may reach past 2^32 sectors.
  uint64_t endSector() const { return uint64_t{startSector} + sectorCount - 1; }
  // True when the range passes the last sector a table can describe.
  bool pastMbrLimit() const { return uint64_t{startSector} + sectorCount > kMbrSectorLimit; }

  holder* next = nullptr;
  holder* prev = nullptr;
  uint32_t startSector;
  uint32_t sectorCount;
  uint8_t slotIndex;
  table_holder* parentTable;
  stddisk* disk;
  uint8_t flags = 0;
  uint32_t walkIndex = 0;
  bool selected = false;
  uint8_t hideMark = 0;  // 0 none, 2 hidden from the model; tables: 1 = some entries
};

// An MBR (no parent) or EBR.
class table_holder : public holder {
 public:
  table_holder(stddisk* disk, uint32_t start, uint8_t slot, table_holder* parent);
  ~table_holder() override;

  SlotEntry* entries() override { return slots; }
  bool isDirty() override { return dirty; }
  bool isFreeSpace() override { return false; }
  bool isTable() override { return true; }
  bool isRemovable() override { return removable; }
  void setDirty(bool on) override { dirty = on; }
  void markRemovable() override { removable = true; }

  bool isRoot() const { return parentTable == nullptr; }

  bool removable = false;
  bool dirty = false;
  SlotEntry slots[4];
  // Why the write behind kHolderWriteFailed failed: a write error, or the
  // user's Cancel at the question of a disk in use.
  const ErrorEntry* writeError = nullptr;
};

// The holder as a partition table, or null when it is not one.
inline table_holder* asTable(holder* h) { return h && h->isTable() ? static_cast<table_holder*>(h) : nullptr; }

// Partition identities: odd for partitions read from disk (first 219), even
// for partitions made by edits (first 220). The even counter can be saved
// and put back so a replayed edit gets the same identity again.
uint32_t newReadPartitionId();
uint32_t newEditPartitionId();
void saveEditPartitionIdCounter();
void restoreEditPartitionIdCounter();

// Frees a PartitionState; set by the module that defines it (the record is
// otherwise opaque here). Null: records are not freed by holders.
using PartitionStateDeleter = void (*)(PartitionState*);
extern PartitionStateDeleter partitionStateDeleter;

class partition_holder : public holder {
 public:
  // id 0 takes no identity.
  partition_holder(stddisk* disk, uint32_t start, uint32_t count, uint8_t slot,
                   table_holder* parent, uint32_t id);
  ~partition_holder() override;

  bool remove(bool write, bool deleteVolume, create_part_params* params) override;
  uint32_t imagingMark() override { return imagingMark_; }
  uint32_t partitionId() override { return partitionId_; }
  uint8_t letter(int family) override;
  uint32_t letterInfo(int family) override;
  uint32_t number(int scheme) override;
  PartitionState** sourceRecordSlot() override { return &sourceRecord; }
  vol_handler* volume() override { return volume_; }
  bool isFreeSpace() override { return false; }
  bool isPartition() override { return true; }
  uint32_t volumeState() override;
  void setActive(bool write) override;
  void setImagingMark(uint32_t v) override { imagingMark_ = v; }
  void setPartitionId(uint32_t v) override { partitionId_ = v; }
  void assignLetter(int family, uint8_t& counter, uint32_t info) override;
  void setHideMark(bool on) override;
  void setVolume(vol_handler* handler) override;
  void createVolume(vol_handler* handler, uint8_t letter, bool apply) override;
  void toggleLetterBit() override;
  bool lockVolume(uint32_t kinds) override;
  bool changeLetter(uint8_t letter, bool apply) override;
  void unlockVolume(uint32_t kinds) override;
  void resetLetters() override;
  void setLetter(int family, uint8_t letter) override;
  void setNumber(int scheme, uint32_t value) override;
  void takeNumber(int scheme, uint32_t* counters) override;

  // Gives up the volume handler without deleting it.
  vol_handler* releaseVolume();

  PartitionState* sourceRecord = nullptr;
  uint8_t letters[kLetterFamilies];
  uint32_t letterInfos[kLetterFamilies] = {};
  uint32_t numbers[kNumberSchemes];

 private:
  uint32_t imagingMark_ = 0;
  uint32_t partitionId_;
  vol_handler* volume_ = nullptr;
};

// Holder list operations (the disk's `holders`, the list of free-space copies).
void listAppend(holder_list& list, holder* h);
void listInsertBefore(holder_list& list, holder* before, holder* h);
void listUnlink(holder_list& list, holder* h);
// Inserts before the first holder whose start is greater.
void listInsertSorted(holder_list& list, holder* h);
bool listContains(const holder_list& list, const holder* h);
// Deletes every holder of the list.
void listDeleteAll(holder_list& list);

}  // namespace volcore
