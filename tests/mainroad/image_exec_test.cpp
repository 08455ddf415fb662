// Command 77 over disk images: whole disks and single partitions into split,
// password-protected archives, read back and checked by the real tools; cancel
// and failure reporting.
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "engine/device/device_memory.h"
#include "engine/base/error.h"
#include "engine/base/hooks.h"
#include "engine/exec/image_exec.h"
#include "engine/command/session.h"
#include "engine/session/command_extensions.h"
#include "generic/iface.h"
#include "host/win32_dir.h"
#include "tests/fryzo/host_fixtures.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/file_flushes.h"
#include "tests/support/quota_drive.h"

using namespace volcore;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr const char* kPassword = "s3cret";
constexpr uint64_t kDiskBytes = 24 << 20;
constexpr uint64_t kSplit = 1 << 20;
const std::string kFatA(5000, 'a');
// Incompressible, so that the archive needs more than one volume.
const std::string kFatB = [] {
  std::string s(1500000, '\0');
  uint32_t x = 12345;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return s;
}();
const std::string kExtC(40000, 'c');

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void Save(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

PartitionInformation Partition(simpledisk* device, uint64_t start, uint64_t count) {
  PartitionInformation r;
  InitPartitionInfo(r);
  r.device = device;
  r.sectorSize = 512;
  r.startSector = static_cast<uint32_t>(start);
  r.sectorCount = static_cast<uint32_t>(count);
  r.fsSectors = r.sectorCount;
  return r;
}

int gCancelAfter = -1;  // overall-progress calls before command 84; -1 never
void CancelingProgress(uint32_t, uint32_t) {
  if (gCancelAfter >= 0 && gCancelAfter-- == 0) engineCommand(84, 1);
}

class ImageExecution : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = stvtest::make_disk(dir_.file("src.img"), kDiskBytes, {
        {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "DATA",
                                             .files = {stvtest::File("DOCS/A.TXT", kFatA),
                                                       stvtest::File("B.BIN", kFatB)}}},
        {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext3,
                                             .files = {stvtest::File("c.txt", kExtC)}}},
    });
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{source_.path});
    registerImageExecution();
    gCancelAfter = -1;
    engineSetOverallProgressHook(CancelingProgress);
  }
  void TearDown() override {
    engineSetOverallProgressHook(nullptr);
    session_.reset();
    commandExtensions() = CommandExtensions{};
  }

  // A builder writing dir/<name>*.vkz split at 1 MiB, with the password.
  BackupImageBuilderImp* Builder(const std::string& name) {
    auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), U16(dir_.file(name)).c_str(),
                                                        u".vkz", nullptr, kSplit);
    EXPECT_NE(writer, nullptr);
    BackupImageBuilderImp* b = CreateBackupImageBuilder(writer);
    EXPECT_NE(b, nullptr);
    b->SetPassword(kPassword, static_cast<uint32_t>(strlen(kPassword)));
    return b;
  }

  std::unique_ptr<BackupImageReaderImp> Open(const std::string& name) {
    auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), U16(dir_.file(name)).c_str(), u".vkz",
                                                   nullptr);
    if (!volumes) return nullptr;
    std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes));
    if (reader) {
      EXPECT_TRUE(reader->CheckPassword(kPassword, static_cast<uint32_t>(strlen(kPassword))));
    }
    return reader;
  }

  // Archive volumes of `name`, in the folder or in a folder under it.
  int Volumes(const std::string& name) {
    const fs::path at = fs::path(dir_.path()) / name;
    int n = 0;
    for (const auto& e : fs::directory_iterator(at.parent_path()))
      if (e.path().filename().string().rfind(at.filename().string(), 0) == 0) ++n;
    return n;
  }

  void ExpectFat(const stvtest::Volume& v) {
    stvtest::expect_files(v, stvtest::FsKind::Fat16, {stvtest::File("DOCS/A.TXT", kFatA), stvtest::File("B.BIN", kFatB)});
  }

  stvtest::TempDir dir_;
  stvtest::DiskImage source_;
  std::unique_ptr<sessiontest::Session> session_;
};

void SelectFirstDisk() {
  engineCommand(6, 0);
  engineCommand(31, 1);
}

