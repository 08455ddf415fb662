// Partition records, restore options and disk records to record ids and back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "backup/archive/archive_records.h"
#include "backup/archive/backup_errors.h"
#include "tests/support/thrown_error.h"

using namespace volcore;

namespace {

using Bytes = std::vector<uint8_t>;

// Checks how partition records, restore options and disk records turn into store records and come
// back. The tests fill a struct, write it into a StoreBuilder, pack that with the Pack helper and
// read the bytes through a StoreReader. Calling CheckAllUsed after a read shows that the writer
// made no record the reader doesn't ask for. Since zeros and unset values can leave no record at
// all, some tests look at the ids or the raw value instead of the struct that comes back.
Bytes Pack(const StoreBuilder& b) {
  Bytes out(b.PackedSize());
  b.Pack(out.data());
  return out;
}

// The ids of a packed store, in order.
std::vector<uint32_t> Ids(const Bytes& store) {
  std::vector<uint32_t> ids;
  for (size_t at = 0; at < store.size();) {
    ids.push_back(store[at] | (store[at + 1] << 8));
    size_t len = store[at + 2];
    size_t header = 3;
    // Long length form: 0x81 0x00 means 1 * 256 + 0 = 256, and the header grows to four bytes.
    if (len & 0x80) len = ((len & 0x7F) << 8) | store[at + 3], header = 4;
    at += header + len;
  }
  return ids;
}

PartitionInformation Fat32Record() {
  PartitionInformation r;
  InitPartitionInfo(r);
  r.kind = kFsFat32;
  r.sectorSize = 512;
  r.startSector = 63;
  r.sectorCount = 1000;
  r.bootSectorAddress = 63;
  r.checked = 1;
  return r;
}

TEST(PartitionRecordTable, Fat32CheckedRecordStoresKindAndRelativeBootSector) {
  PartitionInformation r = Fat32Record();
  StoreBuilder b;
  WritePartitionRecord(r, b);
  Bytes store = Pack(b);
  std::vector<uint32_t> ids = Ids(store);
  EXPECT_NE(std::find(ids.begin(), ids.end(), 15u), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), 8u), ids.end());
  auto at91 = std::find(ids.begin(), ids.end(), 91u);
  ASSERT_NE(at91, ids.end());
  // Boot sector address equal to the start: 91 is stored as an empty forced record.
  StoreReader s(store.data(), store.size());
  const uint8_t* v;
  size_t len;
  ASSERT_TRUE(s.Find(91, &v, &len));
  // A relative address of 0 trims to nothing, so only the forced record tells a boot sector at the
  // start from one that is not stored.
  EXPECT_EQ(len, 0u);
}

