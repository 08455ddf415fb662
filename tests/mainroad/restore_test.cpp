// Whole-disk copy (command 28) through the command interface: from split,
// password-protected archives made by command 77 onto disk images, and between
// two disk images; damaged archives, cancels from a second thread, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/reader.h"
#include "backup/archive/archive_records.h"
#include "backup/archive/record_store.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "engine/session/command_extensions.h"
#include "engine/base/error.h"
#include "engine/base/hooks.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "host/win32_dir.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/session/archive_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/drive_flushes.h"
#include "tests/support/windows_flavour.h"

using namespace volcore;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kDiskBytes = 24 << 20;
constexpr uint64_t kSplit = 1 << 20;
constexpr uint8_t kNoLetterAnswer = 0x7F;

// Incompressible, so that the archive needs more than one volume and most of
// its first volume is the FAT partition's stored data.
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return s;
}

const stvtest::Tree kFatFiles = {
    stvtest::File("Projects/Stavemark Notes/Long file name for the restore.txt", std::string(7000, 'n')),
    stvtest::File("Projects/Deeper/Still deeper/third level.dat", Noise(30000, 7)),
    stvtest::File("BIG.BIN", Noise(1500000, 12345)),
    stvtest::File("README.TXT", "short"),
};
const stvtest::Tree kExtFiles = {
    stvtest::File("docs/readme.txt", std::string(40000, 'c')),
    stvtest::File("docs/nested/data.bin", Noise(50000, 99)),
};

// The overall-progress hook sends command 84 from a second thread on its
// n-th call, as the user interface does while the worker runs.
int gCancelAfter = -1;
void CancelFromAnotherThread(uint32_t, uint32_t) {
  if (gCancelAfter >= 0 && gCancelAfter-- == 0) std::thread([] { engineCommand(84, 1); }).join();
}

BackupImageBuilderImp* Builder(const std::string& prefix) {
  BackupImageBuilderImp* b = sessiontest::newArchiveBuilder(prefix, kSplit);
  EXPECT_NE(b, nullptr);
  return b;
}

std::vector<fs::path> VolumesOf(const std::string& dir, const std::string& name) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(name, 0) == 0) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Command 41 with the archive, then the number of its first disk (0: none).
// Command 28 from `source` onto the local disk at `index`, then apply.
void CopyAndApply(uint32_t source, uint32_t index = 1) {
  engineCommand(40, 0);
  engineCommand(6, 0);
  engineCommand(31, index);
  engineCommand(28, source);
  ASSERT_EQ(engineQuery(88), 0u) << "model mode";
  sessiontest::resetReports();
  engineRunQueued();
}

uint8_t LetterOf(int partition) {
  if (sessiontest::selectPartition(partition) != 0) return 0;
  return static_cast<uint8_t>(engineQuery(39));
}

