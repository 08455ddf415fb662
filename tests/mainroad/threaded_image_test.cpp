// Imaging with several deflate threads through command 77: the archive is the
// one a single thread writes, byte for byte, volume split included; a cancel
// or a failing read or write ends as it does with one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "backup/archive/backup_errors.h"
#include "backup/archive/builder.h"
#include "backup/archive/reader.h"
#include "backup/archive/random_bytes.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "backup/archive/file_space_wrapper.h"
#include "engine/base/hooks.h"
#include "engine/command/session.h"
#include "engine/device/device_forwarding.h"
#include "engine/device/device_memory.h"
#include "engine/exec/image_exec.h"
#include "engine/session/command_extensions.h"
#include "fsnone/fs_none.h"
#include "generic/fs.h"
#include "generic/iface.h"
#include "host/win32_dir.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/item_restore.h"
#include "tests/support/recording_device.h"
#include "tests/support/volume.h"
#include "tests/support/wait.h"

using namespace volcore;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kDiskBytes = 52 << 20;
constexpr uint64_t kSplit = 1 << 20;

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return s;
}

std::string Text(size_t n) {
  std::string s;
  for (int line = 0; s.size() < n; ++line) s += "line " + std::to_string(line * 7919 % 10007) + " of the text\n";
  s.resize(n);
  return s;
}

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Archive ids and salts from the system's source differ per run; a fixed one
// makes two archives of the same data comparable.
void FixedRandom(void* buffer, size_t n) { std::memset(buffer, 0x5A, n); }

// Threads of this process, from the kernel's list.
size_t ThreadCount() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// The thread count once it has come down to `expected`, or after two
// seconds. A joined thread stays in the kernel's list, exiting, for a moment
// after join returns; one that is still working stays for good.
size_t ThreadCountSettled(size_t expected) {
  size_t n = 0;
  stvtest::wait_until([&] { return (n = ThreadCount()) == expected; }, std::chrono::seconds(2),
                      std::chrono::milliseconds(5));
  return n;
}

int gCancelAfter = -1;  // overall-progress calls before command 84; -1 never
void CancelingProgress(uint32_t, uint32_t) {
  if (gCancelAfter >= 0 && gCancelAfter-- == 0) engineCommand(84, 1);
}

class ThreadedImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new stvtest::TempDir;
    disk_ = new stvtest::DiskImage(stvtest::make_disk(dir_->file("src.img"), kDiskBytes, {
        {.size = 70000, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat32, .label = "F32", .cluster_size = 512,
                                             .files = {stvtest::File("DATA/NOISE.BIN", Noise(1500000, 1)),
                                                       stvtest::File("DATA/TEXT.TXT", Text(900000)),
                                                       stvtest::File("ZERO.BIN", std::string(300000, '\0')),
                                                       stvtest::File("SMALL.TXT", "small")}}},
        {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ntfs, .cluster_size = 4096,
                                             .files = {stvtest::File("noise.bin", Noise(1200000, 2)),
                                                       stvtest::File("docs/text.txt", Text(600000))}}},
        {.size = 8192, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ext3,
                                            .files = {stvtest::File("c.txt", Text(40000))}}},
    }));
  }
  static void TearDownTestSuite() {
    delete disk_;
    delete dir_;
  }

  void SetUp() override {
    unsetenv("STAVEMARK_THREADS");
    SetRandomSource(FixedRandom);
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{disk_->path});
    registerImageExecution();
    gCancelAfter = -1;
    engineSetOverallProgressHook(CancelingProgress);
  }
  void TearDown() override {
    engineSetOverallProgressHook(nullptr);
    session_.reset();
    commandExtensions() = CommandExtensions{};
    SetRandomSource(nullptr);
  }

  // A builder writing <folder>/img*.vkz split at 1 MiB with `threads` deflate threads.
  static BackupImageBuilderImp* Builder(const std::string& folder, uint32_t threads) {
    fs::create_directories(folder);
    auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), U16(folder + "/img").c_str(), u".vkz",
                                                        nullptr, kSplit);
    EXPECT_NE(writer, nullptr);
    BackupImageBuilderImp* b = CreateBackupImageBuilder(writer);
    EXPECT_NE(b, nullptr);
    b->SetThreads(threads);
    return b;
  }

  // Every file of the folder by name.
  static std::map<std::string, Bytes> Files(const std::string& folder) {
    std::map<std::string, Bytes> files;
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string whole = stvtest::read_whole(e.path());
      files[e.path().filename().string()] = Bytes(whole.begin(), whole.end());
    }
    return files;
  }

  static stvtest::TempDir* dir_;
  static stvtest::DiskImage* disk_;
  stvtest::TempDir out_;
  std::unique_ptr<sessiontest::Session> session_;
};