TEST(PartitionRecordTable, RulesForBootSectorCheckedFlagAndKinds) {
  struct Case {
    const char* what;
    uint8_t kind;
    uint8_t checked;
    uint32_t boot;
  } cases[] = {
      {"boot record outside the partition", kFsFat32, 1, 2000},
      {"unchecked", kFsNtfs, 0, 100},
      {"ext2 stored as id 11", kFsExt2, 1, 0},
      {"ext3 stored as id 12", kFsExt3, 1, 0},
      {"swap", kFsLinuxSwap, 1, 0},
      {"none", kFsNone, 1, 0},
      {"reiser", kFsReiser, 1, 0},
      {"fat16", kFsFat16, 1, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PartitionInformation r = Fat32Record();
    r.kind = c.kind;
    r.checked = c.checked;
    r.bootSectorAddress = c.boot;
    StoreBuilder b;
    WritePartitionRecord(r, b);
    Bytes store = Pack(b);
    StoreReader s(store.data(), store.size());
    PartitionInformation back;
    ReadPartitionRecord(back, s);
    s.CheckAllUsed();
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_EQ(back.checked, c.checked);
    // The partition covers sectors 63 to 1062, and the boot sector is kept relative to its start.
    // 70 and 100 lie inside and come back; 2000 lies outside and reads as 0.
    bool inside = c.boot >= r.startSector && c.boot < r.startSector + r.sectorCount;
    EXPECT_EQ(back.bootSectorAddress, inside ? c.boot : 0u);
  }
}

// Every stored field of every kind comes back as it was.
TEST(PartitionRecordTable, RandomRecordsRoundTrip) {
  // The seed is fixed, so a kind that fails will fail again with the same values.
  std::mt19937 gen(42);
  for (uint8_t kind = 0; kind <= 7; ++kind) {
    PartitionInformation r;
    InitPartitionInfo(r);
    r.kind = kind;
    r.sectorSize = 512;
    r.startSector = gen();
    r.sectorCount = gen();
    r.fsSectors = gen();
    r.sectorsPerBlock = gen();
    r.blockCount = gen();
    r.freeBlocks = gen();
    r.module48 = gen(), r.module56 = gen(), r.module60 = static_cast<uint8_t>(gen());
    r.module64 = gen(), r.module68 = gen(), r.module72 = gen(), r.module76 = gen(), r.module80 = gen();
    // Setting the lowest bit keeps the bytes nonzero, so the text fills its field to the end with
    // no zero to stop or trim it.
    for (auto& c : r.label) c = static_cast<uint8_t>(gen() | 1);
    for (auto& c : r.volumeId) c = static_cast<uint8_t>(gen() | 1);
    r.checked = 1;
    r.dataBytes = (uint64_t{gen()} << 32) | gen();
    r.badBlocks = gen(), r.module180 = gen(), r.fileCount = gen(), r.directoryCount = gen();
    r.module192 = gen();
    for (auto& m : r.module196) m = gen();
    r.module220 = gen();
    r.flags = 0xF;
    r.module260 = gen() & 0x7F;
    // How much of module224 is filled depends on the kind: the whole array for FAT, two entries
    // for NTFS, three for ext2 and ext3. The other kinds keep the initial values, as the
    // comparison below covers the whole record.
    if (kind == kFsFat16 || kind == kFsFat32) {
      for (auto& m : r.module224) m = gen();
      r.module256 = 1;
    } else if (kind == kFsNtfs) {
      r.module224[0] = gen();
      r.module224[1] = 1;
    } else if (kind == kFsExt2 || kind == kFsExt3) {
      r.module224[0] = gen();
      r.module224[1] = gen();
      r.module224[2] = 1;
    }
    // If the sum wraps around, it falls below the start and so outside the partition. Such an
    // address would read back as 0, so 0 is used from the outset.
    r.bootSectorAddress = r.startSector + 5 <= r.startSector ? 0 : r.startSector + 5;
    StoreBuilder b;
    WritePartitionRecord(r, b);
    Bytes store = Pack(b);
    StoreReader s(store.data(), store.size());
    PartitionInformation back;
    ReadPartitionRecord(back, s);
    s.CheckAllUsed();
    EXPECT_TRUE(back == r) << "kind " << int(kind);
  }
}

TEST(PartitionRecordTable, FatClusterTableIsBytePlanar) {
  PartitionInformation r = Fat32Record();
  for (int i = 0; i < 8; ++i) r.module224[i] = 10 + i;  // only low bytes
  StoreBuilder b;
  WritePartitionRecord(r, b);
  Bytes store = Pack(b);
  StoreReader s(store.data(), store.size());
  const uint8_t* v;
  size_t len;
  ASSERT_TRUE(s.Find(54, &v, &len));
  // The low bytes of the entries come first and the higher bytes after them. With entries below
  // 256 the higher ones are zero and get trimmed, so eight bytes remain.
  EXPECT_EQ(Bytes(v, v + len), (Bytes{10, 11, 12, 13, 14, 15, 16, 17}));
}

TEST(RecordTables, WritersRefuseValuesOutsideTheirRanges) {
  PartitionInformation r = Fat32Record();
  // Valid kinds run from 0 to 7, so 8 is the first one outside.
  r.kind = 8;
  StoreBuilder b;
  EXPECT_EQ(stvtest::thrown_entry([&] { WritePartitionRecord(r, b); }), &ErrUnknownFsType);
  RestoreOptions o{};
  o.slotKind = 3;
  EXPECT_EQ(stvtest::thrown_entry([&] { WriteRestoreOptions(o, b); }), &ErrUnknownHideMode);
  DiskRecord d{};
  d.addressKind = 9;
  EXPECT_EQ(stvtest::thrown_entry([&] { WriteDiskRecord(d, b); }), &ErrUnknownInterface);
}

TEST(RestoreOptionsTable, UnsetValuesStoreNothingAndRoundTrip) {
  RestoreOptions o{};
  // Zeroing is not enough to unset these fields: 0 is a value they can hold, so letters and
  // numbers have markers of their own.
  std::memset(o.letters, kNoLetter, sizeof o.letters);
  for (uint32_t& n : o.numbers) n = kNoNumber;
  StoreBuilder b;
  WriteRestoreOptions(o, b);
  EXPECT_EQ(b.PackedSize(), 0u);

  RestoreOptions full = o;
  full.sectorMode = 1, full.isPrimary = 1, full.isActive = 1, full.slotKind = 2, full.type = 0x0C;
  full.letters[0] = 'C';
  full.letters[7] = 0;  // a letter byte of 0 is stored (forced), unlike 0x7F
  full.numbers[1] = 0;
  full.numbers[2] = 5;
  for (const RestoreOptions& in : {o, full}) {
    StoreBuilder w;
    WriteRestoreOptions(in, w);
    Bytes store = Pack(w);
    RestoreOptions back;
    if (store.empty()) {
      store = {0xFF, 0xFF, 0};  // a store needs one record; 0xFFFF is no option id
    }
    StoreReader s(store.data(), store.size());
    ReadRestoreOptions(back, s);
    // CheckAllUsed is left out here because the filler record 0xFFFF is one that
    // ReadRestoreOptions doesn't ask for.
    EXPECT_EQ(std::memcmp(&back, &in, sizeof back), 0);
  }
}

TEST(DiskRecordTable, RoundTripsAndRefusesMissingGeometry) {
  DiskRecord d{};
  d.diskIndex = 2;
  d.lastSector = 0xFFFFFFFF;  // 2^32 sectors: the count is stored 64 bits wide
  d.sectorsPerTrack = 63;
  d.maxHead = 254;
  d.sectorSize = 512;
  d.biosDriveKnown = 1;
  d.biosDrive = 0x81;
  d.addressKind = 3;
  d.address1 = 1, d.address2 = 2, d.address3 = 3;
  std::strcpy(d.model, "QEMU HARDDISK");
  d.storedSectors = 73;
  // The comparison of the whole struct covers this field too, so it has to follow from the
  // geometry: 4294967295 / 255 heads / 63 sectors per track = 267349.
  d.lastCylinder = d.lastSector / 255 / 63;
  StoreBuilder b;
  // WriteDiskRecord doesn't add this marker, so the caller does. It has no value and must be
  // forced, and the reader has to look it up before CheckAllUsed or it would count as unknown.
  b.Add(kIdDiskItem, nullptr, 0, true);
  WriteDiskRecord(d, b);
  Bytes store = Pack(b);
  StoreReader s(store.data(), store.size());
  EXPECT_TRUE(s.Find(kIdDiskItem));
  DiskRecord back;
  ReadDiskRecord(back, s);
  s.CheckAllUsed();
  EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);

  DiskRecord noTrack = d;
  noTrack.sectorsPerTrack = 0;
  StoreBuilder w;
  // Writing goes through, since a zero track length needs no refusal there; it is the reader that
  // turns such a disk down.
  WriteDiskRecord(noTrack, w);
  Bytes bad = Pack(w);
  StoreReader r(bad.data(), bad.size());
  EXPECT_EQ(stvtest::thrown_entry([&] { ReadDiskRecord(back, r); }), &ErrImageVersion);
}

}  // namespace