// One source disk (FAT16 with nested folders and long names, ext3), imaged
// once for the suite: whole ("disk") and its FAT partition alone ("part").
class DiskRestore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // NT's current letters: 9x records none, so the stored letter would be
    // the predicted C: rather than the volume's own.
    flavour_.emplace("nt");
    dir_ = new stvtest::TempDir;
    source_ = new stvtest::DiskImage(stvtest::make_disk(dir_->file("src.img"), kDiskBytes, {
        {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "DATA", .files = kFatFiles}},
        {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext3, .files = kExtFiles}},
    }));
    // The FAT volume has a letter when imaged; the ext3 one has none.
    fryzo::set_volume(source_->path, source_->partition(1).start, {.letter = 'M'});
    sessiontest::Session session({source_->path});
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(78, 1);
    engineCommand(77, reinterpret_cast<uintptr_t>(Builder(dir_->file("disk"))));
    ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    ASSERT_EQ(sessiontest::selectPartition(1), 0u);
    engineCommand(81, 1);
    engineCommand(77, reinterpret_cast<uintptr_t>(Builder(dir_->file("part"))));
    ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    ASSERT_GT(VolumesOf(dir_->path(), "disk").size(), 1u) << "split at 1 MiB";
  }
  static void TearDownTestSuite() {
    fryzo::reset_settings();
    delete source_;
    delete dir_;
    flavour_.reset();
  }
  void SetUp() override { gCancelAfter = -1; }
  void TearDown() override {
    engineSetOverallProgressHook(nullptr);
    gCancelAfter = -1;
  }

  // A copy of the whole-disk archive under another name with 16 bytes flipped
  // well inside the FAT partition's stored data.
  std::string DamagedArchive(const stvtest::TempDir& into) {
    for (const fs::path& p : VolumesOf(dir_->path(), "disk"))
      fs::copy_file(p, into.file("bad" + p.filename().string().substr(4)));
    const std::string first = into.file("bad1.vkz");
    std::string bytes = stvtest::read_bytes(first, 600000, 16);
    for (char& c : bytes) c = static_cast<char>(~c);
    stvtest::write_bytes(first, 600000, bytes);
    return into.file("bad");
  }

  // A copy of the whole-disk archive with the record store of item `item`
  // spoiled: its first record claims more bytes than the store holds.
  std::string DamagedStore(const stvtest::TempDir& into, uint32_t item) {
    for (const fs::path& p : VolumesOf(dir_->path(), "disk")) fs::copy_file(p, into.file("bad" + p.filename().string().substr(4)));
    // The last volume (the plain name) holds the item blocks, the archive
    // store, its length and magic; its end block's last field but one is the
    // length of what it holds behind its 12-byte header.
    const std::string last = into.file("bad.vkz");
    const std::string endBlock = stvtest::read_bytes(last, stvtest::file_size(last) - 12, 8);
    const uint64_t end = 12 + le::get64(reinterpret_cast<const uint8_t*>(endBlock.data()));
    const std::string tail = stvtest::read_bytes(last, end - 8, 4);
    const uint32_t storeLength = le::get32(reinterpret_cast<const uint8_t*>(tail.data()));
    const std::string store = stvtest::read_bytes(last, end - 8 - storeLength, storeLength);
    StoreReader reader(reinterpret_cast<const uint8_t*>(store.data()), store.size());
    uint8_t f[4];
    reader.Get(kIdTrailerLength, f, sizeof f);
    uint64_t at = end - 8 - storeLength - le::get32(f);
    for (uint32_t n = 0; n < item; ++n)
      at += le::get16(reinterpret_cast<const uint8_t*>(stvtest::read_bytes(last, at, 2).data()));
    stvtest::write_bytes(last, at + 4, "\xFF\xFF");
    return into.file("bad");
  }

  static inline std::optional<stvtest::WindowsFlavour> flavour_;
  static stvtest::TempDir* dir_;
  static stvtest::DiskImage* source_;
};

stvtest::TempDir* DiskRestore::dir_ = nullptr;
stvtest::DiskImage* DiskRestore::source_ = nullptr;

// The whole disk comes back onto an empty disk of the same size: the same
// table, clean file systems, the same files, and the FAT volume's letter.
TEST_F(DiskRestore, WholeDiskOntoEmptyDisk) {
  stvtest::TempDir tmp;
  const std::string dest = stvtest::make_image(tmp.file("dest.img"), kDiskBytes);
  // The machine's free letters are read only when it has a volume.
  const stvtest::DiskImage system = stvtest::make_disk(tmp.file("sys.img"), 4 << 20, {{.type = 0x83}});
  {
    sessiontest::Session session({dest, system.path});
    const uint32_t source = sessiontest::openArchiveDisk(sessiontest::openArchive(dir_->file("disk")));
    ASSERT_NE(source, 0u);
    CopyAndApply(source);
    EXPECT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    EXPECT_TRUE(sessiontest::reports().empty());
    EXPECT_EQ(LetterOf(1), 'M') << "the stored letter, free on this computer";
    EXPECT_EQ(LetterOf(2), kNoLetterAnswer) << "no letter was stored";
  }
  EXPECT_EQ(stvtest::sfdisk_dump(dest), stvtest::sfdisk_dump(source_->path));
  const stvtest::DiskImage restored = stvtest::read_table(dest);
  stvtest::expect_files(restored.volume(1), stvtest::FsKind::Fat16, kFatFiles);
  stvtest::expect_files(restored.volume(2), stvtest::FsKind::Ext3, kExtFiles);
}

