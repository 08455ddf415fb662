// Live-imaging fixture: volumes through the snapshot library, archives in memory.
#include "tests/live/live_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "backup/archive/reader.h"
#include "engine/device/device_memory.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/support/sector_restore.h"
#include "tests/support/restore_options.h"
#include "tests/support/volume.h"

using namespace volcore;

namespace livetest {
// Set from SetUp to TearDown only. A progress call that arrives while it is null is dropped by
// ProgressHook.
LiveTest* LiveTest::current = nullptr;

// The counters are stored before onProgress runs, so a callback that sets `cancel` leaves lastDone
// at the very call that asked for the cancel. The cancel test compares the two.
void LiveTest::ProgressHook(uint32_t done, uint32_t total) {
  if (!current) return;
  ++current->progressCalls;
  current->lastDone = done;
  current->lastTotal = total;
  if (current->onProgress) current->onProgress(done, total);
}

void LiveTest::SetUp() {
  fryzo::reset_settings();
  RegisterNoFSProcessor();
  RegisterFAT16Processor();
  RegisterFAT32Processor();
  RegisterNTFSProcessor();
  RegisterExt2fsProcessor();
  RegisterExt3fsProcessor();
  current = this;
}

// `current` goes first, so progress raised while the rest is torn down reaches no test. The
// builder is released while the library is still up.
void LiveTest::TearDown() {
  current = nullptr;
  builder.reset();
  sbDoneLib();
  fryzo::reset_settings();
}

void LiveTest::MakeVolume(std::optional<stvtest::FsKind> kind, uint64_t sectors,
                          const stvtest::Tree& files) {
  stvtest::PartitionSpec spec{.start = 2048, .size = sectors};
  if (kind) {
    spec.fs = stvtest::FsSpec{.kind = *kind, .label = "LIVE"};
    spec.fs->files = files;
  } else {
    spec.type = 0x06;
  }
  // The disk keeps 2048 sectors before the partition and 2048 after it: 8192 sectors make a disk
  // of 12288 sectors, 6291456 bytes.
  disk = stvtest::make_disk(dir.file("disk.img"), (2048 + sectors + 2048) * 512, {spec});
  volumeOnDisk = disk.volume(1);
  stvtest::set_disks({disk.path});
  SbInitInfo info{};
  info.size = sizeof info;
  // A failed ASSERT returns from MakeVolume only; the calling test body runs on with whatever
  // handles it has.
  ASSERT_EQ(sbInitLib(&info), SB_OK);
  ASSERT_EQ(sbOpenDrive(1, &drive), SB_OK);
  ASSERT_EQ(sbOpenVolume(1, &volume), SB_OK);
}

PartitionInformation LiveTest::EngineRecord(uint8_t kind) {
  PartitionInformation r;
  InitPartitionInfo(r);
  r.sectorSize = 512;
  r.startSector = static_cast<uint32_t>(disk.partition(1).start);
  r.sectorCount = static_cast<uint32_t>(disk.partition(1).size);
  // The image command passes a checked record; these file systems fill their partition.
  r.fsSectors = r.sectorCount;
  r.kind = kind;
  r.detect = 1;
  // The record points at the fixture's own byte, so a callback that sets `cancel` during the copy
  // is seen through the record already handed over.
  r.cancelFlag = &cancel;
  return r;
}

RestoreOptions LiveTest::Options(bool sectorMode) { return stvtest::primary_restore_options(0x06, sectorMode); }

const ErrorEntry* LiveTest::Image(uint8_t kind, bool sectorMode, uint32_t chunkBytes) {
  // The builder is kept between calls, so a second Image after a cancel or a failure meets the
  // same builder. A test may also install its own before calling; Finish drops it, and the next
  // Image makes a new one.
  if (!builder) builder.reset(CreateBackupImageBuilder(new archtest::BorrowedFile(archive)));
  CompressionSettings c;
  c.level = 1;
  c.chunkSize = chunkBytes;
  builder->SetCompression(c);
  return builder->AddPartitionSnapshot(volume, EngineRecord(kind), Options(sectorMode), &ProgressHook);
}

const ErrorEntry* LiveTest::Finish() {
  const ErrorEntry* e = builder->FinishArchive();
  builder.reset();
  return e;
}

void LiveTest::WriteVolume(uint64_t sector, uint32_t count, uint8_t fill) {
  std::vector<uint8_t> bytes(size_t{count} * 512, fill);
  // `sector` counts from the partition's start, while the library takes a disk sector in two
  // 32-bit halves: sector 61 becomes 2109 in the low half and 0 in the high one.
  uint64_t at = disk.partition(1).start + sector;
  ASSERT_EQ(sbWriteDrive(drive, static_cast<uint32_t>(at), static_cast<uint32_t>(at >> 32), count, bytes.data()),
            SB_OK);
}

std::string LiveTest::VolumeBytes() {
  return stvtest::read_bytes(disk.path, volumeOnDisk.offset, volumeOnDisk.size);
}

// Answers an empty string when the archive or the stream does not open. A failed record read or
// transfer is only recorded as a test failure, and the buffer, zero where nothing was read, still
// comes back.
std::string LiveTest::StoredSectors() {
  archive.status = 0;
  std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(new archtest::BorrowedFile(archive)));
  if (!reader) {
    ADD_FAILURE() << "the archive does not open";
    return {};
  }
  PartitionInformation stored;
  RestoreOptions options;
  EXPECT_EQ(reader->GetItemInfo(0, stored, options), nullptr);
  std::unique_ptr<SafeInputStream> stream(reader->OpenPartitionStream(0));
  if (!stream) {
    ADD_FAILURE() << "the item's stream does not open";
    return {};
  }
  std::string sectors(size_t{stored.fsSectors} * 512, '\0');
  uint32_t done = 0;
  EXPECT_TRUE(stream->Transfer(kTransferRead, 0, sectors.data(), stored.fsSectors, done));
  return sectors;
}

stvtest::Volume LiveTest::Restore(PartitionInformation* storedOut) {
  archive.status = 0;
  std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(new archtest::BorrowedFile(archive)));
  // Throws where a test body would use ASSERT, because gtest's fatal assertions work only in
  // functions that return void.
  if (!reader) throw std::runtime_error("the archive does not open");
  PartitionInformation stored;
  RestoreOptions options;
  if (reader->GetItemInfo(0, stored, options)) throw std::runtime_error("no item record");
  if (storedOut) *storedOut = stored;
  // The first reader is closed here because StoredSectors opens its own on the same archive.
  reader.reset();
  std::string sectors = StoredSectors();

  const stvtest::Partition& part = disk.partition(1);
  std::string path = dir.file("restored.img");
  // The new image gets the partition entry but no file system, so the files a test finds there can
  // only come from the archive.
  stvtest::make_disk(path, disk.bytes, {{.start = part.start, .size = part.size, .type = part.type}});
  const std::string whole = stvtest::read_whole(path);
  std::vector<uint8_t> image(whole.begin(), whole.end());
  std::memcpy(image.data() + part.start * 512, sectors.data(), sectors.size());
  MemoryDevice target(std::move(image));
  // As a restore does: a stream of every sector needs no file-system fix-up.
  stvtest::finish_restore_at(target, stored, stored.startSector, options.sectorMode ? kFsNone : stored.kind, true);
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // caller opens the path.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(target.bytes().data()), static_cast<std::streamsize>(target.bytes().size()));
  return stvtest::Volume{path, part.start * 512, part.size * 512};
}

}  // namespace livetest