stvtest::TempDir* ThreadedImage::dir_ = nullptr;
stvtest::DiskImage* ThreadedImage::disk_ = nullptr;

// What is marked for imaging: one partition (by number) or the whole disk (0).
struct Case {
  const char* name;
  int partition;
};

// The same data through 1 and 4 threads, at small chunks so that many are in
// flight: every volume file is the same, byte for byte.
TEST_F(ThreadedImage, ArchiveIsTheSameWhateverTheThreadCount) {
  const Case cases[] = {{"fat32", 1}, {"ntfs", 2}, {"disk", 0}};
  // Level 6, 16 KiB chunks.
  const uint32_t compression[2] = {6, 16384};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, Bytes> first;
    for (uint32_t threads : {1u, 4u}) {
      SCOPED_TRACE(threads);
      if (c.partition) {
        ASSERT_EQ(sessiontest::selectPartition(c.partition), 0u);
        engineCommand(81, 1);
      } else {
        engineCommand(6, 0);
        engineCommand(31, 1);
        engineCommand(78, 1);
      }
      engineCommand(80, reinterpret_cast<uintptr_t>(compression));
      const std::string folder = out_.file(std::string(c.name) + std::to_string(threads));
      engineCommand(77, reinterpret_cast<uintptr_t>(Builder(folder, threads)));
      ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
      std::map<std::string, Bytes> files = Files(folder);
      ASSERT_GT(files.size(), 1u) << "split at 1 MiB";
      if (threads == 1) {
        first = std::move(files);
        continue;
      }
      ASSERT_EQ(files.size(), first.size());
      for (const auto& [name, bytes] : first) EXPECT_TRUE(files[name] == bytes) << name << " differs";
    }
  }
}

// Command 84 while four threads deflate: no archive file is left and no
// worker outlives the command.
TEST_F(ThreadedImage, CancelLeavesNoFilesAndNoWorkers) {
  const size_t before = ThreadCount();
  for (int after : {1, 4}) {
    SCOPED_TRACE(after);
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(78, 1);
    const uint32_t compression[2] = {3, 16384};
    engineCommand(80, reinterpret_cast<uintptr_t>(compression));
    gCancelAfter = after;
    const std::string folder = out_.file("cancel" + std::to_string(after));
    engineCommand(77, reinterpret_cast<uintptr_t>(Builder(folder, 4)));
    EXPECT_EQ(engineQuery(88), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(engineQuery(204)), "Operation canceled by user");
    EXPECT_TRUE(Files(folder).empty()) << "the partial archive is removed";
    EXPECT_EQ(ThreadCountSettled(before), before) << "every worker has ended";
  }
}

// A file system's partition of the fixture disk in memory, checked, so that
// a wrapper can fail its reads.
struct Source {
  explicit Source(const stvtest::DiskImage& disk, int number) : memory(Load(disk.path)), faulty(memory) {
    RegisterNoFSProcessor();
    RegisterFAT32Processor();
    const stvtest::Partition& p = disk.partition(number);
    InitPartitionInfo(record);
    record.device = &memory;
    record.sectorSize = 512;
    record.startSector = static_cast<uint32_t>(p.start);
    record.sectorCount = static_cast<uint32_t>(p.size);
    record.fsSectors = record.sectorCount;
    record.kind = kFsFat32;
    record.detect = 1;
    EXPECT_EQ(CheckVolumeStrict(record), nullptr);
    record.device = &faulty;
  }
  static Bytes Load(const std::string& path) {
    const std::string whole = stvtest::read_whole(path);
    return Bytes(whole.begin(), whole.end());
  }
  MemoryDevice memory;
  FaultyDevice faulty;
  PartitionInformation record;
};