// A disk marked with 1 stores its tables and both partitions; the archive
// restores into an identical disk.
TEST_F(ImageExecution, WholeDiskIntoSplitPasswordArchive) {
  SelectFirstDisk();
  engineCommand(78, 1);
  ASSERT_EQ(engineQuery(88), 0u);
  EXPECT_EQ(engineQuery(77), 1u);
  stvtest::FileFlushes flushes;
  engineCommand(77, reinterpret_cast<uintptr_t>(Builder("disk")));
  ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  EXPECT_EQ(engineQuery(203), 0u);
  EXPECT_TRUE(sessiontest::reports().empty());
  EXPECT_EQ(engineQuery(77), 0u) << "marks are cleared once imaged";
  EXPECT_GT(Volumes("disk"), 1) << "split at 1 MiB";
  stvtest::expectArchiveFlushed(flushes.calls(), dir_.path(), "disk");

  auto reader = Open("disk");
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->GetItemCount(), 3u);
  ASSERT_TRUE(reader->IsDiskItem(0));
  MemoryDevice target(static_cast<uint32_t>(kDiskBytes / 512));
  ASSERT_EQ(reader->RestoreDisk(0, &target, nullptr, nullptr), nullptr);
  for (uint32_t item : {1u, 2u}) {
    PartitionInformation stored;
    RestoreOptions options;
    ASSERT_EQ(reader->GetItemInfo(item, stored, options), nullptr);
    EXPECT_EQ(options.isPrimary, 1);
    const stvtest::Partition& p = source_.partition(static_cast<int>(item));
    EXPECT_EQ(stored.startSector, p.start);
    EXPECT_EQ(options.type, p.type);
    PartitionInformation d = Partition(&target, p.start, p.size);
    FormatParameters params;
    InitFormatParams(params);
    const ErrorEntry* e = reader->RestorePartition(item, d, params);
    ASSERT_EQ(e, nullptr) << item << ": " << e->text << " kind " << int(stored.kind) << " sectorMode "
                          << int(options.sectorMode) << " fs " << stored.fsSectors << " of " << stored.sectorCount;
  }
  const std::string out = dir_.file("whole.img");
  Save(out, target.bytes());
  EXPECT_EQ(stvtest::sfdisk_dump(out), stvtest::sfdisk_dump(source_.path));
  ExpectFat(stvtest::read_table(out).volume(1));
  stvtest::Volume ext = stvtest::read_table(out).volume(2);
  stvtest::expect_files(ext, stvtest::FsKind::Ext3, {stvtest::File("c.txt", kExtC)});
}

// One marked partition: a disk item without sectors, then the partition.
TEST_F(ImageExecution, SinglePartition) {
  ASSERT_EQ(sessiontest::selectPartition(1), 0u);
  engineCommand(81, 1);
  engineCommand(77, reinterpret_cast<uintptr_t>(Builder("part")));
  ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  auto reader = Open("part");
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->GetItemCount(), 2u);
  ASSERT_TRUE(reader->IsDiskItem(0));
  DiskRecord disk;
  ASSERT_EQ(reader->GetDiskInfo(0, disk), nullptr);
  EXPECT_EQ(disk.storedSectors, 0u);
  EXPECT_EQ(disk.lastSector, kDiskBytes / 512 - 1);
  ASSERT_FALSE(reader->IsDiskItem(1));

  const stvtest::Partition& p = source_.partition(1);
  MemoryDevice target(static_cast<uint32_t>(kDiskBytes / 512));
  PartitionInformation d = Partition(&target, p.start, p.size);
  FormatParameters params;
  InitFormatParams(params);
  ASSERT_EQ(reader->RestorePartition(1, d, params), nullptr);
  const std::string out = dir_.file("part.img");
  Save(out, target.bytes());
  ExpectFat(stvtest::Volume{out, p.start * 512, p.size * 512});
}