// The written disk image is on stable storage before the apply ends: one
// flush after the last write, whether the disk came from the archive or
// from another disk image. A flush the system fails ends the apply with the
// write error, reported for the destination, not with success.
TEST_F(DiskRestore, WrittenImageIsFlushedBeforeTheApplyEnds) {
  const struct {
    const char* what;
    bool fromArchive;
    int error;
  } cases[] = {
      {"restore", true, 0},
      {"restore, the flush fails", true, EIO},
      {"disk copy", false, 0},
      {"disk copy, the store is full at the flush", false, ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stvtest::TempDir tmp;
    const std::string dest = stvtest::make_image(tmp.file("dest.img"), kDiskBytes);
    stvtest::DriveFlushes flushes(dest, c.error);
    {
      sessiontest::Session session(c.fromArchive ? std::vector<std::string>{dest}
                                                 : std::vector<std::string>{dest, source_->path});
      engineCommand(6, 0);
      engineCommand(31, 1);
      const uint32_t destDisk = static_cast<uint32_t>(engineQuery(30));
      uint32_t source = 0;
      if (c.fromArchive) {
        source = sessiontest::openArchiveDisk(sessiontest::openArchive(dir_->file("disk")));
      } else {
        engineCommand(31, 2);
        source = static_cast<uint32_t>(engineQuery(30));
      }
      ASSERT_NE(source, 0u);
      CopyAndApply(source);
      if (c.error == 0) {
        EXPECT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
        EXPECT_TRUE(sessiontest::reports().empty());
      } else {
        EXPECT_TRUE(sessiontest::endedWithWriteError(8, destDisk)) << "the apply failed";
      }
    }
    EXPECT_EQ(flushes.events(), "wf") << "written, then flushed once after the last write";
  }
}

// An archive of one partition holds a disk item without sectors: there is no
// disk to copy, and the destination is not touched.
TEST_F(DiskRestore, PartitionArchiveIsNoDiskToCopy) {
  stvtest::TempDir tmp;
  const stvtest::DiskImage dest = stvtest::make_disk(tmp.file("dest.img"), kDiskBytes, {{.size = 8192, .type = 0x83}});
  const std::string before = stvtest::sfdisk_dump(dest.path);
  sessiontest::Session session({dest.path});
  const uint32_t source = sessiontest::openArchiveDisk(sessiontest::openArchive(dir_->file("part")));
  ASSERT_NE(source, 0u);
  engineCommand(6, 0);
  engineCommand(31, 1);
  engineCommand(28, source);
  EXPECT_EQ(engineQuery(88), 11u);
  EXPECT_EQ(stvtest::sfdisk_dump(dest.path), before);
}

// A damaged partition chunk stops the restore: "Image corrupted" is reported
// for the archive disk and its partition, the apply fails with status 8, and
// the destination keeps the table it had (not an empty one) and its volume's letter.
TEST_F(DiskRestore, DamagedArchiveKeepsTheDestinationTable) {
  stvtest::TempDir tmp;
  const std::string archive = DamagedArchive(tmp);
  const stvtest::DiskImage dest = stvtest::make_disk(tmp.file("dest.img"), kDiskBytes, {
      {.start = 4096, .size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16}},
      {.size = 4096, .type = 0x83},
  });
  fryzo::set_volume(dest.path, 4096, {.letter = 'K'});
  const std::string before = stvtest::sfdisk_dump(dest.path);
  {
    sessiontest::Session session({dest.path});
    const uint32_t source = sessiontest::openArchiveDisk(sessiontest::openArchive(archive));
    ASSERT_NE(source, 0u);
    engineCommand(6, 0);
    engineCommand(31, 1);
    const uint32_t first = sessiontest::selectPartition(1) == 0 ? static_cast<uint32_t>(engineQuery(56)) : 0;
    CopyAndApply(source);
    EXPECT_EQ(engineQuery(88), 8u);
    EXPECT_EQ(engineQuery(203), 32u);
    EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(204)), "Image corrupted");
    ASSERT_EQ(sessiontest::reports().size(), 1u);
    EXPECT_EQ(sessiontest::reports()[0].item, source);
    EXPECT_NE(sessiontest::reports()[0].object, 0u) << "the failing archive partition";
    EXPECT_EQ(sessiontest::reports()[0].code, 32);
    // The model reads the table back as well, and the volume has its letter again.
    ASSERT_EQ(sessiontest::selectPartition(1), 0u);
    EXPECT_EQ(engineQuery(56), first);
    EXPECT_EQ(engineQuery(39), 'K');
  }
  EXPECT_EQ(stvtest::sfdisk_dump(dest.path), before);
}

