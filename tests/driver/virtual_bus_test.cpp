// The virtual bus over the simulated IOS: loading registers the bus, a mount
// appears as a configured disk whose read-back passes sfdisk, fsck.fat and
// mtools, addresses fill in order, dismounts wait for the volume lock, and
// the session's end and unloading leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "driver/disk/virtual_disk.h"
#include "driver/framework/status.h"
#include "generic/partition_info.h"
#include "library/endian.h"
#include "tests/support/disk_image.h"

using namespace svx;
using drvtest::Bytes;

namespace {

const std::string kText(9000, 't');
const Bytes kNoise = drvtest::Noise(150000, 7);

// One file of a repeated letter and one of noise, so the served disk is rebuilt from data that
// compresses well and data that hardly does.
drvtest::ArchiveSpec Fat16Spec() {
  drvtest::ArchiveSpec spec;
  spec.fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "MOUNTED",
                            .files = {stvtest::File("DOCS/T.TXT", kText),
                                      stvtest::File("NOISE.BIN", std::string(kNoise.begin(), kNoise.end()))}};
  return spec;
}

// Takes exactly n characters, as these DCB fields are padded with blanks to a fixed width and need
// no closing NUL.
std::string Text(uint32_t dcb, size_t offset, size_t n) {
  return std::string(static_cast<const char*>(r0::Span(dcb + static_cast<uint32_t>(offset), 1)), n);
}

using VirtualBusTest = drvtest::BusTest;

TEST_F(VirtualBusTest, LoadingRegistersABusOfFourAdaptersWithIos) {
  const r0sim::BusInfo bus = r0sim::Bus();
  EXPECT_EQ(bus.initAnswer, 0);
  EXPECT_NE(bus.ddb, 0u);
  // Four buses with targets 0 to 7 and a single LUN make 32 addresses, the number the mount tests
  // below count on.
  EXPECT_EQ(bus.busCount, 4);
  EXPECT_EQ(bus.maxTarget, 7);
  EXPECT_EQ(bus.maxLun, 0);
  EXPECT_EQ(bus_->adapters().count(), 4u);
  const std::vector<r0sim::AepRecord> log = r0sim::AepLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].function, ios::AEP_INITIALIZE);
  // The DDB name fills its eight bytes and may have no NUL, so the length is given.
  EXPECT_EQ(std::string(svxdrvDDB.name, 8), "KorvVBus");
  EXPECT_EQ(svxdrvDRP.loadGroupMask, 1u << 19);
  EXPECT_EQ(svxdrvDRP.busType, 1);

  // A timed-out IOP gets its timer back; unknown events answer 0xFFFF.
  auto* iop = static_cast<uint8_t*>(r0sim::AllocateTestBlock(ios::kIopSize));
  std::memset(iop, 0, ios::kIopSize);
  // Only the initial value is set; the timer itself starts at 0, so reading 77 there proves the
  // event copied it.
  r0::Put16(iop, ios::kIopTimerInitial, 77);
  EXPECT_EQ(r0sim::SendAep(ios::AEP_IOP_TIMEOUT, r0::Address(iop)), 0);
  EXPECT_EQ(r0::Get16(iop, ios::kIopTimer), 77);
  vmm::HeapFree(iop, 0);
  EXPECT_EQ(r0sim::SendAep(40, 0), 0xFFFF);
  // A DCB no target holds: inquiry 1, configure 0xFFFF, unconfigure 0xFFFF.
  auto* dcb = static_cast<uint8_t*>(r0sim::AllocateTestBlock(ios::kDcbSize));
  std::memset(dcb, 0, ios::kDcbSize);
  // The block looks like a physical disk at target 3 of this bus type. Nothing is mounted, so no
  // target can claim it, and each event must answer without touching one.
  r0::Put8(dcb, ios::kDcbBusType, 1);
  r0::Put8(dcb, ios::kDcbTargetId, 3);
  ios::DeviceFlags(dcb).store(ios::DCB_DEV_PHYSICAL);
  EXPECT_EQ(r0sim::SendAep(ios::AEP_DEVICE_INQUIRY, r0::Address(dcb)), 1);
  EXPECT_EQ(r0sim::SendAep(ios::AEP_CONFIG_DCB, r0::Address(dcb)), 0xFFFF);
  EXPECT_EQ(r0sim::SendAep(ios::AEP_UNCONFIG_DCB, r0::Address(dcb)), 0xFFFF);
  EXPECT_EQ(r0sim::SendAep(ios::AEP_PEND_UNCONFIG_DCB, r0::Address(dcb)), 0xFFFF);
  vmm::HeapFree(dcb, 0);
}