// A removable medium smaller than the archive (the file layer's drive quota):
// when it runs full the volume is closed and the next medium asked for;
// the two volumes restore the partition byte for byte.
TEST_F(ImageExecution, FullMediumAsksForTheNextAndRestoresByteForByte) {
  struct SwapMedium : backupmedia::NextVolumeCallback {
    explicit SwapMedium(stvtest::QuotaDrive& drive) : drive(drive) {}
    bool askNextVolume(uint32_t volume, uint8_t status) override {
      asked.push_back({volume, status});
      drive.Insert();
      return true;
    }
    stvtest::QuotaDrive& drive;
    std::vector<std::pair<uint32_t, uint8_t>> asked;
  };
  stvtest::QuotaDrive drive('Q', dir_.path(), 1 << 20);
  SwapMedium user(drive);
  auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), u"Q:\\quota", u".vkz", &user,
                                                      backupmedia::kFillEachMedium);
  ASSERT_NE(writer, nullptr);
  BackupImageBuilderImp* builder = CreateBackupImageBuilder(writer);
  ASSERT_NE(builder, nullptr);
  builder->SetPassword(kPassword, static_cast<uint32_t>(strlen(kPassword)));
  ASSERT_EQ(sessiontest::selectPartition(1), 0u);
  engineCommand(81, 1);
  engineCommand(77, reinterpret_cast<uintptr_t>(builder));
  ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  EXPECT_TRUE(sessiontest::reports().empty());
  EXPECT_EQ(user.asked, (std::vector<std::pair<uint32_t, uint8_t>>{{1, 0}, {2, 0}}))
      << "one question a medium, no failure";
  EXPECT_EQ(Volumes("quota"), 2);
  for (const auto& e : fs::directory_iterator(dir_.path()))
    if (e.path().filename().string().rfind("quota", 0) == 0) {
      EXPECT_LE(fs::file_size(e.path()), 1u << 20);
    }

  auto reader = Open("quota");
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->GetItemCount(), 2u);
  const stvtest::Partition& p = source_.partition(1);
  MemoryDevice target(static_cast<uint32_t>(kDiskBytes / 512));
  PartitionInformation d = Partition(&target, p.start, p.size);
  FormatParameters params;
  InitFormatParams(params);
  const ErrorEntry* e = reader->RestorePartition(1, d, params);
  ASSERT_EQ(e, nullptr) << e->text;
  std::string restored(reinterpret_cast<const char*>(target.bytes().data()) + p.start * 512, p.size * 512);
  std::string original = stvtest::read_bytes(source_.path, p.start * 512, p.size * 512);
  // The restore fits the boot sector to the memory disk's geometry.
  for (std::string* b : {&restored, &original}) b->replace(0x18, 4, 4, '\0');
  EXPECT_TRUE(restored == original) << "the restore differs";
}

// A flush the system fails, of the last volume or of the folder after the
// rename, ends the image with the write error, reported, and no archive.
TEST_F(ImageExecution, AFailedFlushEndsTheImageWithAWriteError) {
  using Call = stvtest::FileFlushes::Call;
  const struct {
    const char* what;
    std::function<bool(const Call&)> which;
    int error;
  } cases[] = {
      {"last volume", [](const Call& c) { return !c.folder && c.size < kSplit; }, EIO},
      {"folder after the rename", [](const Call& c) { return c.folder && c.entries.count("flush.vkz") > 0; }, ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sessiontest::resetReports();
    SelectFirstDisk();
    engineCommand(78, 1);
    stvtest::FileFlushes flushes;
    flushes.fail(c.which, c.error);
    engineCommand(77, reinterpret_cast<uintptr_t>(Builder("flush")));
    EXPECT_TRUE(sessiontest::endedWithWriteError(21)) << "the image failed";
    EXPECT_EQ(Volumes("flush"), 0) << "no archive is left";
  }
}

// The blocks of the ext4 file system under an archive whose writes fail:
// the free ones, where the archive's data go; or the journal's after its
// first, so that ext4 turns read-only at its next commit.
enum class Failing { Data, Journal };

// Block ranges [first, last] of `failing` in the ext4 image `file`.
std::vector<std::pair<uint64_t, uint64_t>> FailingBlocks(const std::string& file, Failing failing) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  uint64_t first = 0, last = 0;
  if (failing == Failing::Journal) {
    // The journal is inode 8.
    std::istringstream journal(stvtest::run_checked({"debugfs", "-R", "blocks <8>", file}).out);
    journal >> first;  // its superblock, read at the mount
    while (journal >> first) ranges.push_back({first, first});
    return ranges;
  }
  // Each group's line "  Free blocks: 1550-8191, 8200".
  std::istringstream groups(stvtest::run_checked({"dumpe2fs", file}).out);
  const std::string kFree = "  Free blocks: ";
  for (std::string line; std::getline(groups, line);) {
    if (line.rfind(kFree, 0) != 0) continue;
    std::istringstream list(line.substr(kFree.size()));
    for (std::string range; std::getline(list >> std::ws, range, ',');) {
      char dash = 0;
      std::istringstream(range) >> first >> dash >> last;
      ranges.push_back({first, dash == '-' ? last : first});
    }
  }
  return ranges;
}