// A damaged record store of the disk item or of a partition item refuses
// the copy with "Image corrupted" as the reason, before anything is written.
TEST_F(DiskRestore, DamagedItemStoreIsImageCorrupted) {
  for (uint32_t item : {0u, 1u, 2u}) {
    SCOPED_TRACE("item " + std::to_string(item));
    stvtest::TempDir tmp;
    const std::string archive = DamagedStore(tmp, item);
    const stvtest::DiskImage dest = stvtest::make_disk(tmp.file("dest.img"), kDiskBytes, {{.size = 8192, .type = 0x0C}});
    const std::string before = stvtest::read_bytes(dest.path, 0, 8192 * 512);
    {
      sessiontest::Session session({dest.path});
      BackupImageReaderImp* reader = sessiontest::openArchive(archive);
      ASSERT_NE(reader, nullptr);
      const uint32_t source = sessiontest::openArchiveDisk(reader);
      ASSERT_NE(source, 0u);
      engineCommand(6, 0);
      engineCommand(31, 1);
      engineCommand(28, source);
      EXPECT_EQ(engineQuery(88), 11u);
      EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(204)), "Image corrupted");
    }
    EXPECT_TRUE(stvtest::read_bytes(dest.path, 0, 8192 * 512) == before) << "the destination was written";
  }
}

// Damage the copy meets only after its first partition: in the second
// partition's data, or a volume missing in the middle of the archive. The
// whole archive is read before the first write, so the destination keeps
// every byte it had.
TEST_F(DiskRestore, DamageBehindTheFirstPartitionLeavesTheDestinationUntouched) {
  stvtest::TempDir tmp;
  // A copy of the disk in volumes of 512 KiB: at least three.
  {
    sessiontest::Session session({source_->path});
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(78, 1);
    engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(tmp.file("small"), 512 << 10)));
    ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  }
  ASSERT_GE(VolumesOf(tmp.path(), "small").size(), 3u);
  struct Case {
    const char* what;
    std::function<std::string(const stvtest::TempDir&)> spoil;  // answers the archive prefix
  } cases[] = {
      {"second partition's data",
       [&](const stvtest::TempDir& into) {
         for (const fs::path& p : VolumesOf(tmp.path(), "small"))
           fs::copy_file(p, into.file("bad" + p.filename().string().substr(5)));
         // The ext3 item's stored data ends a little before the item blocks.
         const std::string last = into.file("bad.vkz");
         const std::string endBlock = stvtest::read_bytes(last, stvtest::file_size(last) - 12, 8);
         const uint64_t end = 12 + le::get64(reinterpret_cast<const uint8_t*>(endBlock.data()));
         std::string bytes = stvtest::read_bytes(last, end - 20000, 16);
         for (char& c : bytes) c = static_cast<char>(~c);
         stvtest::write_bytes(last, end - 20000, bytes);
         return into.file("bad");
       }},
      {"missing middle volume",
       [&](const stvtest::TempDir& into) {
         for (const fs::path& p : VolumesOf(tmp.path(), "small"))
           if (p.filename() != "small2.vkz") fs::copy_file(p, into.file("gap" + p.filename().string().substr(5)));
         return into.file("gap");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stvtest::TempDir work;
    const std::string archive = c.spoil(work);
    const stvtest::DiskImage dest = stvtest::make_disk(work.file("dest.img"), kDiskBytes, {
        {.start = 2048, .size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16}},
        {.size = 16384, .type = 0x83},
    });
    const std::string before = stvtest::read_bytes(dest.path, 0, kDiskBytes);
    {
      sessiontest::Session session({dest.path});
      const uint32_t source = sessiontest::openArchiveDisk(sessiontest::openArchive(archive));
      ASSERT_NE(source, 0u);
      CopyAndApply(source);
      EXPECT_EQ(engineQuery(88), 8u);
      EXPECT_NE(engineQuery(203), 0u);
      EXPECT_EQ(sessiontest::reports().size(), 1u);
    }
    EXPECT_TRUE(stvtest::read_bytes(dest.path, 0, kDiskBytes) == before) << "the destination was written";
  }
}