// Follows one mount from the DCB fields through the IOS event log to the data, then rebuilds the
// whole disk by READ(10) and checks it with outside tools and against the original partition.
TEST_F(VirtualBusTest, MountedFat16PartitionIsAConfiguredDiskThatReadsBackAsTheOriginal) {
  const drvtest::MadeArchive made = Make("fat", Fat16Spec());
  // Drops the events from loading, so the counts further down belong to this mount alone.
  r0sim::ClearAepLog();
  uint32_t id = 0;
  ASSERT_EQ(Mount("fat", 0x10, &id), kOk);
  EXPECT_EQ(id, 0u);
  const uint32_t dcb = r0sim::DcbOf(0);
  ASSERT_NE(dcb, 0u);
  auto* d = static_cast<uint8_t*>(r0::Span(dcb, ios::kDcbSize));

  EXPECT_EQ(Text(dcb, ios::kDcbVendor, 8), "Korvane ");
  EXPECT_EQ(Text(dcb, ios::kDcbProduct, 16), "Backup HDD      ");
  EXPECT_EQ(Text(dcb, ios::kDcbRevision, 4), "1010");
  EXPECT_EQ(Text(dcb, ios::kDcbPortName, 8), "KorvVBus");
  // Letters count from A = 0, so 4 is E:, the letter that mask bit 4 asked for.
  EXPECT_EQ(r0::Get16(d, ios::kDcbUserDriveLetter), 4);
  EXPECT_EQ(r0::Get32(d, ios::kDcbHeads), 16u);
  EXPECT_EQ(r0::Get32(d, ios::kDcbSectorsPerTrack), 63u);
  const uint64_t stored = made.disk.partition(1).size;
  // The disk is the stored partition behind 63 sectors of its own, rounded up to whole cylinders
  // of 16 * 63 = 1008. With 1000 stored sectors, (1000 + 63 + 1007) / 1008 = 2, a disk of 2016.
  const uint32_t cylinders = static_cast<uint32_t>((stored + 63 + 1007) / 1008);
  EXPECT_EQ(r0::Get32(d, ios::kDcbCylinders), cylinders);
  const uint32_t total = cylinders * 1008;
  EXPECT_EQ(r0::Get32(d, ios::kDcbTotalSectors), total);
  EXPECT_EQ(r0::Get32(d, ios::kDcbBlockSize), 512u);
  EXPECT_EQ(r0::Get32(d, ios::kDcbMaxTransfer), 0xFFFFFFFFu);
  EXPECT_EQ(r0::Get8(d, ios::kDcbDeviceType), 0);
  EXPECT_EQ(ios::DeviceFlags(d).load() & ios::DCB_DEV_REMOVABLE, 0u);
  const std::vector<r0sim::CalldownRecord> calldowns = r0sim::Calldowns();
  ASSERT_FALSE(calldowns.empty());
  // The newest calldown must be the driver's own, registered for this DCB under the load group of
  // its DRP mask, 1 << 19.
  EXPECT_EQ(calldowns.back().dcb, dcb);
  EXPECT_EQ(calldowns.back().loadGroup, 19);
  EXPECT_EQ(calldowns.back().expansion, 0u);
  EXPECT_EQ(calldowns.back().ddb, r0sim::Bus().ddb);
  // Windows found the FAT volume and put it on E:.
  const std::vector<r0sim::UnitInfo> units = r0sim::Units();
  ASSERT_EQ(units.size(), 1u);
  ASSERT_NE(units[0].logicalDcb, 0u);
  EXPECT_EQ(r0::Get8(r0::Span(units[0].logicalDcb, ios::kDcbSize), ios::kDcbDriveLetter), 4);
  // The enumeration asked all 32 addresses, configured the new unit and ended.
  r0sim::WaitIosIdle();  // the mount wakes before IOS has logged the last answer
  const std::vector<r0sim::AepRecord> log = r0sim::AepLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& r) { return r.function == ios::AEP_DEVICE_INQUIRY; }),
            32);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](auto& r) { return r.function == ios::AEP_CONFIG_DCB && r.answer == 0; }),
            1);
  EXPECT_EQ(log.back().function, ios::AEP_BOOT_COMPLETE);

  const r0sim::IoResult capacity = r0sim::Execute(drvtest::Scsi(dcb, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8));
  ASSERT_EQ(capacity.iors, ios::IORS_SUCCESS);
  // The capacity answer holds two big-endian numbers: the last sector's address, then the block
  // size.
  EXPECT_EQ(drvtest::BigEndian32(capacity.data.data()), total - 1);
  EXPECT_EQ(drvtest::BigEndian32(capacity.data.data() + 4), 512u);

  // The whole disk through READ(10): plain reads, then three-element lists.
  Bytes disk;
  // Both branches advance s by what they read. Each step but the last is 96 sectors, so s / 96
  // numbers the steps and its parity alternates between a plain buffer and a list.
  for (uint32_t s = 0; s < total;) {
    if ((s / 96) % 2 == 0) {
      const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(96, total - s));
      const r0sim::IoResult r = r0sim::Execute(drvtest::Read10(dcb, s, n));
      ASSERT_EQ(r.iors, ios::IORS_SUCCESS) << s;
      ASSERT_TRUE(r.buffersIntact);
      disk.insert(disk.end(), r.data.begin(), r.data.end());
      s += n;
    } else {
      const uint32_t n = std::min<uint32_t>(96, total - s);
      r0sim::IoSpec spec = drvtest::Read10(dcb, s, 0);
      spec.dataBytes = 0;
      // The third element takes the remainder: 96 gives 32, 32, 32, and 50 would give 16, 16, 18.
      // For n below 3 the first two would be empty, so the next line falls back to a single
      // element.
      spec.sg = {n / 3, n / 3, n - 2 * (n / 3)};
      if (spec.sg[0] == 0) spec.sg = {n};
      const r0sim::IoResult r = r0sim::Execute(spec);
      ASSERT_EQ(r.iors, ios::IORS_SUCCESS) << s;
      ASSERT_TRUE(r.buffersIntact);
      disk.insert(disk.end(), r.data.begin(), r.data.end());
      s += n;
    }
  }
  ASSERT_EQ(disk.size(), total * 512ull);
  const std::string path = dir_.file("served.img");
  drvtest::WriteHost(path, disk);
  const stvtest::DiskImage table = stvtest::read_table(path);
  ASSERT_EQ(table.partitions.size(), 1u);
  EXPECT_EQ(table.partitions[0].start, 63u);
  // The table entry reaches to the end of the rounded disk, so it can be longer than the file
  // system inside it.
  EXPECT_EQ(table.partitions[0].size, total - 63u);
  EXPECT_EQ(table.partitions[0].type, made.disk.partition(1).type);
  // For the checks the volume is cut to the stored size, leaving out the zero sectors that only
  // fill the last cylinder.
  const stvtest::Volume served{path, 63 * 512, stored * 512};
  const stvtest::CheckResult check = stvtest::check_fs(served, stvtest::FsKind::Fat16);
  EXPECT_TRUE(check.clean) << check.output;
  EXPECT_EQ(stvtest::read_file(served, stvtest::FsKind::Fat16, "DOCS/T.TXT"), kText);
  EXPECT_EQ(stvtest::read_file(served, stvtest::FsKind::Fat16, "NOISE.BIN"),
            std::string(kNoise.begin(), kNoise.end()));
  // Boot area, both FATs and the root folder as they were; every other sector
  // is the original's or zero (a free cluster); after the partition only zeros.
  const uint8_t* boot = made.partition.data();
  // Adds the reserved sectors, two FATs and the root folder at 32 bytes an entry, in sectors of
  // 512 bytes. With 4 reserved sectors, FATs of 20 and 512 entries that is 4 + 40 + 32 = 76
  // sectors, or 38912 bytes.
  const size_t meta = (le::get16(boot + 14) + 2ull * le::get16(boot + 22) + le::get16(boot + 17) * 32 / 512) * 512;
  EXPECT_TRUE(std::equal(made.partition.begin(), made.partition.begin() + static_cast<long>(meta),
                         disk.begin() + 63 * 512));
  const Bytes zero(512, 0);
  size_t differing = 0;
  for (size_t at = meta; at < made.partition.size(); at += 512) {
    const Bytes got(disk.begin() + static_cast<long>(63 * 512 + at), disk.begin() + static_cast<long>(63 * 512 + at + 512));
    // A zero sector passes even where the original has data, as free clusters aren't kept. Lost
    // file content would still show, because both files were read back above.
    if (got != zero && !std::equal(got.begin(), got.end(), made.partition.begin() + static_cast<long>(at))) ++differing;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_TRUE(std::all_of(disk.begin() + static_cast<long>((63 + stored) * 512), disk.end(),
                          [](uint8_t b) { return b == 0; }));
}

