// Restore from split, password-protected archives onto disk images, checked by the real tools.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/reader.h"
#include "backup/archive/record_store.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "engine/session/archive_computer.h"
#include "engine/device/device_memory.h"
#include "engine/session/pending.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "host/win32_dir.h"
#include "tests/ntfs/ntfs_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/restore_options.h"
#include "tests/support/volume.h"

using namespace volcore;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr const char* kPassword = "s3cret";
constexpr uint64_t kDiskBytes = 24 << 20;

using stvtest::u16;

Bytes Load(const std::string& path) {
  const std::string whole = stvtest::read_whole(path);
  return Bytes(whole.begin(), whole.end());
}

void Save(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

RestoreOptions Options(bool sectorMode, uint8_t type) {
  return stvtest::primary_restore_options(type, sectorMode);
}

PartitionInformation Partition(simpledisk* device, uint64_t start, uint64_t count, uint8_t kind) {
  PartitionInformation r;
  InitPartitionInfo(r);
  r.device = device;
  r.sectorSize = 512;
  r.startSector = static_cast<uint32_t>(start);
  r.sectorCount = static_cast<uint32_t>(count);
  r.fsSectors = r.sectorCount;
  r.kind = kind;
  r.detect = kind != kFsNone;
  return r;
}

const std::string kFatA(5000, 'a');
const std::string kFatB(90000, 'b');
const std::string kExtC(40000, 'c');

// Incompressible, so that the archives split into several volumes.
std::string Noise(size_t n) {
  std::mt19937 gen(5);
  std::string s(n, 0);
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}
const std::string kFatNoise = Noise(400 << 10);

// One source disk (FAT16 and ext3) imaged once: the whole disk into "disk" (a
// disk item with the sectors before the first partition, then both
// partitions), and the FAT partition alone into "part". Both split at 256 KiB.
class Restore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new stvtest::TempDir;
    source_ = new stvtest::DiskImage(stvtest::make_disk(dir_->file("source.img"), kDiskBytes, {
        {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "DATA",
                                              .files = {stvtest::File("DOCS/A.TXT", kFatA),
                                                        stvtest::File("B.BIN", kFatB),
                                                        stvtest::File("NOISE.BIN", kFatNoise)}}},
        {.fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext3,
                               .files = {stvtest::File("c.txt", kExtC)}}},
    }));
    RegisterNoFSProcessor();
    RegisterFAT16Processor();
    MemoryDevice device(Load(source_->path));
    const stvtest::Partition& fat = source_->partition(1);
    const stvtest::Partition& ext = source_->partition(2);
    PartitionInformation fatRecord = Partition(&device, fat.start, fat.size, kFsFat16);
    ASSERT_EQ(CheckVolumeStrict(fatRecord), nullptr);
    PartitionInformation extRecord = Partition(&device, ext.start, ext.size, kFsNone);
    ASSERT_EQ(CheckVolumeStrict(extRecord), nullptr);

    for (const char* name : {"disk", "part"}) {
      auto* writer = backupmedia::CreateFileArchiveWriter(
          get_current_dir(), u16(dir_->file(name)).c_str(), u".vkz", nullptr, 256 << 10);
      ASSERT_NE(writer, nullptr);
      std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
      ASSERT_NE(builder, nullptr);
      builder->SetPassword(kPassword, static_cast<uint32_t>(strlen(kPassword)));
      if (std::string(name) == "disk") {
        DiskRecord disk{};
        disk.diskIndex = 1;
        disk.lastSector = device.lastSector;
        disk.sectorsPerTrack = 63;
        disk.maxHead = 15;
        disk.sectorSize = 512;
        SectorRange before{0, static_cast<uint32_t>(fat.start)};
        ASSERT_EQ(builder->AddDisk(disk, &device, &before, 1, nullptr, nullptr), nullptr);
      }
      ASSERT_EQ(builder->AddPartition(fatRecord, Options(false, fat.type), nullptr), nullptr);
      if (std::string(name) == "disk") {
        ASSERT_EQ(builder->AddPartition(extRecord, Options(true, ext.type), nullptr), nullptr);
      }
      ASSERT_EQ(builder->FinishArchive(), nullptr);
      ASSERT_TRUE(std::filesystem::exists(dir_->file(std::string(name) + "1.vkz"))) << "not split";
    }
    ready_ = true;
  }
  // A failed suite set-up would otherwise only skip the tests.
  void SetUp() override { ASSERT_TRUE(ready_) << "archives were not made"; }
  static void TearDownTestSuite() {
    delete source_;
    delete dir_;
  }

  // The archive `name`, unlocked.
  static std::unique_ptr<BackupImageReaderImp> Open(const std::string& name,
                                                    const ErrorEntry** why = nullptr) {
    auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), u16(dir_->file(name)).c_str(),
                                                   u".vkz", nullptr);
    if (!volumes) return nullptr;
    std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes, why));
    if (reader) {
      EXPECT_TRUE(reader->CheckPassword(kPassword, static_cast<uint32_t>(strlen(kPassword))));
    }
    return reader;
  }

  static void ExpectFatFiles(const stvtest::Volume& v) {
    stvtest::expect_files(v, stvtest::FsKind::Fat16,
                          {stvtest::File("DOCS/A.TXT", kFatA), stvtest::File("B.BIN", kFatB),
                           stvtest::File("NOISE.BIN", kFatNoise)});
  }

  static stvtest::TempDir* dir_;
  static stvtest::DiskImage* source_;
  static bool ready_;
};
bool Restore::ready_ = false;

