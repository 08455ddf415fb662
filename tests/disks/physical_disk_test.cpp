// Physical disks and volumes through the disk stand-in: enumeration, drive
// descriptions, locks of volumes in use, layout commits.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/session/disk_locks.h"
#include "engine/disk/partition_edit.h"
#include "engine/disk/physical_disk.h"
#include "engine/device/volume.h"
#include "engine/device/volume_lock.h"
#include "library/endian.h"
#include "platform/fryzo/fryzo.h"
#include "tests/disks/local_fixture.h"
#include "tests/disks/model_view.h"

namespace volcore {
namespace {

using disktest::LocalComputerTest;
using disktest::ModelPartitions;
using disktest::SfdiskPartitions;

using PhysicalDisks = LocalComputerTest;

TEST_F(PhysicalDisks, EnumerationMatchesSfdisk) {
  const std::string a = dir.file("a.img"), b = dir.file("b.img");
  stvtest::make_disk(a, 8 << 20, disktest::TwoPrimariesThreeLogicals());
  stvtest::make_disk(b, 4 << 20, {});
  bool added = false;
  da_computer* c = open({a, b}, 0, &added);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(added);
  EXPECT_EQ(c->status, 0u);
  EXPECT_EQ(c->currentLetterFamily, 7);
  ASSERT_EQ(countDisks(c->disks), 2u);
  stddisk* da = nthDisk(c->disks, 1);
  stddisk* db = nthDisk(c->disks, 2);
  EXPECT_EQ(ModelPartitions(da), SfdiskPartitions(a));
  EXPECT_TRUE(ModelPartitions(db).empty());
  EXPECT_EQ(std::u16string(da->devicePath.begin(), da->devicePath.end()).size(), a.size());
  // lastSector is an index, not a count: 8 MiB are 16384 sectors, so the last one is 16383.
  EXPECT_EQ(da->lastSector, (8u << 20) / 512 - 1);
  // Every partition has a volume of its own, bound to the stand-in's volume.
  std::vector<uint32_t> numbers;
  for (holder* h = da->holders.first; h; h = h->next)
    if (h->isPartition()) {
      ASSERT_NE(h->volume(), nullptr);
      EXPECT_NE(h->volume()->volumeHandle(), nullptr);
      EXPECT_EQ(h->volumeState(), 0u);
      numbers.push_back(h->volume()->volumeNumber());
    }
  // Two primaries and three logicals give five; the extended partition around the logicals does
  // not count as a partition here.
  EXPECT_EQ(numbers.size(), 5u);
  // Opening again answers the same computer; a baseline exists.
  EXPECT_EQ(open({a, b}), c);
  EXPECT_NE(*da->baselineRootSlot(), nullptr);
}

TEST_F(PhysicalDisks, ReopenedDisksTakeNewNumbers) {
  const std::string a = dir.file("a.img");
  stvtest::make_disk(a, 4 << 20, {});
  da_computer* c = open({a});
  // The number is copied out now because the disk object does not outlive deleteComputers().
  const uint32_t first = c->disks.first->diskNumber;
  deleteComputers();
  c = open({a});
  EXPECT_EQ(findDiskByNumber(first), nullptr);
  // The same image comes back under the next number, so a number kept from before the reopening
  // finds nothing instead of a different disk object.
  ASSERT_NE(findDiskByNumber(first + 1), nullptr);
  EXPECT_EQ(findDiskByNumber(first + 1), c->disks.first);
}

struct DriveCase {
  const char* name;
  fryzo::DriveSettings settings;
  bool modelled;
  uint32_t lastSector;  // when modelled
  uint32_t sectorSize;
};

TEST_F(PhysicalDisks, DriveDescriptions) {
  const uint64_t big = (uint64_t{1} << 32) + 5;
  // Sector counts are capped so that the last index fits 32 bits: 2^32 + 5 sectors give
  // 0xFFFFFFFF, while 0xFFFFFFFF sectors give 0xFFFFFFFE. With 4096-byte sectors the 4 MiB image
  // has 1024 of them, the last being 1023. No sectors per track, an invalid geometry or a
  // 1000-byte sector keep the disk out of the model.
  const DriveCase cases[] = {
      {"no sectors per track", {.sectors_per_track = 0}, false, 0, 0},
      {"geometry not valid", {.geometry_valid = false}, false, 0, 0},
      {"2^32 sectors and more", {.sector_count = big}, true, 0xFFFFFFFFu, 512},
      {"just below 2^32", {.sector_count = 0xFFFFFFFFull}, true, 0xFFFFFFFEu, 512},
      {"4096-byte sectors", {.sector_size = 4096}, true, 1023, 4096},
      {"odd sector size", {.sector_size = 1000}, false, 0, 0},
  };
  for (const DriveCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string a = dir.file("d.img");
    stvtest::make_image(a, 4 << 20);
    // Every case uses the same image path, so the settings of the case before are dropped first.
    fryzo::reset_settings();
    fryzo::set_drive(a, k.settings);
    // Taken before opening, so that a refused disk can be shown to leave the numbering where it
    // was.
    const uint32_t next = nextDiskNumber();
    da_computer* c = open({a});
    if (!k.modelled) {
      EXPECT_EQ(c->disks.first, nullptr);
      EXPECT_EQ(nextDiskNumber(), next);  // the number was given back
    } else {
      ASSERT_NE(c->disks.first, nullptr);
      EXPECT_EQ(c->disks.first->lastSector, k.lastSector);
      EXPECT_EQ(c->disks.first->sectorSize, k.sectorSize);
    }
    deleteComputers();
  }
}

TEST_F(PhysicalDisks, SparseImageBeyond32BitSectors) {
  const std::string a = dir.file("huge.img");
  stvtest::make_image(a, 4 << 20);
  // Growing the file makes a disk of a little over 2 TiB without writing its data. The table is
  // written afterwards, at the start of the grown file.
  std::filesystem::resize_file(a, ((uint64_t{1} << 32) + 2048) * 512);
  stvtest::write_table(a, {{.start = 2048, .size = 8192, .type = 0x06}});
  da_computer* c = open({a});
  ASSERT_NE(c->disks.first, nullptr);
  stddisk* d = c->disks.first;
  EXPECT_EQ(d->lastSector, 0xFFFFFFFFu);
  // The count needs 64 bits: 0xFFFFFFFF + 1 would wrap to 0 in 32.
  EXPECT_EQ(d->SectorCount(), uint64_t{1} << 32);
  ASSERT_NE(partition(d, 1), nullptr);
  EXPECT_EQ(partition(d, 1)->startSector, 2048u);
}

TEST_F(PhysicalDisks, BiosDriveGivesBiosGeometry) {
  const std::string a = dir.file("a.img");
  stvtest::make_disk(a, 16 << 20, {});
  fryzo::set_drive(a, {.bios_drive = 0x80, .bios_extended = false});
  da_computer* c = open({a});
  ASSERT_NE(c->disks.first, nullptr);
  // The BIOS fields belong to plain_disk, while the list hands out stddisk pointers. The cast is
  // not checked at run time, so it relies on open() having made a plain_disk for the image.
  auto* d = static_cast<plain_disk*>(c->disks.first);
  EXPECT_TRUE(d->biosDriveKnown);
  EXPECT_EQ(d->biosDrive, 0x80);
  EXPECT_EQ(d->biosParameters(), nullptr);
  // Without an extended block the library's size counts as the extended one.
  EXPECT_TRUE(d->hasExtendedSize());
  // 16 MiB are 32768 sectors, so both sizes end at 32767.
  EXPECT_EQ(d->extendedLastSector, (16u << 20) / 512 - 1);
  EXPECT_EQ(d->lastSector, (16u << 20) / 512 - 1);
}

// One way the library can start, the session flags the computer is opened with, and the outcome
// expected from the pair: the computer's status, whether the disk is modelled and whether it may
// be written.
struct StartCase {
  const char* name;
  fryzo::LibrarySettings library;
  uint32_t sessionFlags;
  uint32_t status;
  bool modelled;
  bool writable;
};

TEST_F(PhysicalDisks, LibraryStartConditions) {
  // Session flag 2 admits a read-only library and flag 1 a restricted one; without the flag the
  // status is 3 or 1 and no disk is modelled. An admitted read-only library still makes its disks
  // unwritable, whereas a restricted one does not.
  const StartCase cases[] = {
      {"library fails", {.init_result = 21}, 0, 2, false, false},
      {"read-only, not allowed", {.conditions = SB_CONDITION_READ_ONLY}, 0, 3, false, false},
      {"read-only, allowed", {.conditions = SB_CONDITION_READ_ONLY}, 2, 0, true, false},
      {"restricted, not allowed", {.conditions = SB_CONDITION_RESTRICTED}, 0, 1, false, false},
      {"restricted, allowed", {.conditions = SB_CONDITION_RESTRICTED}, 1, 0, true, true},
      {"plain", {}, 0, 0, true, true},
  };
  const std::string a = dir.file("a.img");
  stvtest::make_disk(a, 4 << 20, {{.start = 2048, .size = 2048, .type = 0x06}});
  for (const StartCase& k : cases) {
    SCOPED_TRACE(k.name);
    fryzo::reset_settings();
    fryzo::set_library(k.library);
    bool added = false;
    da_computer* c = open({a}, k.sessionFlags, &added);
    // Even a refused start answers a computer, so the reason is read from its status; added stays
    // false in that case.
    EXPECT_EQ(c->status, k.status);
    EXPECT_EQ(added, k.modelled);
    if (k.modelled) {
      ASSERT_NE(c->disks.first, nullptr);
      EXPECT_EQ(c->disks.first->writable, k.writable);
    }
    deleteComputers();
  }
}

TEST_F(PhysicalDisks, Windows9xFamilies) {
  const std::string a = dir.file("a.img");
  stvtest::make_disk(a, 4 << 20, {{.start = 2048, .size = 2048, .type = 0x06}});
  fryzo::set_library({.system_flags = SB_SYSTEM_WIN9X | SB_SYSTEM_FAT16_FAMILY});
  fryzo::set_volume(a, 2048, {.letter = 'D'});
  da_computer* c = open({a});
  EXPECT_TRUE(c->win9x);
  EXPECT_EQ(c->systemFamily, 2);
  // Without the two system flags the current letters belong to family 7, as the enumeration test
  // shows; here it is family 8.
  EXPECT_EQ(c->currentLetterFamily, 8);
  // No current letters are recorded on Windows 9x: family 7 keeps its
  // prediction instead of the volume's letter.
  holder* p = partition(c->disks.first, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->volume()->letter(), 'D');
  EXPECT_EQ(p->letter(7), 'C');
}

TEST_F(PhysicalDisks, CurrentLettersAndFreeMask) {
  const std::string a = dir.file("a.img");
  stvtest::make_disk(a, 4 << 20, {{.start = 2048, .size = 2048, .type = 0x06}, {.start = 4096, .size = 2048, .type = 0x83}});
  fryzo::set_volume(a, 2048, {.letter = 'E'});
  da_computer* c = open({a});
  holder* p1 = partition(c->disks.first, 1);
  holder* p2 = partition(c->disks.first, 2);
  EXPECT_EQ(p1->letter(7), 'E');
  // No volume was set up for the second partition, so it has no current letter to record.
  EXPECT_EQ(p2->letter(7), kNoLetter);
  // Bit 0 stands for C, which puts E at bit 2 and F at bit 3. A set bit means the letter is free.
  EXPECT_EQ(c->freeLetters & (1u << ('E' - 'C')), 0u);
  EXPECT_NE(c->freeLetters & (1u << ('F' - 'C')), 0u);
  EXPECT_EQ(c->initialFreeLetters, c->freeLetters);
  // A letter in use is refused and nothing changes.
  const uint32_t before = c->freeLetters;
  EXPECT_FALSE(p2->changeLetter('E', true));
  EXPECT_EQ(c->freeLetters, before);
  // A free one is taken and given to the system.
  EXPECT_TRUE(p1->changeLetter('G', true));
  // The change is an exchange in the mask: E's bit comes back and G's bit goes. If just one of
  // them moved, a letter would be lost or handed out twice.
  EXPECT_NE(c->freeLetters & (1u << ('E' - 'C')), 0u);
  EXPECT_EQ(c->freeLetters & (1u << ('G' - 'C')), 0u);
  EXPECT_EQ(p1->letter(7), 'G');
  SbVolumeInfo info{};
  info.size = sizeof info;
  // Asks the library instead of the model, to show that the new letter went beyond the model's own
  // fields.
  ASSERT_EQ(sbGetVolumeInfo(static_cast<sbHandle>(p1->volume()->volumeHandle()), &info), SB_OK);
  EXPECT_EQ(info.letter, 'G');
}

TEST_F(PhysicalDisks, WithoutVolumesEveryLetterIsFree) {
  const std::string a = dir.file("a.img");
  stvtest::make_disk(a, 4 << 20, {{.start = 2048, .size = 2048, .type = 0x06}});
  da_computer* c = open({a});
  // The library's mask starts at A and the model's at C. Dividing by 4 drops the bits of A and B
  // and moves C down to bit 0.
  EXPECT_EQ(c->freeLetters, sbGetFreeLetters() / 4);
  EXPECT_NE(c->freeLetters & (1u << ('D' - 'C')), 0u);
  EXPECT_EQ(c->initialFreeLetters, c->freeLetters);
}

TEST_F(PhysicalDisks, SpannedVolumeIsNotBound) {
  const std::string a = dir.file("a.img"), b = dir.file("b.img");
  stvtest::make_disk(a, 4 << 20, {{.start = 2048, .size = 2048, .type = 0x07}});
  stvtest::make_disk(b, 4 << 20, {{.start = 2048, .size = 2048, .type = 0x07}});
  // The extra extent lets one volume cover the partitions on both disks.
  fryzo::set_volume(a, 2048, {.extra_extents = {{.drive_path = b, .first_sector = 2048, .sector_count = 2048}}});
  da_computer* c = open({a, b});
  holder* p = partition(c->disks.first, 1);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->volume(), nullptr);
  // The partition keeps a volume object, but without a handle, and its state reads as shared
  // although nothing here has locked it.
  EXPECT_EQ(p->volume()->volumeHandle(), nullptr);
  EXPECT_EQ(p->volumeState(), kLockShared);
}

// The locked-volume question: what it was asked and what it answers.
struct Asked {
  int count = 0;
  bool mounted = false;
  bool files = false;
  uint32_t filesSize = 0;
  uint8_t answer = 1;
};
// The hook is a plain function without a context argument, so the scripted answer and the recorded
// question travel through this global. Each step assigns it anew, which also sets the count back
// to 0.
Asked gAsked;
uint8_t Ask(uint32_t, bool mounted, const uint8_t* files, uint32_t filesSize) {
  ++gAsked.count;
  gAsked.mounted = mounted;
  // Records just whether a list came along, not the pointer, so the test does not depend on how
  // long the list lives.
  gAsked.files = files != nullptr;
  gAsked.filesSize = filesSize;
  return gAsked.answer;
}

TEST_F(PhysicalDisks, VolumeInUseAsksBeforeLocking) {
  const std::string a = dir.file("a.img");
  stvtest::make_disk(a, 4 << 20, {{.start = 2048, .size = 2048, .type = 0x06}, {.start = 4096, .size = 2048, .type = 0x83}});
  fryzo::set_volume(a, 2048, {.letter = 'D', .mounted = true, .open_files = {{42, {u"D:\\open.txt"}}}});
  da_computer* c = open({a});
  // Set before the first lock, since the locks below are what raise the question.
  diskIoSetQuestionHook(Ask);
  holder* busy = partition(c->disks.first, 1);
  holder* idle = partition(c->disks.first, 2);

  gAsked = {};
  EXPECT_TRUE(idle->lockVolume(kLockExclusive));
  // Nothing uses this volume, so it is locked without a question.
  EXPECT_EQ(gAsked.count, 0);
  EXPECT_EQ(idle->volumeState(), kLockExclusive);

  gAsked = {.answer = 1};
  // Answer 1 gives up: the lock fails after a single question and the state stays 0.
  EXPECT_FALSE(busy->lockVolume(kLockExclusive));
  EXPECT_EQ(gAsked.count, 1);
  EXPECT_TRUE(gAsked.mounted);
  EXPECT_TRUE(gAsked.files);
  // Count, process id, "D:\open.txt" with its zero unit, the list's end.
  EXPECT_EQ(gAsked.filesSize, 4u + 4u + 12u * 2u + 2u);
  EXPECT_EQ(busy->volumeState(), 0u);

  gAsked = {.answer = 4};
  // Answer 4 goes on without a real lock. The call succeeds, the holder is marked kLockForced, and
  // volumeForced() reports it for the session.
  EXPECT_TRUE(busy->lockVolume(kLockExclusive));
  EXPECT_EQ(busy->volumeState() & kLockForced, kLockForced);
  EXPECT_TRUE(volumeForced());
  // The forced state is dropped without unlocking in the library: the volume
  // was never locked, so the other handle's exclusive lock still fails.
  busy->unlockVolume(kLockForced);
  EXPECT_EQ(busy->volumeState(), 0u);

  // Locking the whole disk stops at the volume in use and unlocks the rest.
  idle->unlockVolume(kLockExclusive);
  // Both volumes are unlocked at this point, so a state of 0 on the idle one after the failed call
  // does not come from an earlier lock.
  gAsked = {.answer = 1};
  EXPECT_FALSE(lockPartitions(c->disks.first, kLockExclusive, nullptr, false));
  EXPECT_EQ(idle->volumeState(), 0u);
  EXPECT_EQ(busy->volumeState(), 0u);
  // Answer 3: no lock, no more questions for this volume.
  gAsked = {.answer = 3};
  // Unlike answer 1, answer 3 does not fail the whole disk: the busy volume is passed over and the
  // idle one is locked.
  EXPECT_TRUE(lockPartitions(c->disks.first, kLockExclusive, nullptr, false));
  EXPECT_EQ(gAsked.count, 1);
  EXPECT_EQ(idle->volumeState(), kLockExclusive);
  EXPECT_EQ(busy->volumeState(), 0u);
  unlockAll(kLockExclusive | kLockShared, nullptr);
  EXPECT_EQ(idle->volumeState(), 0u);
}

// Writes a changed type through the model and commits the disk.
stddisk* ChangeTypeOfFirst(da_computer* c) {
  // Works on the first disk and needs at least one partition there, because the holder found below
  // is passed on without a check.
  stddisk* d = c->disks.first;
  holder* p = nullptr;
  // The list may start with a holder that is not a partition, so its head cannot simply be taken.
  for (holder* h = d->holders.first; h && !p; h = h->next)
    if (h->isPartition()) p = h;
  // This leaves the disk dirty; committing is up to the caller.
  setPartitionType(p, 0x0C, true);
  return d;
}

TEST_F(PhysicalDisks, CommitPassesTheLayout) {
  const std::string a = dir.file("a.img");
  stvtest::make_disk(a, 8 << 20, disktest::TwoPrimariesThreeLogicals());
  // Asks for the layout to be passed on commit, and has to be set before open() because the
  // computer takes it over as passLayoutOnCommit.
  fryzo::set_library({.system_flags = SB_SYSTEM_PASS_LAYOUT});
  da_computer* c = open({a});
  ASSERT_TRUE(c->passLayoutOnCommit);
  stddisk* d = ChangeTypeOfFirst(c);
  EXPECT_TRUE(d->dirty);
  commitAllDisks();
  EXPECT_FALSE(d->dirty);
  EXPECT_FALSE(c->restartNeeded);
  EXPECT_EQ(stvtest::read_table(a).partitions[0].type, 0x0C);
  // MBR and three EBRs, four entries each.
  const std::vector<uint8_t> layout = fryzo::last_layout(a);
  // An 8-byte head and 16 entries of 32 bytes make 520 bytes.
  ASSERT_EQ(layout.size(), 8u + 16 * 32);
  EXPECT_EQ(le::get32(layout.data()), 16u);
  const uint8_t* e0 = layout.data() + 8;
  // The 64-bit values at offsets 0 and 8 are in bytes, 2048 * 512 = 1048576, while the 32-bit
  // value at offset 16 is in sectors.
  EXPECT_EQ(le::get64(e0), 2048u * 512);
  EXPECT_EQ(le::get64(e0 + 8), 2048u * 512);
  EXPECT_EQ(le::get32(e0 + 16), 2048u);
  EXPECT_EQ(e0[24], 0x0C);
  EXPECT_EQ(e0[25], 1);
  EXPECT_EQ(e0[27], 1);
  // The third MBR entry, past the head and the two primaries, is the extended partition.
  const uint8_t* ext = layout.data() + 8 + 2 * 32;
  EXPECT_EQ(ext[24], 0x05);
  EXPECT_EQ(le::get64(ext), 6144u * 512);
  EXPECT_TRUE(stvtest::run({"sfdisk", "--verify", a}).ok());
}

// One result of telling the system about the new layout, with the expected answer of the commit
// and the expected restart mark.
struct CommitCase {
  const char* name;
  uint32_t result;
  bool ok, restart;
};

TEST_F(PhysicalDisks, CommitResults) {
  // 3010 is the Windows code for success that needs a restart, so the commit holds and only the
  // computer's mark differs from a plain success. 5 is a real failure.
  const CommitCase cases[] = {{"done", 0, true, false}, {"restart needed", 3010, true, true}, {"failed", 5, false, false}};
  const std::string a = dir.file("a.img");
  stvtest::make_disk(a, 4 << 20, {{.start = 2048, .size = 2048, .type = 0x06}});
  for (const CommitCase& k : cases) {
    SCOPED_TRACE(k.name);
    fryzo::reset_settings();
    fryzo::set_drive(a, {.invalidate_result = k.result});
    da_computer* c = open({a});
    stddisk* d = ChangeTypeOfFirst(c);
    EXPECT_EQ(d->Transfer(kTransferCommit, 0, nullptr, 1, transferScratch()), k.ok);
    // A failed commit leaves the disk dirty, so the change still counts as not committed.
    EXPECT_EQ(d->dirty, !k.ok);
    EXPECT_EQ(c->restartNeeded, k.restart);
    // A clean disk commits without asking the system.
    if (k.ok) {
      EXPECT_TRUE(d->Transfer(kTransferCommit, 0, nullptr, 1, transferScratch()));
    }
    deleteComputers();
  }
}

TEST_F(PhysicalDisks, OnlyReadAndWriteAndCommitTransfer) {
  const std::string a = dir.file("a.img");
  stvtest::make_disk(a, 4 << 20, {{.start = 2048, .size = 2048, .type = 0x06}});
  da_computer* c = open({a});
  // The cast reaches RawTransfer directly, below the handling that Transfer adds.
  auto* d = static_cast<disk_w*>(c->disks.first);
  std::vector<uint8_t> buf(512);
  EXPECT_TRUE(d->RawTransfer(kTransferRead, 0, buf.data(), 1));
  // 0x55 is the first byte of the MBR signature at offset 510, which shows that sector 0 really
  // arrived in the zeroed buffer.
  EXPECT_EQ(buf[510], 0x55);
  for (uint8_t op : {0, 1, 4, 6}) EXPECT_FALSE(d->RawTransfer(op, 0, buf.data(), 1)) << int(op);
  // 4 MiB are 8192 sectors, so sector 8192 is the first one past the end.
  EXPECT_FALSE(d->RawTransfer(kTransferRead, (4 << 20) / 512, buf.data(), 1));
}

}  // namespace
}  // namespace volcore