// Command 84 from a second thread while a partition is restored: no report,
// the last error tells the cancel, and the status stops the apply.
TEST_F(DiskRestore, CancelDuringRestore) {
  stvtest::TempDir tmp;
  const stvtest::DiskImage dest = stvtest::make_disk(tmp.file("dest.img"), kDiskBytes, {{.size = 8192, .type = 0x0C}});
  const std::string before = stvtest::sfdisk_dump(dest.path);
  {
    sessiontest::Session session({dest.path});
    const uint32_t source = sessiontest::openArchiveDisk(sessiontest::openArchive(dir_->file("disk")));
    ASSERT_NE(source, 0u);
    engineSetOverallProgressHook(CancelFromAnotherThread);
    gCancelAfter = 1;
    CopyAndApply(source);
    EXPECT_EQ(gCancelAfter, -1) << "the cancel was sent";
    EXPECT_EQ(engineQuery(88), 8u) << "a cancel is no success";
    EXPECT_EQ(engineQuery(203), 34u);
    EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(204)), "Operation canceled by user");
    EXPECT_TRUE(sessiontest::reports().empty());
  }
  // The first partition's sectors were partly written over the old one: the
  // old table must not come back to describe them; the disk stays cleared.
  EXPECT_NE(stvtest::sfdisk_dump(dest.path), before);
  for (const stvtest::Partition& p : stvtest::read_table(dest.path).partitions)
    EXPECT_EQ(p.size, 0u) << stvtest::sfdisk_dump(dest.path);
}

// A cancel onto a blank disk, wherever it falls (early in the first
// partition's data, or later): the disk is left without any table, every
// sector before the first partition as blank as it was.
TEST_F(DiskRestore, CancelOntoBlankDiskLeavesItBlank) {
  for (const int cancelAfter : {0, 1, 3}) {
    SCOPED_TRACE(cancelAfter);
    stvtest::TempDir tmp;
    const std::string dest = stvtest::make_image(tmp.file("blank.img"), kDiskBytes);
    const uint64_t head = source_->partition(1).start * 512;
    {
      sessiontest::Session session({dest});
      const uint32_t source = sessiontest::openArchiveDisk(sessiontest::openArchive(dir_->file("disk")));
      ASSERT_NE(source, 0u);
      engineSetOverallProgressHook(CancelFromAnotherThread);
      gCancelAfter = cancelAfter;
      CopyAndApply(source);
      EXPECT_EQ(gCancelAfter, -1) << "the cancel was sent";
      EXPECT_EQ(engineQuery(88), 8u) << "a cancel is no success";
      EXPECT_EQ(engineQuery(203), 34u);
      EXPECT_TRUE(sessiontest::reports().empty());
    }
    const std::string left = stvtest::read_bytes(dest, 0, head);
    EXPECT_EQ(left.find_first_not_of('\0'), std::string::npos) << "sector 0 ends " << std::hex
        << static_cast<int>(static_cast<uint8_t>(left[510])) << static_cast<int>(static_cast<uint8_t>(left[511]));
  }
}

// The archive of one partition restored as a copy edit into the free space
// of a larger disk: a new partition with the stored file system beside the
// disk's own partition, which keeps its files.
TEST_F(DiskRestore, PartitionIntoFreeSpaceOfLargerDisk) {
  stvtest::TempDir tmp;
  const stvtest::Tree keep = {stvtest::File("KEEP.TXT", "kept")};
  const stvtest::DiskImage dest = stvtest::make_disk(tmp.file("big.img"), 48 << 20, {
      {.start = 2048, .size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .files = keep}},
  });
  {
    sessiontest::Session session({dest.path});
    engineCommand(6, 0);
    engineCommand(31, 1);
    const uint32_t destDisk = static_cast<uint32_t>(engineQuery(30));
    ASSERT_NE(sessiontest::openArchiveDisk(sessiontest::openArchive(dir_->file("part"))), 0u);
    ASSERT_TRUE(sessiontest::copyArchivePartition(destDisk, source_->partition(1).size)) << "the archive's partition, in model mode";
    sessiontest::resetReports();
    engineRunQueued();
    EXPECT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    EXPECT_TRUE(sessiontest::reports().empty());
  }
  const stvtest::DiskImage after = stvtest::read_table(dest.path);
  ASSERT_EQ(after.partitions.size(), 2u);
  EXPECT_EQ(after.partition(1).start, 2048u);
  EXPECT_GE(after.partition(2).size, source_->partition(1).size);
  stvtest::expect_files(after.volume(1), stvtest::FsKind::Fat16, keep);
  stvtest::expect_files(after.volume(2), stvtest::FsKind::Fat16, kFatFiles);
}