stvtest::TempDir* Restore::dir_ = nullptr;
stvtest::DiskImage* Restore::source_ = nullptr;

// The disk item brings back the table; each partition item its file system.
TEST_F(Restore, WholeDiskOntoAnEmptyDiskOfTheSameSize) {
  auto reader = Open("disk");
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->GetItemCount(), 3u);
  ASSERT_TRUE(reader->IsDiskItem(0));
  MemoryDevice target(static_cast<uint32_t>(kDiskBytes / 512));
  ASSERT_EQ(reader->RestoreDisk(0, &target, nullptr, nullptr), nullptr);
  for (uint32_t item : {1u, 2u}) {
    const stvtest::Partition& p = source_->partition(static_cast<int>(item));
    PartitionInformation d = Partition(&target, p.start, p.size, kFsNone);
    FormatParameters params;
    InitFormatParams(params);
    ASSERT_EQ(reader->RestorePartition(item, d, params), nullptr) << item;
    EXPECT_EQ(d.startSector, p.start);
  }
  std::string out = dir_->file("whole.img");
  Save(out, target.bytes());
  EXPECT_EQ(stvtest::sfdisk_dump(out), stvtest::sfdisk_dump(source_->path));
  ExpectFatFiles(stvtest::read_table(out).volume(1));
  stvtest::Volume ext = stvtest::read_table(out).volume(2);
  stvtest::expect_files(ext, stvtest::FsKind::Ext3, {stvtest::File("c.txt", kExtC)});
}

// The single-partition archive into partitions of another disk: the same size
// sector for sector, a larger one file-system-wise with a new layout.
TEST_F(Restore, PartitionIntoSameAndLargerPartitions) {
  stvtest::DiskImage second = stvtest::make_disk(dir_->file("second.img"), 32 << 20, {
      {.start = 4096, .size = 16384, .type = 0x06}, {.size = 32768, .type = 0x06}});
  MemoryDevice target(Load(second.path));
  auto reader = Open("part");
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->GetItemCount(), 1u);
  const stvtest::Partition& same = second.partition(1);
  const stvtest::Partition& larger = second.partition(2);

  PartitionInformation d1 = Partition(&target, same.start, same.size, kFsNone);
  FormatParameters params;
  InitFormatParams(params);
  ASSERT_EQ(reader->RestorePartition(0, d1, params), nullptr);
  EXPECT_EQ(d1.kind, kFsFat16);
  EXPECT_EQ(d1.startSector, same.start);

  PartitionInformation d2 = Partition(&target, larger.start, larger.size, kFsNone);
  params.kind = kFsFat16;
  ASSERT_EQ(reader->RestorePartition(0, d2, params), nullptr);
  EXPECT_GT(d2.fsSectors, d1.fsSectors);

  Save(second.path, target.bytes());
  ExpectFatFiles(second.volume(1));
  ExpectFatFiles(second.volume(2));
}