// A bad sector in the middle of the used data, and a drive too small for the
// archive: the builder answers the same error with 1 and with 4 threads, and
// no volume is left once it is destroyed.
TEST_F(ThreadedImage, FailureMidStreamEndsAsWithOneThread) {
  Source source(*disk_, 1);
  // A sector of NOISE.BIN's second half: read after many chunks are out.
  const std::string noise = Noise(1500000, 1);
  const Bytes& image = source.memory.bytes();
  const Bytes probe(noise.begin() + 1000 * 1024, noise.begin() + 1000 * 1024 + 512);
  auto at = std::search(image.begin(), image.end(), probe.begin(), probe.end());
  ASSERT_NE(at, image.end());
  const uint32_t bad = static_cast<uint32_t>((at - image.begin()) / 512);
  // Small batches, so that chunks are written before the bad sector is read.
  FSProcessor::LimitMaxBufferSize(64 * 1024);

  struct Failure {
    const char* what;
    bool badRead;
    const ErrorEntry* expected;
  };
  for (const Failure& f : {Failure{"bad sector", true, &ErrRead}, Failure{"drive full", false, &ErrWrite}}) {
    SCOPED_TRACE(f.what);
    for (uint32_t threads : {1u, 4u}) {
      SCOPED_TRACE(threads);
      const std::string folder = out_.file(std::string(f.badRead ? "read" : "write") + std::to_string(threads));
      fs::create_directories(folder);
      source.faulty.badSectors.clear();
      if (f.badRead) source.faulty.badSectors.insert(bad);
      // Drive Q: holds 1.5 MiB of files: the second volume does not fit.
      if (!f.badRead) setenv("STAVEMARK_DRIVES", ("Q=" + folder + ",quota=1572864").c_str(), 1);
      const std::string prefix = f.badRead ? folder : std::string("Q:");
      {
        auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), U16(prefix + "/img").c_str(), u".vkz",
                                                            nullptr, kSplit);
        ASSERT_NE(writer, nullptr);
        std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
        builder->SetThreads(threads);
        builder->SetCompression({1, 16384});
        RestoreOptions options{};
        EXPECT_EQ(builder->AddPartition(source.record, options, nullptr), f.expected);
        EXPECT_FALSE(Files(folder).empty()) << "volumes were written before the failure";
      }
      unsetenv("STAVEMARK_DRIVES");
      EXPECT_TRUE(Files(folder).empty()) << "the volumes written so far are removed";
    }
  }
  FSProcessor::LimitMaxBufferSize(0);
}

// Restoring the FAT32 item with 1 and 4 inflate threads writes the same
// sectors; with a damaged chunk in the middle both stop with the same error
// after writing the same sectors before it.
TEST_F(ThreadedImage, RestoreWritesTheSameWhateverTheThreadCount) {
  ASSERT_EQ(sessiontest::selectPartition(1), 0u);
  engineCommand(81, 1);
  const uint32_t compression[2] = {3, 16384};
  engineCommand(80, reinterpret_cast<uintptr_t>(compression));
  const std::string folder = out_.file("restore");
  engineCommand(77, reinterpret_cast<uintptr_t>(Builder(folder, 1)));
  ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  const stvtest::Partition& p = disk_->partition(1);

  struct Outcome {
    const ErrorEntry* error;
    Bytes bytes;
    std::set<uint32_t> written;
  };
  auto restore = [&](uint32_t threads) {
    auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), U16(folder + "/img").c_str(), u".vkz", nullptr);
    EXPECT_NE(volumes, nullptr);
    std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes));
    EXPECT_NE(reader, nullptr);
    reader->SetThreads(threads);
    stvtest::RecordingDevice target(static_cast<uint32_t>(kDiskBytes / 512));
    Outcome o{stvtest::restore_item_as_stored(*reader, 1, target, p), target.bytes(), target.written};
    o.error = o.error ? o.error : reader->VerifyItem(1, nullptr);
    return o;
  };

  Outcome one = restore(1), four = restore(4);
  EXPECT_EQ(one.error, nullptr);
  EXPECT_EQ(four.error, nullptr);
  EXPECT_TRUE(one.bytes == four.bytes);
  const std::string image = out_.file("restored.img");
  std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(four.bytes.data()), four.bytes.size());
  const stvtest::Volume restored{image, p.start * 512, p.size * 512};
  stvtest::CheckResult check = stvtest::check_fs(restored, stvtest::FsKind::Fat32);
  EXPECT_TRUE(check.clean) << check.output;
  EXPECT_EQ(stvtest::read_file(restored, stvtest::FsKind::Fat32, "DATA/NOISE.BIN"), Noise(1500000, 1));

  // A changed byte in the middle of the second volume's chunk data.
  std::map<std::string, Bytes> files = Files(folder);
  ASSERT_GE(files.size(), 2u);
  const std::string second = std::next(files.begin())->first;
  {
    std::fstream f(folder + "/" + second, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(files[second].size() / 2));
    f.put(static_cast<char>(files[second][files[second].size() / 2] ^ 0x55));
  }
  one = restore(1);
  four = restore(4);
  ASSERT_NE(one.error, nullptr);
  EXPECT_EQ(four.error, one.error) << four.error->text << " / " << one.error->text;
  EXPECT_FALSE(one.written.empty()) << "chunks before the damage were written";
  EXPECT_EQ(four.written, one.written);
}

}  // namespace