// An ext4 file system of 32 MiB made in `file` from the folder `seed`, of
// blocks as large as the tmpfs's pages, its inode tables written at once
// (none is left to be written after the mount); the file holds every block
// but those `failing` names.
void MakeExt4(const std::string& file, const std::string& seed, Failing failing) {
  constexpr uint64_t kBlock = 4096, kBytes = 32 << 20;
  stvtest::run_checked({"mke2fs", "-q", "-F", "-t", "ext4", "-b", std::to_string(kBlock), "-E", "lazy_itable_init=0",
                        "-d", seed, file, std::to_string(kBytes / kBlock)});
  const std::vector<std::pair<uint64_t, uint64_t>> holes = FailingBlocks(file, failing);
  if (holes.empty()) throw stvtest::FixtureError("no block to fail in " + file);
  // Each block written back as it is: a tmpfs page only allocated (fallocate)
  // still counts as a hole, and the loop's own check could write into it.
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  std::vector<char> bytes(kBytes);
  bool made = fd >= 0 && ::pread(fd, bytes.data(), kBytes, 0) == static_cast<ssize_t>(kBytes) &&
              ::pwrite(fd, bytes.data(), kBytes, 0) == static_cast<ssize_t>(kBytes);
  for (const auto& [first, last] : holes)
    made = made && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, first * kBlock,
                               (last - first + 1) * kBlock) == 0;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!made) throw stvtest::FixtureError("the blocks of " + file + " not laid out: " + std::strerror(error));
}

// The archive written onto ext4 over a loop device whose write-back fails:
// the first volume's flush fails for real, and the image ends with the write
// error, reported. What stays is what the writer could not remove: nothing
// on a file system that still takes the removal; the volume written, when
// the failed flush turned the file system read-only.
TEST_F(ImageExecution, AFailedWriteBackEndsTheImageWithAWriteError) {
  const struct {
    const char* what;
    Failing failing;
    bool readOnly;
  } cases[] = {
      {"the data fail: the file system stays writable", Failing::Data, false},
      {"the journal fails: the file system turns read-only", Failing::Journal, true},
  };
  fs::create_directories(dir_.file("seed/archives"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sessiontest::resetReports();
    fryzo_test::FailingLoop disk(dir_, 40 << 20, [&](const std::string& file) {
      MakeExt4(file, dir_.file("seed"), c.failing);
    });
    disk.loop().mount(dir_.file("ext4"));
    SelectFirstDisk();
    engineCommand(78, 1);
    engineCommand(77, reinterpret_cast<uintptr_t>(Builder("ext4/archives/flush")));
    EXPECT_TRUE(sessiontest::endedWithWriteError(21)) << "the image failed";
    const std::string probe = dir_.file("ext4/archives/probe");
    const bool writable = ::mkdir(probe.c_str(), 0700) == 0;
    EXPECT_EQ(writable ? 0 : errno, c.readOnly ? EROFS : 0) << "the file system after the failed flush";
    if (writable) ::rmdir(probe.c_str());
    EXPECT_EQ(Volumes("ext4/archives/flush"), c.readOnly ? 1 : 0);
    if (c.readOnly) {
      EXPECT_TRUE(fs::exists(dir_.file("ext4/archives/flush1.vkz"))) << "the first volume, as it was named";
    }
    EXPECT_TRUE(Open("ext4/archives/flush") == nullptr) << "no archive";
  }
}

// Command 84 while the sectors are copied: no archive, no report, no failure
// status; the last error tells the cancel.
TEST_F(ImageExecution, CancelDuringImageIsNoFailure) {
  SelectFirstDisk();
  engineCommand(78, 1);
  gCancelAfter = 2;
  engineCommand(77, reinterpret_cast<uintptr_t>(Builder("cancel")));
  EXPECT_EQ(engineQuery(88), 0u);
  EXPECT_EQ(engineQuery(203), 34u);
  EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(204)), "Operation canceled by user");
  EXPECT_TRUE(sessiontest::reports().empty());
  EXPECT_EQ(Volumes("cancel"), 0) << "the partial archive is removed";
}

TEST_F(ImageExecution, WithoutExecutorOrMarks) {
  engineCommand(77, 0);
  EXPECT_EQ(engineQuery(88), 4u);
  // Nothing marked: only the finish runs, and an empty archive is refused.
  engineCommand(77, reinterpret_cast<uintptr_t>(Builder("empty")));
  EXPECT_EQ(engineQuery(88), 21u);
  EXPECT_NE(engineQuery(203), 0u);
  ASSERT_EQ(sessiontest::reports().size(), 1u);
  EXPECT_EQ(sessiontest::reports()[0].object, 0u);
  EXPECT_EQ(Volumes("empty"), 0);
}