// A sector restore cannot shrink: one sector short is refused before any write.
TEST_F(Restore, SectorRestoreNeedsRoomForTheFileSystem) {
  auto reader = Open("part");
  ASSERT_NE(reader, nullptr);
  PartitionInformation stored;
  RestoreOptions options;
  ASSERT_EQ(reader->GetItemInfo(0, stored, options), nullptr);
  MemoryDevice target(stored.fsSectors + 100);
  PartitionInformation d = Partition(&target, 100, stored.fsSectors - 1, kFsNone);
  FormatParameters params;
  InitFormatParams(params);
  EXPECT_EQ(reader->RestorePartition(0, d, params), &ErrResizeImpossible);
  EXPECT_EQ(target.bytes(), Bytes(target.bytes().size(), 0));
  EXPECT_EQ(d.sectorCount, stored.fsSectors - 1);
}

// Damage anywhere in the disk item's chunk: the restore answers the damage and
// the destination keeps its own table.
TEST_F(Restore, DamagedDiskItemLeavesTheTableAlone) {
  // Copy every volume of "disk" under the name "damaged".
  for (const auto& entry : std::filesystem::directory_iterator(dir_->path())) {
    std::string name = entry.path().filename().string();
    if (name.rfind("disk", 0) == 0 && name.size() > 4 && name.find(".vkz") != std::string::npos)
      Save(dir_->file("damaged" + name.substr(4)), Load(entry.path().string()));
  }
  // Flip one byte in the middle of the disk item's last chunk (the first one
  // holds the table, written before the damage would be met): the item is the
  // archive's first, so its chunks lie in the first volume, after the header.
  uint64_t position, size;
  {
    auto reader = Open("disk");
    ASSERT_NE(reader, nullptr);
    std::unique_ptr<DiskInputStream> stream(reader->OpenDiskStream(0));
    ASSERT_NE(stream, nullptr);
    ASSERT_GT(stream->chunks().size(), 1u);
    position = stream->chunks().back().position;
    size = stream->chunks().back().size;
  }
  std::string first = dir_->file("damaged1.vkz");
  Bytes bytes = Load(first);
  ASSERT_GT(bytes.size(), 12 + position + size);
  bytes[12 + position + size / 2] ^= 0xFF;
  Save(first, bytes);

  stvtest::DiskImage other = stvtest::make_disk(dir_->file("other.img"), kDiskBytes, {
      {.start = 2048, .size = 4096, .type = 0x83}});
  std::string before = stvtest::sfdisk_dump(other.path);
  MemoryDevice target(Load(other.path));
  auto reader = Open("damaged");
  ASSERT_NE(reader, nullptr);
  const ErrorEntry* e = reader->RestoreDisk(0, &target, nullptr, nullptr);
  EXPECT_EQ(e, &ErrImageCorrupted) << (ErrorText(e));
  Save(other.path, target.bytes());
  EXPECT_EQ(stvtest::sfdisk_dump(other.path), before);
}

// The file offset of the value of record `id` in the first item's store of a
// one-volume archive (layout as in DamagedItemBlocksAreImageCorrupted), and
// its width.
std::pair<size_t, size_t> ItemRecord(const Bytes& f, uint16_t id) {
  size_t end = 12 + le::get64(f.data() + f.size() - 12);
  size_t storeStart = end - 8 - le::get32(f.data() + end - 8);
  StoreReader store(f.data() + storeStart, end - 8 - storeStart);
  uint8_t v[8] = {};
  store.Get(kIdTrailerPosition, v, 8);
  size_t block = 12 + le::get64(v);
  size_t at = block + 2, last = block + le::get16(f.data() + block);
  while (at + 3 <= last) {
    uint16_t found = le::get16(f.data() + at);
    size_t length = f[at + 2];
    at += 3;
    if (length & 0x80) length = ((length & 0x7F) << 8) | f[at++];
    if (found == id) return {at, length};
    at += length;
  }
  ADD_FAILURE() << "no record " << id;
  return {0, 0};
}

