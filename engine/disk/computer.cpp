// computer.cpp --- the process-wide computer list, disk lists and model lookups
#include "engine/disk/computer.h"

#include "engine/disk/holder.h"
#include "engine/disk/model_refresh.h"
#include "engine/disk/partition_table.h"
#include "engine/device/volume.h"

namespace volcore {

namespace {
// Keeps the process-wide chain of computers and, inside each, the chain of its disks, and answers
// lookups over both. Computers link themselves in when constructed and out when destroyed, taking
// their disks with them. nextDisk and nextHolder flatten the nesting into one walk over computers,
// disks and holders, and searches by disk number, letter or identity are built on these walks. The
// links live in the items themselves, so an item must stay linked while a walk stands on it.
da_computer* gFirst = nullptr;
da_computer* gLast = nullptr;
uint32_t gComputerCounter = 1;
da_computer* gLocal = nullptr;
}  // namespace

da_computer* getLocalComputer() { return gLocal; }
void setLocalComputer(da_computer* computer) { gLocal = computer; }

// The counter only moves forward, so deleting a computer does not free its number for the next
// one.
da_computer::da_computer() : computerNumber(gComputerCounter++) {
  prev = gLast;
  if (gLast) gLast->next = this;
  else gFirst = this;
  gLast = this;
}

da_computer::~da_computer() {
  diskDeleteAll(this);  // each disk frees its trees as it goes
  if (prev) prev->next = next;
  else gFirst = next;
  if (next) next->prev = prev;
  else gLast = prev;
  // Drop the local pointer too, so getLocalComputer gives null and not a deleted computer.
  if (gLocal == this) gLocal = nullptr;
}

da_computer* nextComputer(da_computer* prev, ComputerFilter filter) {
  for (da_computer* c = prev ? prev->next : gFirst; c; c = c->next)
    if (!filter || filter(c)) return c;
  return nullptr;
}

void deleteComputers(ComputerFilter filter) {
  for (da_computer* c = gFirst; c;) {
    // Read the successor first, because the delete frees the node that holds it.
    da_computer* n = c->next;
    if (!filter || filter(c)) delete c;
    c = n;
  }
}

da_computer* findComputerByNumber(uint32_t n) {
  for (da_computer* c = gFirst; c; c = c->next)
    if (c->computerNumber == n) return c;
  return nullptr;
}

bool anyComputerHasSpace() {
  for (da_computer* c = gFirst; c; c = c->next)
    if (c->hasSpace) return true;
  return false;
}

void saveLetterMasks() {
  for (da_computer* c = gFirst; c; c = c->next) c->initialFreeLetters = c->freeLetters;
}

void restoreLetterMasks() {
  for (da_computer* c = gFirst; c; c = c->next) c->freeLetters = c->initialFreeLetters;
}

void diskAppend(da_computer* computer, stddisk* disk) { diskInsertBefore(computer, nullptr, disk); }

// A null `before` puts the disk at the end. Otherwise `before` must already be in this computer's
// list. The disk itself must be in no list, because its old links are overwritten without being
// undone.
void diskInsertBefore(da_computer* computer, stddisk* before, stddisk* disk) {
  disk_list& l = computer->disks;
  disk->computer = computer;
  disk->next = before;
  disk->prev = before ? before->prev : l.last;
  if (disk->prev) disk->prev->next = disk;
  else l.first = disk;
  if (before) before->prev = disk;
  else l.last = disk;
}

void diskUnlink(da_computer* computer, stddisk* disk) {
  disk_list& l = computer->disks;
  // A disk with a prev is taken to be in this list, so pass the computer that really holds it;
  // only a disk without a prev is checked against the list head.
  if (disk->prev) disk->prev->next = disk->next;
  else if (l.first == disk) l.first = disk->next;
  else return;  // not in this list
  if (disk->next) disk->next->prev = disk->prev;
  else l.last = disk->prev;
  disk->next = disk->prev = nullptr;
}

void diskDeleteAll(da_computer* computer) {
  while (stddisk* d = computer->disks.first) {
    diskUnlink(computer, d);
    // Clear the back pointer before the delete, so that the disk's teardown finds no computer to
    // act on.
    d->computer = nullptr;
    delete d;
  }
}

stddisk* nthDisk(const disk_list& list, uint32_t n) {
  if (n == 0) return nullptr;
  // With n = 3 the counter falls to 2 and then 1, with one step each, and reaching 0 stops the
  // loop on the third disk.
  stddisk* d = list.first;
  while (d && --n) d = d->next;
  return d;
}

uint32_t countDisks(const disk_list& list) {
  uint32_t n = 0;
  for (stddisk* d = list.first; d; d = d->next) ++n;
  return n;
}

stddisk* nextDisk(stddisk* prev) {
  if (prev && prev->next) return prev->next;
  // After the last disk of one computer, go on with the next computer, passing over those that
  // have no disks.
  for (da_computer* c = prev ? nextComputer(prev->computer) : gFirst; c; c = c->next)
    if (c->disks.first) return c->disks.first;
  return nullptr;
}

stddisk* findDiskByNumber(uint32_t n) {
  for (stddisk* d = nextDisk(nullptr); d; d = nextDisk(d))
    if (d->diskNumber == n) return d;
  return nullptr;
}

stddisk* findDiskByBiosDrive(da_computer* computer, uint8_t drive) {
  if (!computer) return nullptr;
  for (stddisk* d = computer->disks.first; d; d = d->next)
    if (d->biosDriveKnown && d->biosDrive == drive) return d;
  return nullptr;
}

stddisk* biosBootDisk(stddisk* disk) {
  // A disk whose own BIOS drive is unknown gets no boot disk, even when its computer has a disk
  // known as 0x80.
  if (!disk || !disk->biosDriveKnown) return nullptr;
  return findDiskByBiosDrive(disk->computer, 0x80);
}

bool rewriteRootTable(stddisk* disk) {
  holder* root = disk ? disk->rootTable() : nullptr;
  if (!root) return false;
  root->setDirty(true);
  return refreshComputer(disk->computer, true, disk, false);
}

holder* nextHolder(holder* prev) {
  if (prev && prev->next) return prev->next;
  // Continue on the disks after prev's own, across computers, until one has a holder in its list.
  for (stddisk* d = prev ? nextDisk(prev->disk) : nextDisk(nullptr); d; d = nextDisk(d))
    if (d->holders.first) return d->holders.first;
  return nullptr;
}

holder* findPartitionByLetter(da_computer* computer, uint8_t letter, int family) {
  // A null computer searches every computer; the first match in walk order wins.
  for (holder* h = nextHolder(nullptr); h; h = nextHolder(h))
    if ((!computer || h->disk->computer == computer) && h->letter(family) == letter) return h;
  return nullptr;
}

holder* findHolderOnDisk(stddisk* disk, uint8_t letter, int family) {
  if (!disk || letter == 0) return nullptr;
  for (holder* h = disk->holders.first; h; h = h->next)
    if (h->letter(family) == letter) return h;
  return nullptr;
}

holder* findPartitionById(uint32_t id) {
  // Holders that are not partitions answer 0 as their identity, so searching for 0 would return
  // the first of them.
  if (id == 0) return nullptr;
  for (holder* h = nextHolder(nullptr); h; h = nextHolder(h))
    if (h->partitionId() == id) return h;
  return nullptr;
}

holder* findPartitionByVolume(da_computer* computer, const char16_t* path) {
  if (!computer || !path) return nullptr;
  const uint32_t n = computer->volumeNumber(path);
  // 0 means the path's volume is unknown, so it must not be compared with the volumes' own
  // numbers.
  if (n == 0) return nullptr;
  for (stddisk* d = computer->disks.first; d; d = d->next)
    for (holder* h = d->holders.first; h; h = h->next)
      if (h->isPartition() && h->volume() && h->volume()->volumeNumber() == n) return h;
  return nullptr;
}

holder* findHolderContaining(stddisk* disk, uint32_t start, uint32_t size) {
  if (!disk) return nullptr;
  // One overlap is enough, so a range that spans two holders gives the one that comes first in the
  // list.
  for (holder* h = disk->holders.first; h; h = h->next)
    if (holderOverlaps(h, disk, start, size)) return h;
  return nullptr;
}

da_computer* computerOfHolder(holder* h) { return h && h->disk ? h->disk->computer : nullptr; }

void clearSelection() {
  for (holder* h = nextHolder(nullptr); h; h = nextHolder(h)) {
    h->selected = false;
    h->disk->hasSelected = false;
  }
}

}  // namespace volcore