// Linux volumes through the engine: mke2fs ext3 and ext2 volumes of the kind
// the modules handle are stored file-system-wise and restore clean with their
// files; Debian's default ext3 (dir_index) is refused by Open, reported with
// the reason and stored sector by sector, and restores byte for byte; a swap
// area is stored as its header and comes back with its UUID and label.
TEST_F(ImageExecution, LinuxVolumesFileSystemWiseOrSectorBySector) {
  session_.reset();
  constexpr uint64_t kLinuxDiskBytes = 30 << 20;
  const stvtest::DiskImage disk = stvtest::make_disk(dir_.file("linux.img"), kLinuxDiskBytes, {
      {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext3,
                                           .files = {stvtest::File("c.txt", kExtC)}}},
      {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext2, .cluster_size = 2048,
                                           .files = {stvtest::File("d/c.txt", kExtC)}}},
      {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext3, .extra_args = {"-O", "dir_index"},
                                           .files = {stvtest::File("c.txt", kExtC)}}},
      {.size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Swap, .label = "SWAPLABEL",
                                          .extra_args = {"-U", "0b1e6e4a-6c2b-4f1e-9d3a-5e2f7c8a9b10"}}},
  });
  session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{disk.path});
  SelectFirstDisk();
  engineCommand(78, 1);
  sessiontest::resetReports();
  engineCommand(77, reinterpret_cast<uintptr_t>(Builder("linux")));
  ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  ASSERT_EQ(sessiontest::reports().size(), 1u) << "only the refused volume is reported";
  EXPECT_NE(sessiontest::reports()[0].object, 0u) << "the report names the partition";
  EXPECT_EQ(sessiontest::reports()[0].code, ErrUnsupportedFsVersion.code);

  auto reader = Open("linux");
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->GetItemCount(), 5u);
  MemoryDevice target(static_cast<uint32_t>(kLinuxDiskBytes / 512));
  ASSERT_EQ(reader->RestoreDisk(0, &target, nullptr, nullptr), nullptr);
  struct Expected {
    uint8_t kind;
    uint8_t sectorMode;
  };
  const Expected expected[] = {{kFsExt3, 0}, {kFsExt2, 0}, {kFsExt3, 1}, {kFsLinuxSwap, 0}};
  for (uint32_t item = 1; item <= 4; ++item) {
    SCOPED_TRACE(item);
    PartitionInformation stored;
    RestoreOptions options;
    ASSERT_EQ(reader->GetItemInfo(item, stored, options), nullptr);
    EXPECT_EQ(stored.kind, expected[item - 1].kind);
    EXPECT_EQ(options.sectorMode, expected[item - 1].sectorMode);
    const stvtest::Partition& p = disk.partition(static_cast<int>(item));
    if (options.sectorMode) {
      EXPECT_EQ(stored.fsSectors, p.size) << "the record says what was stored";
    } else {
      EXPECT_EQ(stored.checked, 1);
      EXPECT_LT(stored.freeBlocks, stored.blockCount);
    }
    PartitionInformation d = Partition(&target, p.start, p.size);
    FormatParameters params;
    InitFormatParams(params);
    const ErrorEntry* e = reader->RestorePartition(item, d, params);
    ASSERT_EQ(e, nullptr) << e->text;
  }
  const std::string out = dir_.file("linux-restored.img");
  Save(out, target.bytes());
  const stvtest::DiskImage restored = stvtest::read_table(out);
  for (auto [number, kind, path] : {std::tuple{1, stvtest::FsKind::Ext3, "c.txt"},
                                    std::tuple{2, stvtest::FsKind::Ext2, "d/c.txt"}}) {
    SCOPED_TRACE(number);
    stvtest::expect_files(restored.volume(number), kind, {stvtest::File(path, kExtC)});
  }
  for (int number : {3, 4}) {
    SCOPED_TRACE(number);
    const stvtest::Partition& p = disk.partition(number);
    EXPECT_TRUE(stvtest::read_bytes(out, p.start * 512, p.size * 512) ==
                stvtest::read_bytes(disk.path, p.start * 512, p.size * 512))
        << "not restored byte for byte";
  }
  const stvtest::Partition& swap = disk.partition(4);
  const std::string swapCopy = dir_.file("swap.img");
  std::ofstream(swapCopy, std::ios::binary) << stvtest::read_bytes(out, swap.start * 512, swap.size * 512);
  EXPECT_EQ(stvtest::run({"blkid", "-p", "-o", "value", "-s", "LABEL", "-s", "UUID", "-s", "TYPE", swapCopy}).out,
            "SWAPLABEL\n0b1e6e4a-6c2b-4f1e-9d3a-5e2f7c8a9b10\nswap\n");
}

}  // namespace