// A partition item whose stored record does not fit its own data is refused
// before anything is written: the destination keeps every byte.
TEST_F(Restore, DamagedPartitionRecordLeavesTheDestinationAlone) {
  MemoryDevice device(Load(source_->path));
  const stvtest::Partition& fat = source_->partition(1);
  PartitionInformation record = Partition(&device, fat.start, fat.size, kFsFat16);
  ASSERT_EQ(CheckVolumeStrict(record), nullptr);
  ASSERT_EQ(record.fsSectors, record.sectorCount) << "the case below needs a full-size volume";
  stvtest::TempDir dir;
  auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), u16(dir.file("r")).c_str(),
                                                      u".vkz", nullptr, 0);
  ASSERT_NE(writer, nullptr);
  {
    std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
    ASSERT_EQ(builder->AddPartition(record, Options(false, fat.type), nullptr), nullptr);
    ASSERT_EQ(builder->FinishArchive(), nullptr);
  }
  const std::string path = dir.file("r.vkz");
  const Bytes original = Load(path);
  stvtest::DiskImage disk = stvtest::make_disk(dir.file("target.img"), kDiskBytes, {
      {.start = 2048, .size = fat.size, .type = 0x06}});
  const Bytes before = Load(disk.path);

  // Record fields by their store ids: 19 the file system's sectors, 20 its
  // clusters, 21 the free ones, 22 the reserved sectors, 29 the root
  // directory's sectors.
  struct Change {
    uint16_t id;
    int64_t by;  // added to the stored value; 0 stores 0
  };
  const uint32_t cluster = record.sectorsPerBlock;
  struct Case {
    const char* what;
    std::vector<Change> changes;
  } cases[] = {
      // Still consistent in itself: only the boot sector in the data disagrees.
      {"one cluster fewer than the boot sector says", {{19, -int64_t{cluster}}, {20, -1}, {21, -1}}},
      {"no reserved sectors", {{22, 0}}},
      {"a root directory one sector longer than the layout leaves", {{29, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = original;
    for (const Change& change : c.changes) {
      // Numbers are stored in as few bytes as they need.
      auto [at, width] = ItemRecord(damaged, change.id);
      ASSERT_TRUE(width >= 1 && width <= 4);
      uint64_t value = 0;
      for (size_t i = 0; i < width; ++i) value |= uint64_t{damaged[at + i]} << (8 * i);
      value = change.by ? value + change.by : 0;
      ASSERT_LT(value, uint64_t{1} << (8 * width));
      for (size_t i = 0; i < width; ++i) damaged[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    Save(path, damaged);
    auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), u16(dir.file("r")).c_str(),
                                                   u".vkz", nullptr);
    ASSERT_NE(volumes, nullptr);
    std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes));
    ASSERT_NE(reader, nullptr);
    MemoryDevice target(before);
    PartitionInformation d = Partition(&target, 2048, fat.size, kFsNone);
    FormatParameters params;
    InitFormatParams(params);
    const ErrorEntry* e = reader->RestorePartition(0, d, params);
    EXPECT_EQ(e, &ErrImageCorrupted) << ErrorText(e);
    EXPECT_TRUE(target.bytes() == before) << "the destination was written";
    EXPECT_EQ(d.kind, kFsNone);
  }
}

// A set cancel byte stops both kinds of restore after the unit in progress.
TEST_F(Restore, CancelByteEndsTheRestore) {
  auto reader = Open("disk");
  ASSERT_NE(reader, nullptr);
  MemoryDevice target(static_cast<uint32_t>(kDiskBytes / 512));
  CancelByte cancel{1};
  EXPECT_EQ(reader->RestoreDisk(0, &target, &cancel, nullptr), &ErrCanceled);
  const stvtest::Partition& p = source_->partition(1);
  PartitionInformation d = Partition(&target, p.start, p.size, kFsNone);
  d.cancelFlag = &cancel;
  FormatParameters params;
  InitFormatParams(params);
  EXPECT_EQ(reader->RestorePartition(1, d, params), &ErrCanceled);
  EXPECT_EQ(d.kind, kFsNone);  // the record changes only on success
}

// Items of the wrong kind, and indices past the end.
TEST_F(Restore, WrongItemKindIsInvalidFormat) {
  auto reader = Open("disk");
  ASSERT_NE(reader, nullptr);
  MemoryDevice target(static_cast<uint32_t>(kDiskBytes / 512));
  PartitionInformation d = Partition(&target, 2048, 16384, kFsNone);
  FormatParameters params;
  InitFormatParams(params);
  EXPECT_EQ(reader->RestoreDisk(1, &target, nullptr, nullptr), &ErrInvalidFormat);
  EXPECT_EQ(reader->RestoreDisk(3, &target, nullptr, nullptr), &ErrInvalidFormat);
  EXPECT_EQ(reader->RestorePartition(0, d, params), &ErrInvalidFormat);
  EXPECT_EQ(reader->RestorePartition(3, d, params), &ErrInvalidFormat);
}

