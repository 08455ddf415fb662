// Replays every fuzz target's stored corpus (seeds and the reproducers of
// mended faults) under the sanitizers; a reproducer that crashes again, or
// breaks its target's oracle, ends this test. Also checks that the targets
// reach what they are meant to test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "backup/archive/reader.h"
#include "engine/base/error.h"
#include "generic/iface.h"
#include "tests/backup/memory_file.h"
#include "tests/fuzz/fuzz_devices.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/fuzz/oracle.h"
#include "tests/fuzz/reader_walk.h"
#include "tests/fuzz/volume_templates.h"

// A reproducer of an allocation without bound fails here as it does under
// libFuzzer's limit (scripts/fuzz), instead of taking the machine's memory.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=512"; }

namespace {

namespace fs = std::filesystem;
using namespace volcore;

std::vector<uint8_t> Load(const fs::path& path) {
  // One read: the largest template is 35 MB.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

}  // namespace

namespace stvfuzz {
// Test names and failure messages show the target's name.
void PrintTo(const FuzzTarget& t, std::ostream* out) { *out << t.name; }
}  // namespace stvfuzz

namespace {

class Replay : public testing::TestWithParam<stvfuzz::FuzzTarget> {};

TEST_P(Replay, StoredCorpusRunsClean) {
  const fs::path folder = fs::path(std::getenv("STV_SOURCE_DIR")) / "tests/fuzz/corpus" / GetParam().name;
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(folder)) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no seeds in " << folder;
  for (const fs::path& input : inputs) {
    // Named before it runs: a crash ends the process.
    std::fprintf(stderr, "replaying %s\n", input.c_str());
    const std::vector<uint8_t> bytes = Load(input);
    GetParam().body(bytes.data(), bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, testing::ValuesIn(stvfuzz::kFuzzTargets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FuzzOracle, BrokenOraclesEndTheProcess) {
  std::vector<uint8_t> bytes(4 * 512);
  stvfuzz::SourceDevice source(bytes, 4);
  uint32_t done;
  EXPECT_TRUE(source.Transfer(kTransferRead, 3, bytes.data(), 1, done));
  EXPECT_FALSE(source.Transfer(kTransferRead, 3, bytes.data(), 2, done));
  EXPECT_DEATH(source.Transfer(kTransferWrite, 0, bytes.data(), 1, done), "written to the source");
  EXPECT_DEATH(stvfuzz::NotInternal(&ErrInternal, "step"), "internal error");
  stvfuzz::NotInternal(&ErrFatCorrupted, "step");
  stvfuzz::NotInternal(nullptr, "step");
}

// Each file system's restore seed reaches the restore target's last step: it
// restores file-system-wise into a partition of its own size and into one an
// eighth larger, where the file system is laid out anew.
TEST(FuzzSeeds, EachFileSystemRestoresIntoItsOwnSizeAndALargerOne) {
  stvfuzz::RegisterProcessors();
  const fs::path folder = fs::path(std::getenv("STV_SOURCE_DIR")) / "tests/fuzz/corpus/restore";
  for (const std::string name : {"fat12-disk", "ntfs", "ext2", "ext3", "swap", "reiserfs"}) {
    SCOPED_TRACE(name);
    archtest::MemoryFile file(Load(folder / ("seed-" + name)));
    std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(new archtest::BorrowedFile(file)));
    ASSERT_TRUE(reader && reader->CheckPassword("", 0));
    const uint32_t index = reader->GetItemCount() - 1;  // any disk item comes first
    PartitionInformation item;
    RestoreOptions options;
    ASSERT_FALSE(reader->GetItemInfo(index, item, options));
    for (uint32_t sectors : {item.fsSectors, item.fsSectors + item.fsSectors / 8}) {
      stvfuzz::SparseDevice device(stvfuzz::kDestinationStart + sectors);
      PartitionInformation destination = stvfuzz::Destination(device, sectors);
      FormatParameters params;
      InitFormatParams(params);
      params.kind = item.kind;
      const ErrorEntry* e = reader->RestorePartition(index, destination, params);
      EXPECT_EQ(e, nullptr) << sectors << " sectors: " << (e ? ErrorText(e) : "");
    }
  }
}

// Every template passes the full check with files on it, so the targets reach
// imaging and the restore side's check; with nothing laid over it, the
// target's oracles hold.
TEST(FuzzTemplates, PassTheCheckAndTheOracles) {
  stvfuzz::RegisterProcessors();
  std::vector<const stvfuzz::VolumeTemplate*> all;
  for (const auto& t : stvfuzz::FatTemplates()) all.push_back(&t);
  for (const auto& t : stvfuzz::NtfsTemplates()) all.push_back(&t);
  for (const auto& t : stvfuzz::ReiserTemplates()) all.push_back(&t);
  ASSERT_EQ(all.size(), 5u);
  for (const stvfuzz::VolumeTemplate* t : all) {
    SCOPED_TRACE(t->name);
    std::vector<uint8_t> bytes = t->bytes;
    stvfuzz::SourceDevice device(bytes, static_cast<uint32_t>(bytes.size() / 512));
    PartitionInformation record;
    InitPartitionInfo(record);
    record.device = &device;
    record.sectorSize = 512;
    record.sectorCount = record.fsSectors = device.lastSector + 1;
    record.kind = t->kind;
    ASSERT_EQ(CheckVolumeStrict(record), nullptr) << ErrorText(record.error);
    EXPECT_EQ(record.kind, t->kind);
    EXPECT_GE(record.fileCount, 3u);
    EXPECT_GE(t->metadata.size(), 4u);
    for (const auto& range : t->metadata) EXPECT_LE(uint64_t{range.first} + range.count, bytes.size() / 512);
  }
  const uint8_t pristine[][2] = {{0, 0}, {1, 0}, {2, 0}};
  for (const auto& input : pristine) stvfuzz::FuzzFatVolume(input, 2);
  stvfuzz::FuzzNtfsVolume(pristine[0], 2);
  stvfuzz::FuzzReiserVolume(pristine[0], 2);
}

// Laying bytes over a template changes only the metadata and is undone exactly.
TEST(FuzzTemplates, LayOverIsUndone) {
  const stvfuzz::VolumeTemplate& t = stvfuzz::FatTemplates()[1];
  std::vector<uint8_t> volume = t.bytes;
  std::vector<uint8_t> junk(3 * 512 + 7, 0xA5);
  auto changed = stvfuzz::LayOver(t, 0, junk.data(), junk.size(), volume);
  size_t total = 0;
  for (auto [at, n] : changed) {
    total += n;
    EXPECT_EQ(volume[at], 0xA5);
  }
  EXPECT_EQ(total, junk.size());
  EXPECT_NE(volume, t.bytes);
  stvfuzz::PutBack(t, changed, volume);
  EXPECT_EQ(volume, t.bytes);
}

TEST(ArchiveFuzz, SeedArchiveReadsAndMutationsNeverCrash) {
  {
    archtest::MemoryFile seed(stvfuzz::SeedArchive());
    std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(new archtest::BorrowedFile(seed)));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->GetItemCount(), 2u);
    std::unique_ptr<SafeInputStream> part(reader->OpenPartitionStream(1));
    ASSERT_NE(part, nullptr);
    std::vector<uint8_t> sector(512);
    uint32_t done;
    EXPECT_TRUE(part->Transfer(kTransferRead, 45, sector.data(), 1, done));
    std::unique_ptr<DiskInputStream> disk(reader->OpenDiskStream(0));
    ASSERT_NE(disk, nullptr);
    EXPECT_TRUE(disk->Transfer(kTransferRead, 19, sector.data(), 1, done));
  }
  std::vector<uint8_t> none;
  stvfuzz::FuzzArchiveReader(none.data(), 0);
  std::mt19937 gen(20261214);
  const size_t n = stvfuzz::SeedArchive().size();
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> input(3);
    input[0] = 0;
    uint16_t cut = round % 10 == 0 ? static_cast<uint16_t>(gen() % n) : 0;
    input[1] = static_cast<uint8_t>(cut);
    input[2] = static_cast<uint8_t>(cut >> 8);
    int flips = 1 + gen() % 4;
    for (int f = 0; f < flips; ++f) {
      uint16_t at = static_cast<uint16_t>(gen() % n);
      // Bias toward the tail: the stores, tables and trailers live there.
      if (gen() % 2) at = static_cast<uint16_t>(n - 1 - gen() % std::min<size_t>(n, 200));
      input.push_back(static_cast<uint8_t>(at));
      input.push_back(static_cast<uint8_t>(at >> 8));
      input.push_back(static_cast<uint8_t>(1u << (gen() % 8)));
    }
    stvfuzz::FuzzArchiveReader(input.data(), input.size());
  }
}

}  // namespace