// Command 84 from a second thread while command 77 writes: no archive is
// left, nothing is reported, the status stays clear.
TEST_F(DiskRestore, CancelDuringImage) {
  stvtest::TempDir tmp;
  sessiontest::Session session({source_->path});
  engineCommand(6, 0);
  engineCommand(31, 1);
  engineCommand(78, 1);
  engineSetOverallProgressHook(CancelFromAnotherThread);
  gCancelAfter = 2;
  engineCommand(77, reinterpret_cast<uintptr_t>(Builder(tmp.file("cancel"))));
  EXPECT_EQ(gCancelAfter, -1) << "the cancel was sent";
  EXPECT_EQ(engineQuery(88), 0u);
  EXPECT_EQ(engineQuery(203), 34u);
  EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(204)), "Operation canceled by user");
  EXPECT_TRUE(sessiontest::reports().empty());
  EXPECT_TRUE(VolumesOf(tmp.path(), "cancel").empty()) << "the partial archive is removed";
}

class LocalDiskCopy : public ::testing::Test {
 protected:
  void TearDown() override { fryzo::reset_settings(); }
  stvtest::WindowsFlavour flavour_{"nt"};  // the letters are NT's current ones
  stvtest::TempDir dir_;
};

// Between two disk images: the FAT16 files arrive, the copy of the lettered
// volume takes the first free letter (its own is in use by the source), the
// copy of the volume without a letter gets none.
TEST_F(LocalDiskCopy, Fat16DiskOntoAnotherDisk) {
  const stvtest::DiskImage source = stvtest::make_disk(dir_.file("a.img"), 16 << 20, {
      {.size = 12288, .bootable = true, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .files = kFatFiles}},
      {.size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .files = {stvtest::File("X/Y.TXT", "y")}}},
  });
  const std::string dest = stvtest::make_image(dir_.file("b.img"), 16 << 20);
  fryzo::set_volume(source.path, source.partition(1).start, {.letter = 'E'});
  // Free: 'G' to 'Y' (bit 0 = 'A').
  fryzo::set_library({.free_letters = ((1u << 25) - 1) & ~((1u << 6) - 1)});
  {
    sessiontest::Session session({source.path, dest});
    engineCommand(6, 0);
    engineCommand(31, 1);
    CopyAndApply(static_cast<uint32_t>(engineQuery(30)), 2);
    EXPECT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
    EXPECT_TRUE(sessiontest::reports().empty());
    engineCommand(6, 0);
    engineCommand(31, 2);
    engineCommand(29, 1);
    EXPECT_EQ(engineQuery(39), 'G');
    engineCommand(29, 2);
    EXPECT_EQ(engineQuery(39), kNoLetterAnswer);
  }
  EXPECT_EQ(stvtest::sfdisk_dump(dest), stvtest::sfdisk_dump(source.path));
  const stvtest::DiskImage copy = stvtest::read_table(dest);
  stvtest::expect_files(copy.volume(1), stvtest::FsKind::Fat16, kFatFiles);
  stvtest::expect_files(copy.volume(2), stvtest::FsKind::Fat16, {stvtest::File("X/Y.TXT", "y")});
}