// A partition imaged without a check (every sector) is checked from the
// archive once; the outcome is remembered, a cancelled check is not.
TEST_F(Restore, AnalysisOfAnUncheckedItem) {
  MemoryDevice device(Load(source_->path));
  const stvtest::Partition& fat = source_->partition(1);
  PartitionInformation raw = Partition(&device, fat.start, fat.size, kFsFat16);
  raw.detect = 0;
  stvtest::TempDir dir;
  auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), u16(dir.file("raw")).c_str(),
                                                      u".vkz", nullptr, 0);
  ASSERT_NE(writer, nullptr);
  {
    std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
    ASSERT_EQ(builder->AddPartition(raw, Options(true, fat.type), nullptr), nullptr);
    ASSERT_EQ(builder->FinishArchive(), nullptr);
  }
  auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), u16(dir.file("raw")).c_str(),
                                                 u".vkz", nullptr);
  ASSERT_NE(volumes, nullptr);
  std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes));
  ASSERT_NE(reader, nullptr);

  PartitionInformation record;
  InitPartitionInfo(record);
  CancelByte cancel{1};
  record.cancelFlag = &cancel;
  EXPECT_EQ(reader->AnalysePartition(0, record), &ErrCanceled);
  RestoreOptions options;
  PartitionInformation shown;
  ASSERT_EQ(reader->GetItemInfo(0, shown, options), nullptr);
  EXPECT_FALSE(shown.checked);

  cancel = 0;
  ASSERT_EQ(reader->AnalysePartition(0, record), nullptr);
  EXPECT_TRUE(record.checked);
  EXPECT_EQ(record.kind, kFsFat16);
  EXPECT_EQ(record.startSector, fat.start);
  EXPECT_EQ(record.cancelFlag, &cancel);
  ASSERT_EQ(reader->GetItemInfo(0, shown, options), nullptr);
  EXPECT_TRUE(shown.checked);
  EXPECT_EQ(shown.cancelFlag, nullptr);
  EXPECT_EQ(reader->AnalysePartition(0, record), nullptr);

  // The engine's recheck of the partition as an archive computer shows it
  // goes through the same analysis, not through the (unreadable) disk.
  auto* again = backupmedia::OpenArchiveReader(get_current_dir(), u16(dir.file("raw")).c_str(),
                                               u".vkz", nullptr);
  ASSERT_NE(again, nullptr);
  std::unique_ptr<da_computer> computer(openArchiveComputer(CreateBackupImageReader(again), nullptr));
  holder* h = computer->disks.first->holders.first;
  ASSERT_NE(stateOf(h), nullptr);
  EXPECT_FALSE(stateOf(h)->shown.checked);
  recheckState(stateOf(h), h, false, true);
  EXPECT_TRUE(stateOf(h)->shown.checked);
  EXPECT_EQ(stateOf(h)->shown.kind, kFsFat16);
  EXPECT_EQ(stateOf(h)->shown.error, nullptr);
}

