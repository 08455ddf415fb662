// holder.cpp --- holder classes, partition identities and holder lists
#include "engine/disk/holder.h"

#include "engine/disk/computer.h"
#include "engine/disk/letters.h"
#include "engine/disk/model_refresh.h"
#include "engine/disk/partition_edit.h"
#include "engine/device/volume.h"
#include "engine/device/volume_lock.h"
#include "library/endian.h"

namespace volcore {

namespace {
// Implements the regions of a disk as a tree: table holders own four entries and the holders in
// them, while partition holders carry an identity, letters, numbers and a volume handler. Type and
// active state are read through the parent's entry, not stored in the holder. Removal, activation
// and hiding are passed to the partition editing functions; a letter change goes through the
// computer's mask, then the volume, then a refresh. The list functions use the links inside the
// holder, so a holder can be in one list at a time.
uint32_t gOddId = 217;
uint32_t gEvenId = 218;
uint32_t gSavedEvenId = 218;
}  // namespace

PartitionStateDeleter partitionStateDeleter = nullptr;

// Steps of 2 keep each counter's parity, so read and edit identities cannot meet: 217 gives 219
// here, and 218 gives 220 below.
uint32_t newReadPartitionId() { return gOddId += 2; }
uint32_t newEditPartitionId() { return gEvenId += 2; }
void saveEditPartitionIdCounter() { gSavedEvenId = gEvenId; }
// Without an earlier save this goes back to 218, the starting value.
void restoreEditPartitionIdCounter() { gEvenId = gSavedEvenId; }

// The entry keeps its on-disk bytes, so the numbers are converted on each access and the sector
// can be copied as it is.
uint32_t SlotEntry::relStart() const { return le::get32(bytes + entry_layout::kRelStart); }
uint32_t SlotEntry::count() const { return le::get32(bytes + entry_layout::kCount); }
void SlotEntry::setRelStart(uint32_t v) { le::put32(bytes + entry_layout::kRelStart, v); }
void SlotEntry::setCount(uint32_t v) { le::put32(bytes + entry_layout::kCount, v); }

// Sets only the child's side of the link; the parent's entry has to be pointed at this holder
// separately.
holder::holder(stddisk* d, uint32_t start, uint32_t count, uint8_t slot, table_holder* parent)
    : startSector(start), sectorCount(count), slotIndex(slot), parentTable(parent), disk(d) {}

holder::~holder() = default;

SlotEntry* holder::slotEntry() {
  // Null for the root table, which has no parent, and for free space made with kNoSlot, so callers
  // must test the result.
  if (!parentTable || slotIndex >= 4) return nullptr;
  return &parentTable->slots[slotIndex];
}

uint8_t holder::type() {
  if (SlotEntry* e = slotEntry()) return e->type();
  if (isTable() && disk) return disk->useLbaTypes();  // the root table
  return 0;
}

bool holder::isActive() {
  SlotEntry* e = slotEntry();
  return e && e->active();
}

uint8_t holder::slotKind() {
  SlotEntry* e = slotEntry();
  return e ? e->kind : kSlotOrdinary;
}

// Looks one level up only, so an EBR sitting directly in the root table counts as primary too.
bool holder::isPrimary() { return parentTable && parentTable->isRoot(); }

// Takes ownership even though this kind of holder has no place for a volume, so the handler is
// gone after the call.
void holder::setVolume(vol_handler* handler) { delete handler; }

void holder::rewrite() {
  flags &= static_cast<uint8_t>(~kHolderNoSignature);
  if (disk && disk->computer) refreshComputer(disk->computer, false, disk, true);
}

table_holder::table_holder(stddisk* d, uint32_t start, uint8_t slot, table_holder* parent)
    : holder(d, start, 1, slot, parent) {}

table_holder::~table_holder() {
  // A table owns the holders of its entries.
  for (SlotEntry& e : slots) {
    // Deleting a nested table runs this destructor again, so the whole subtree goes. Holders owned
    // by an entry must not also be passed to listDeleteAll, which would delete them twice.
    delete e.holder;
    e.holder = nullptr;
  }
}

partition_holder::partition_holder(stddisk* d, uint32_t start, uint32_t count, uint8_t slot,
                                   table_holder* parent, uint32_t id)
    : holder(d, start, count, slot, parent), partitionId_(id) {
  // The letters and numbers arrays have no initial values of their own, so they must be filled
  // here before anything reads them.
  resetLetters();
}

partition_holder::~partition_holder() {
  if (sourceRecord && partitionStateDeleter) partitionStateDeleter(sourceRecord);
  // Call releaseVolume first when the handler has to outlive the partition.
  delete volume_;
}

bool partition_holder::remove(bool write, bool deleteVolume, create_part_params* params) {
  return removePartition(this, write, deleteVolume, params);
}

uint8_t partition_holder::letter(int family) {
  // Valid families are 0 to 7; the value 8, which a computer uses for no family, falls through to
  // kNoLetter.
  return family >= 0 && family < kLetterFamilies ? letters[family] : kNoLetter;
}
uint32_t partition_holder::letterInfo(int family) {
  return family >= 0 && family < kLetterFamilies ? letterInfos[family] : 0;
}
uint32_t partition_holder::number(int scheme) {
  return scheme >= 0 && scheme < kNumberSchemes ? numbers[scheme] : kNoNumber;
}

// 2 stands for a partition without a volume handler, unlike the 0 that other holders answer.
uint32_t partition_holder::volumeState() { return volume_ ? volume_->lockState : 2; }

void partition_holder::setActive(bool write) { setActivePartition(this, write); }

void partition_holder::assignLetter(int family, uint8_t& counter, uint32_t info) {
  uint8_t letter = kNoLetter;
  // At 'Z' the letter is still given and the counter moves past it; from then on partitions get
  // kNoLetter and the counter stays. The info is stored in both cases.
  if (counter <= 'Z') letter = counter++;
  letters[family] = letter;
  letterInfos[family] = info;
}

void partition_holder::setHideMark(bool on) { setPartitionHideMark(this, on); }

void partition_holder::setVolume(vol_handler* handler) {
  if (volume_) {
    // The handler is consumed either way, so go on with volume(), not the pointer passed in. To
    // replace a volume, call releaseVolume beforehand.
    delete handler;  // the first handler given stays
    return;
  }
  volume_ = handler;
}

vol_handler* partition_holder::releaseVolume() {
  vol_handler* v = volume_;
  volume_ = nullptr;
  return v;
}

void partition_holder::createVolume(vol_handler* handler, uint8_t letter, bool apply) {
  createPartitionVolume(this, handler, letter, apply);
}

void partition_holder::toggleLetterBit() {
  if (!volume_ || !disk || !disk->computer) return;
  const uint8_t l = volume_->letter();
  // Letter 'E' flips bit 2, the value 4. This is a toggle, so a second call with the same letter
  // undoes the first.
  if (isHardDiskLetter(l)) disk->computer->freeLetters ^= 1u << (l - 'C');
}

bool partition_holder::lockVolume(uint32_t kinds) {
  // With no volume there is nothing to lock, and the operation may go on.
  if (!volume_) return true;
  return lockWithQuestion(volume_, kinds, partitionId_, false);
}

void partition_holder::unlockVolume(uint32_t kinds) {
  if (volume_) unlockKinds(volume_, kinds);
}

bool partition_holder::changeLetter(uint8_t letter, bool apply) {
  if (!volume_ || !disk || !disk->computer) return false;
  // The mask comes first because it can refuse the letter; the volume then keeps its old one.
  // applyLetter runs last, and its outcome does not reach the caller.
  if (!changeLetterMask(disk->computer, volume_->letter(), letter)) return false;
  volume_->setLetter(letter);
  refreshComputer(disk->computer, false, disk, true);
  if (apply) volume_->applyLetter();
  return true;
}

void partition_holder::resetLetters() {
  for (int f = 0; f < kLetterFamilies; ++f) {
    letters[f] = kNoLetter;
    letterInfos[f] = 0;
  }
  for (int s = 0; s < kNumberSchemes; ++s) numbers[s] = kNoNumber;
}

void partition_holder::setLetter(int family, uint8_t letter) {
  if (family >= 0 && family < kLetterFamilies) letters[family] = letter;
}

void partition_holder::setNumber(int scheme, uint32_t value) {
  if (scheme >= 0 && scheme < kNumberSchemes) numbers[scheme] = value;
}

void partition_holder::takeNumber(int scheme, uint32_t* counters) {
  if (scheme < 0 || scheme >= kNumberSchemes) return;
  // Stores the current count and then advances it, so a counter at 1 gives 1 and leaves 2. The
  // array needs an element for each scheme.
  numbers[scheme] = counters[scheme]++;
}

void listAppend(holder_list& list, holder* h) {
  h->next = nullptr;
  h->prev = list.last;
  if (list.last) list.last->next = h;
  else list.first = h;
  list.last = h;
}

void listInsertBefore(holder_list& list, holder* before, holder* h) {
  if (!before) return listAppend(list, h);
  h->next = before;
  h->prev = before->prev;
  if (before->prev) before->prev->next = h;
  else list.first = h;
  before->prev = h;
}

void listUnlink(holder_list& list, holder* h) {
  // A holder with null links that is not the list's first or last changes nothing, so unlinking it
  // twice does no harm.
  if (h->prev) h->prev->next = h->next;
  else if (list.first == h) list.first = h->next;
  if (h->next) h->next->prev = h->prev;
  else if (list.last == h) list.last = h->prev;
  h->next = h->prev = nullptr;
}

void listInsertSorted(holder_list& list, holder* h) {
  // Equal starts are stepped over, so a new holder at 63 goes after those already at 63.
  holder* at = list.first;
  while (at && at->startSector <= h->startSector) at = at->next;
  listInsertBefore(list, at, h);
}

bool listContains(const holder_list& list, const holder* h) {
  for (holder* at = list.first; at; at = at->next)
    if (at == h) return true;
  return false;
}

void listDeleteAll(holder_list& list) {
  while (holder* h = list.first) {
    // Unlink before the delete, so the list head moves on and never points at a freed holder.
    listUnlink(list, h);
    delete h;
  }
}

}  // namespace volcore