// A FAT32 volume whose flags name FAT 2 the only active one: the archive
// keeps that FAT alone, and the disk on the bus shows it in both places,
// not the stale first copy the volume had.
TEST_F(VirtualBusTest, Fat32ServesTheActiveFatInEveryCopy) {
  drvtest::ArchiveSpec spec;
  // 40 MiB in clusters of 512 bytes gives about 80000 of them, above the 65525 a FAT32 volume
  // needs at least.
  spec.diskBytes = 40 << 20;
  spec.fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat32, .cluster_size = 512,
                            .files = {stvtest::File("DOCS/T.TXT", kText)}};
  spec.patch = [](Bytes& image, const stvtest::Partition& part) {
    uint8_t* boot = image.data() + part.start * 512;
    // The boot sector and its backup six sectors on get the same flags: bit 7 turns mirroring off
    // and the low bits name FAT 1 counted from 0, the second copy.
    for (uint64_t sector : {part.start, part.start + 6}) le::put16(image.data() + sector * 512 + 40, 0x81);
    // FAT 1 goes stale: its last sector claims clusters nobody uses.
    const uint64_t fat1End = part.start + le::get16(boot + 14) + le::get32(boot + 36);
    std::memset(image.data() + (fat1End - 1) * 512, 0xAB, 512);
  };
  const drvtest::MadeArchive made = Make("f32", spec);
  const uint8_t* boot = made.partition.data();
  const uint32_t reserved = le::get16(boot + 14), fatSectors = le::get32(boot + 36);
  // The second FAT as the source volume had it, which both copies on the served disk must equal.
  const Bytes active(made.partition.begin() + (reserved + fatSectors) * 512ll,
                     made.partition.begin() + (reserved + 2ll * fatSectors) * 512);
  // Confirms that the stale bytes are in the source, since with two equal FATs the comparison
  // below would prove nothing.
  ASSERT_EQ(made.partition[(reserved + fatSectors - 1) * 512ull], 0xAB);

  uint32_t id = 0;
  ASSERT_EQ(Mount("f32", 0x10, &id), kOk);
  const uint32_t dcb = r0sim::DcbOf(id);
  ASSERT_NE(dcb, 0u);
  for (uint32_t copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE(copy);
    Bytes fat;
    for (uint32_t s = 0; s < fatSectors; s += 64) {
      const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(64, fatSectors - s));
      // Copy 0 starts at 63 + reserved on the disk and copy 1 fatSectors later, the source layout
      // moved up by the 63 sectors in front of the partition.
      const r0sim::IoResult r = r0sim::Execute(drvtest::Read10(dcb, 63 + reserved + copy * fatSectors + s, n));
      ASSERT_EQ(r.iors, ios::IORS_SUCCESS) << s;
      fat.insert(fat.end(), r.data.begin(), r.data.end());
    }
    EXPECT_TRUE(fat == active);
  }
}