// The archive-backed computer shows the stored disk with the partitions and
// table the archive recorded.
TEST_F(Restore, ArchiveComputerShowsTheRecordedLayout) {
  std::unique_ptr<da_computer> computer(openArchiveComputer(Open("disk").release(), nullptr));
  ASSERT_TRUE(isArchiveComputer(computer.get()));
  ASSERT_NE(archiveReaderOf(computer.get()), nullptr);
  EXPECT_FALSE(computer->hasPartitionTables());
  ASSERT_EQ(countDisks(computer->disks), 1u);
  stddisk* d = computer->disks.first;
  ASSERT_TRUE(isArchiveDisk(d));
  EXPECT_TRUE(hasDiskItem(d));
  EXPECT_EQ(archiveItemOf(d), 0u);
  EXPECT_EQ(d->diskIndex(), 1u);
  EXPECT_TRUE(d->isPresent());
  EXPECT_EQ(d->SectorCount(), kDiskBytes / 512);
  // Archive disks are read through the reader only; a layout commit is accepted.
  uint8_t sector[512];
  auto* ad = static_cast<archive_disk*>(d);
  EXPECT_FALSE(ad->RawTransfer(kTransferRead, 0, sector, 1));
  EXPECT_TRUE(ad->RawTransfer(kTransferCommit, 0, nullptr, 0));

  int n = 1;
  for (holder* h = d->holders.first; h; h = h->next, ++n) {
    const stvtest::Partition& p = source_->partition(n);
    auto* a = dynamic_cast<archive_holder*>(h);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(itemIndexOf(a), static_cast<uint32_t>(n));
    EXPECT_EQ(archiveReaderOfHolder(h), archiveReaderOf(computer.get()));
    EXPECT_EQ(a->itemError, nullptr);
    EXPECT_EQ(h->startSector, p.start);
    EXPECT_EQ(h->sectorCount, p.size);
    EXPECT_EQ(h->type(), p.type);
    ASSERT_NE(stateOf(h), nullptr);
    EXPECT_TRUE(stateOf(h)->fromArchive);
  }
  EXPECT_EQ(n, 3);

  arc_pln_disk* view = tableViewOf(d);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(tableViewOf(d), view);  // built once
  ASSERT_NE(view->rootTable(), nullptr);
  SlotEntry* slots = view->rootTable()->entries();
  ASSERT_NE(slots, nullptr);
  EXPECT_EQ(slots[0].type(), source_->partition(1).type);
  EXPECT_EQ(slots[1].type(), source_->partition(2).type);
}

// Partition items without a disk item share one disk that has no item.
TEST_F(Restore, ArchiveComputerOfPartitionItemsOnly) {
  std::unique_ptr<da_computer> computer(openArchiveComputer(Open("part").release(), nullptr));
  ASSERT_EQ(countDisks(computer->disks), 1u);
  stddisk* d = computer->disks.first;
  EXPECT_FALSE(hasDiskItem(d));
  EXPECT_EQ(d->diskIndex(), 0u);
  EXPECT_EQ(tableViewOf(d), nullptr);
  ASSERT_NE(d->holders.first, nullptr);
  EXPECT_EQ(d->holders.first, d->holders.last);
  EXPECT_EQ(d->holders.first->startSector, source_->partition(1).start);
}

// The right password over damaged item blocks is not a success with no items.
TEST(RestorePassword, DamagedItemBlocksAreImageCorrupted) {
  stvtest::TempDir dir;
  RegisterNoFSProcessor();
  MemoryDevice device(64);
  auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), u16(dir.file("p")).c_str(),
                                                      u".vkz", nullptr, 0);
  ASSERT_NE(writer, nullptr);
  std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
  ASSERT_NE(builder, nullptr);
  builder->SetPassword(kPassword, static_cast<uint32_t>(strlen(kPassword)));
  PartitionInformation record = Partition(&device, 0, 64, kFsNone);
  record.checked = 1;
  ASSERT_EQ(builder->AddPartition(record, Options(true, 0x83), nullptr), nullptr);
  ASSERT_EQ(builder->FinishArchive(), nullptr);
  builder.reset();

  // One volume: a 12-byte header, the logical stream, then the end block whose
  // u64 at 12 bytes from the end is the stream's size. The archive store ends
  // the stream; its record 0 is where the item blocks start.
  const std::string path = dir.file("p.vkz");
  Bytes f = Load(path);
  ASSERT_GT(f.size(), 40u);
  size_t end = 12 + le::get64(f.data() + f.size() - 12);
  ASSERT_LE(end, f.size());
  size_t storeStart = end - 8 - le::get32(f.data() + end - 8);
  StoreReader store(f.data() + storeStart, end - 8 - storeStart);
  uint8_t v[8] = {};
  store.Get(kIdTrailerPosition, v, 8);
  size_t blocks = 12 + le::get64(v);
  ASSERT_LT(blocks + 1, f.size());
  f[blocks] = 0xFF;
  f[blocks + 1] = 0xFF;
  Save(path, f);

  auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), u16(dir.file("p")).c_str(),
                                                 u".vkz", nullptr);
  ASSERT_NE(volumes, nullptr);
  std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes));
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(reader->CheckPassword("wrong", 5));
  EXPECT_EQ(reader->passwordError(), nullptr);
  EXPECT_FALSE(reader->CheckPassword(kPassword, static_cast<uint32_t>(strlen(kPassword))));
  EXPECT_EQ(reader->passwordError(), &ErrImageCorrupted);
  EXPECT_TRUE(reader->locked());
  EXPECT_EQ(reader->GetItemCount(), 0u);
}