// Before apply only the model changes: the destination shows the source's
// partitions, the summary holds one copy per partition and then the disk
// step (the clearing makes no entry of its own), and undo brings the
// destination's own partition back. Nothing reaches the disk.
TEST_F(LocalDiskCopy, ModelSummaryAndUndo) {
  const stvtest::DiskImage source = stvtest::make_disk(dir_.file("a.img"), 8 << 20, {
      {.start = 2048, .size = 4096, .type = 0x83},
      {.start = 8192, .size = 4096, .type = 0x83},
  });
  const stvtest::DiskImage dest = stvtest::make_disk(dir_.file("b.img"), 8 << 20, {{.start = 4096, .size = 2048, .type = 0x83}});
  const std::string before = stvtest::sfdisk_dump(dest.path);
  sessiontest::Session session({source.path, dest.path});
  engineCommand(6, 0);
  engineCommand(31, 1);
  const uint32_t sourceDisk = static_cast<uint32_t>(engineQuery(30));
  engineCommand(31, 2);
  const uint32_t destDisk = static_cast<uint32_t>(engineQuery(30));
  engineCommand(40, 0);
  engineCommand(28, sourceDisk);
  ASSERT_EQ(engineQuery(88), 0u);
  auto startOf = [](int number) -> uint32_t {
    engineCommand(6, 0);
    engineCommand(31, 2);
    engineCommand(29, static_cast<uintptr_t>(number));
    return engineQuery(88) == 0 ? static_cast<uint32_t>(engineQuery(56)) : 0;
  };
  EXPECT_EQ(startOf(1), 2048u);
  EXPECT_EQ(startOf(2), 8192u);
  EXPECT_EQ(stvtest::sfdisk_dump(dest.path), before);

  engineCommand(90, 1);
  std::vector<uint32_t> codes;
  for (engineCommand(91, 0); engineQuery(91); engineCommand(91, 1)) {
    codes.push_back(static_cast<uint32_t>(engineQuery(199)));
    if (codes.back() != 52) continue;
    engineCommand(92, 0);
    EXPECT_EQ(engineQuery(54), sourceDisk) << "before: the source partition";
    engineCommand(92, 1);
    EXPECT_EQ(engineQuery(54), destDisk) << "after: its copy";
    engineCommand(92, 0);
  }
  EXPECT_EQ(codes, (std::vector<uint32_t>{52, 52, 28}));
  engineCommand(90, 0);

  ASSERT_NE(engineStepJournalBack(), nullptr);
  engineReplayJournal(1);
  engineCommand(90, 0);
  EXPECT_EQ(startOf(1), 4096u) << "the destination's own partition again";
  EXPECT_EQ(startOf(2), 0u);
  EXPECT_EQ(stvtest::sfdisk_dump(dest.path), before);
}

// A create edit open on the destination is committed before the disk is
// cleared; the copy then replaces what it made, and nothing points into the
// cleared tree afterwards (apply replays it all).
TEST_F(LocalDiskCopy, OpenEditOnDestinationGoesFirst) {
  const stvtest::DiskImage source = stvtest::make_disk(dir_.file("a.img"), 8 << 20, {{.start = 2048, .size = 4096, .type = 0x83}});
  const std::string dest = stvtest::make_image(dir_.file("b.img"), 8 << 20);
  sessiontest::Session session({source.path, dest});
  engineCommand(6, 0);
  engineCommand(31, 1);
  const uint32_t sourceDisk = static_cast<uint32_t>(engineQuery(30));
  engineCommand(40, 0);
  engineCommand(31, 2);
  engineCommand(9, 0);
  engineQuery(118);
  ASSERT_EQ(engineQuery(88), 0u) << "a create edit is open";
  engineCommand(6, 0);
  engineCommand(31, 2);
  engineCommand(28, sourceDisk);
  ASSERT_EQ(engineQuery(88), 0u);
  engineQuery(118);
  EXPECT_EQ(engineQuery(88), 1u) << "no edit is open any more";
  sessiontest::resetReports();
  engineRunQueued();
  EXPECT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  EXPECT_EQ(stvtest::sfdisk_dump(dest), stvtest::sfdisk_dump(source.path));
}

// Copies that cannot be made: each leaves its status and the destination alone.
TEST_F(LocalDiskCopy, RefusedCopies) {
  const stvtest::DiskImage big = stvtest::make_disk(dir_.file("big.img"), 16 << 20, {{.size = 20000, .type = 0x83}});
  const stvtest::DiskImage small = stvtest::make_disk(dir_.file("small.img"), 8 << 20, {{.size = 4096, .type = 0x83}});
  const std::string before = stvtest::sfdisk_dump(small.path);
  sessiontest::Session session({big.path, small.path});
  engineCommand(6, 0);
  engineCommand(31, 1);
  const uint32_t bigDisk = static_cast<uint32_t>(engineQuery(30));
  engineCommand(31, 2);
  const uint32_t smallDisk = static_cast<uint32_t>(engineQuery(30));
  struct Case {
    const char* what;
    bool withDisk;
    uint32_t source;
    uint8_t status;
  };
  const Case cases[] = {
      {"no current disk", false, bigDisk, 3},
      {"no such source", true, 999, 11},
      {"onto itself", true, smallDisk, 11},
      {"a partition past the destination's end", true, bigDisk, 11},
  };
  for (const Case& c : cases) {
    engineCommand(6, 0);
    if (c.withDisk) engineCommand(31, 2);
    engineCommand(28, c.source);
    EXPECT_EQ(engineQuery(88), c.status) << c.what;
  }
  engineRunQueued();
  EXPECT_EQ(stvtest::sfdisk_dump(small.path), before);
}

}  // namespace