// Tries the refusals on an empty bus first, then fills all 32 addresses, overflows by one and
// empties the bus through the end of a session. The open-file count is the same before and after.
TEST_F(VirtualBusTest, MountsFillTheAddressesInOrderAndRefuseWhatTheyCannotServe) {
  Make("a", Fat16Spec());
  drvtest::ArchiveSpec locked = Fat16Spec();
  locked.password = "s3cret";
  Make("locked", locked);

  struct Refused {
    const char* what;
    std::string prefix;
    uint32_t mask, item, kind, answer;
  } refused[] = {
      {"kind 2", "a", 0x10, 0, 2, kErrNotSupported},
      {"no letter", "a", 0, 0, 1, kErrInvalidParameter},
      {"only bits above Z", "a", 0xFC000000, 0, 1, kErrInvalidParameter},
      {"no such item", "a", 0x10, 1, 1, kErrInvalidParameter},
      {"locked archive", "locked", 0x10, 0, 1, kErrInvalidParameter},
      {"missing volume", "nothing", 0x10, 0, 1, kErrNotReady},
  };
  const uint64_t files = r0sim::OpenFiles();
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    // Starts at 1 so that the 0 expected below must have been written by the failed mount.
    uint32_t id = 1;
    EXPECT_EQ(Mount(r.prefix, r.mask, &id, r.item, r.kind), r.answer);
    EXPECT_EQ(id, 0u);  // the address it would have had, still free
    // Asking for an address doesn't reserve it: only an attached disk uses it up, so the answer
    // stays 0 through all the refusals.
    EXPECT_EQ(bus_->AllocateAddress(), 0u);
  }
  // Each refused mount must have closed whatever volumes it opened on the way.
  EXPECT_EQ(r0sim::OpenFiles(), files);

  std::vector<uint32_t> ids;
  for (int i = 0; i < 32; ++i) {
    uint32_t id = 0;
    // The letters run from E: to X: and repeat from the 21st mount on. A letter asked for twice is
    // no reason to refuse; only the addresses are limited.
    ASSERT_EQ(Mount("a", 1u << (4 + i % 20), &id), kOk) << i;
    ids.push_back(id);
  }
  // The adapter number is in bits 16 and up, the target in bits 8 and up. Mount 13 is target 5 on
  // adapter 1, or 0x10500.
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(ids[i], (i / 8) << 16 | (i % 8) << 8) << i;
  EXPECT_EQ(r0sim::Units().size(), 32u);
  uint32_t id = 0;
  // The 33rd mount finds no address, and the id comes back as 0xFFFFFFFF, the same value
  // AllocateAddress gives on a full bus.
  EXPECT_EQ(Mount("a", 0x10, &id), kErrBadCommand);
  EXPECT_EQ(id, 0xFFFFFFFFu);

  // The end of a session deletes every disk; a log-off deletes none.
  EXPECT_EQ(r0sim::Broadcast(0x16, 1, 0x80000000u), 1u);
  EXPECT_EQ(bus_->AllocateAddress(), 0xFFFFFFFFu);
  EXPECT_EQ(r0sim::Broadcast(0x16, 1, 0), 1u);
  EXPECT_EQ(bus_->AllocateAddress(), 0u);
  EXPECT_EQ(r0sim::OpenFiles(), files);
}