// NTFS items restored one sector for one into a larger partition: the
// backup boot sector goes where the restored boot sector's total sector count
// points (what ntfs-3g reads) and to the partition's last sector. With 64 KiB
// clusters the count ends well behind the last cluster.
class NtfsIntoLargerPartition : public ::testing::TestWithParam<uint32_t> {};

TEST_P(NtfsIntoLargerPartition, BackupBootSectorWhereTheCountSays) {
  constexpr uint64_t kSourceSectors = 24 * 2048;
  constexpr uint64_t kLargerSectors = kSourceSectors + 4096;
  stvtest::TempDir dir;
  RegisterNoFSProcessor();
  RegisterNTFSProcessor();
  const stvtest::DiskImage source = ntfstest::MakeNtfsDisk(
      dir.file("ntfs.img"), 32 << 20, 2048, kSourceSectors, GetParam(),
      {stvtest::File("a.txt", kExtC), stvtest::File("b.bin", kFatNoise)});
  const std::string before = ntfstest::TreeListing(source.volume(1));
  MemoryDevice device(Load(source.path));
  PartitionInformation record = ntfstest::Record(device, source.partition(1));
  ASSERT_EQ(CheckVolumeStrict(record), nullptr) << ErrorText(record.error);
  const uint64_t total = le::get64(device.sector(static_cast<uint32_t>(source.partition(1).start)) + 0x28);
  if (GetParam() == 65536) {
    ASSERT_NE(total, uint64_t{record.sectorsPerBlock} * record.blockCount);
  }

  auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), u16(dir.file("ntfs")).c_str(), u".vkz",
                                                      nullptr, 0);
  ASSERT_NE(writer, nullptr);
  std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
  ASSERT_NE(builder, nullptr);
  ASSERT_EQ(builder->AddPartition(record, Options(false, 0x07), nullptr), nullptr);
  ASSERT_EQ(builder->FinishArchive(), nullptr);
  builder.reset();

  const stvtest::DiskImage larger =
      stvtest::make_disk(dir.file("larger.img"), 40 << 20, {{.start = 4096, .size = kLargerSectors, .type = 0x07}});
  MemoryDevice target(Load(larger.path));
  auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), u16(dir.file("ntfs")).c_str(), u".vkz", nullptr);
  ASSERT_NE(volumes, nullptr);
  std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes));
  ASSERT_NE(reader, nullptr);
  PartitionInformation d = Partition(&target, 4096, kLargerSectors, kFsNone);
  FormatParameters params;
  InitFormatParams(params);
  const ErrorEntry* e = reader->RestorePartition(0, d, params);
  ASSERT_EQ(e, nullptr) << e->text;
  Save(larger.path, target.bytes());

  const uint8_t* boot = target.sector(4096);
  EXPECT_EQ(le::get64(boot + 0x28), total);
  EXPECT_EQ(std::memcmp(boot, target.sector(static_cast<uint32_t>(4096 + total)), 512), 0)
      << "no backup at the boot sector's total sector count";
  EXPECT_EQ(std::memcmp(boot, target.sector(static_cast<uint32_t>(4096 + kLargerSectors - 1)), 512), 0)
      << "no backup at the partition's last sector";
  // ntfsfix looks at the device's last sector first: once over the whole
  // partition, once over the sectors the boot sector counts.
  for (uint64_t sectors : {kLargerSectors, total + 1}) {
    const stvtest::CheckResult check =
        stvtest::check_fs(stvtest::Volume{larger.path, 4096 * 512, sectors * 512}, stvtest::FsKind::Ntfs);
    EXPECT_TRUE(check.clean) << sectors << " sectors: " << check.output;
  }
  EXPECT_EQ(ntfstest::TreeListing(larger.volume(1)), before);
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsIntoLargerPartition, ::testing::Values(512u, 65536u),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