// Refuses a dismount while F: is held, checks that nothing changed, then releases the letter and
// follows the same dismount through to the end.
TEST_F(VirtualBusTest, DismountWaitsUntilNoFileIsOpenOnTheVolume) {
  Make("a", Fat16Spec());
  uint32_t first = 0, second = 0;
  ASSERT_EQ(Mount("a", 0x10, &first), kOk);
  ASSERT_EQ(Mount("a", 0x60, &second), kOk);  // asks for F:
  const uint32_t dcb = r0sim::DcbOf(second);
  const uint64_t files = r0sim::OpenFiles();
  const uint64_t locks = r0sim::VolumeLockCalls();

  Hold('F');
  EXPECT_EQ(bus_->Dismount(second), kErrAccessDenied);
  // The refusal must come from an attempt to lock the volume, so the number of lock calls has to
  // rise.
  EXPECT_GT(r0sim::VolumeLockCalls(), locks);
  r0sim::WaitIosIdle();
  // The same DCB still answers reads: a refused dismount must not leave the disk half removed.
  EXPECT_EQ(r0sim::DcbOf(second), dcb);
  EXPECT_EQ(r0sim::Execute(drvtest::Read10(dcb, 0, 1)).iors, ios::IORS_SUCCESS);
  // Adapter 3, target 0, where no disk is attached.
  EXPECT_EQ(bus_->Dismount(0x00030000), kErrBadCommand);

  Release('F');
  r0sim::ClearAepLog();
  EXPECT_EQ(bus_->Dismount(second), kOk);
  r0sim::WaitIosIdle();
  std::vector<uint16_t> events;
  // The enumeration also asks the other addresses, so the log is narrowed to the removed disk
  // before the order of its events is compared.
  for (const r0sim::AepRecord& r : r0sim::AepLog())
    if (r.address == second) events.push_back(r.function);
  EXPECT_EQ(events, (std::vector<uint16_t>{ios::AEP_DEVICE_INQUIRY, ios::AEP_PEND_UNCONFIG_DCB,
                                           ios::AEP_UNCONFIG_DCB}));
  EXPECT_EQ(r0sim::DcbOf(second), 0u);
  // One volume file closed means the dismounted disk let go of its archive while the first disk,
  // mounted from the same one, kept its own handle.
  EXPECT_EQ(r0sim::OpenFiles(), files - 1);
  // The address is free for the next mount, and a second dismount of it finds no disk.
  EXPECT_EQ(bus_->AllocateAddress(), second);
  EXPECT_EQ(bus_->Dismount(second), kErrBadCommand);
  // The other disk is untouched.
  EXPECT_EQ(r0sim::Execute(drvtest::Read10(r0sim::DcbOf(first), 63, 1)).iors, ios::IORS_SUCCESS);
}

}  // namespace
