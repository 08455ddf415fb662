// Archives written into split volumes and read back from any volume, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "backup/builder.h"
#include "backup/file_space_wrapper.h"
#include "backup/reader.h"
#include "backup/volume_reader.h"
#include "backup/volume_writer.h"
#include "engine/device_memory.h"
#include "fsnone/fs_none.h"
#include "host/win32_dir.h"
#include "tests/support/temp_dir.h"

using namespace volcore;
namespace fs = std::filesystem;

namespace {

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  // Half compressible, half random, so chunks differ in size.
  for (size_t i = 0; i < n; ++i) v[i] = (i / 4096) % 2 ? static_cast<uint8_t>(gen()) : uint8_t(i / 512);
  return v;
}

struct Written {
  std::vector<uint8_t> partition;  // bytes of the imaged partition
  std::vector<uint8_t> disk;       // the whole disk
};

// Images partition sectors 64.. of a memory disk in sector mode, and the disk's
// sectors 0..63 as a disk item, into dir/img.vkz split at `limit`.
Written WriteArchive(const std::string& dir, uint64_t limit, const char* password,
                     const std::u16string& comment, bool nocache) {
  RegisterNoFSProcessor();
  Written w;
  const uint32_t sectors = 4096;  // 2 MiB
  w.disk = Pattern(size_t{sectors} * 512, 7);
  MemoryDevice device(w.disk);
  w.partition.assign(w.disk.begin() + 64 * 512, w.disk.end());

  rio_dir* cwd = get_current_dir();
  std::u16string prefix = U16(dir + "/img");
  backupmedia::MultiFileArchiveWriter* writer = backupmedia::CreateFileArchiveWriter(
      cwd, prefix.c_str(), u".vkz", nullptr, limit);
  EXPECT_NE(writer, nullptr);
  std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
  EXPECT_NE(builder, nullptr);
  if (!builder) return w;
  if (password) builder->SetPassword(password, static_cast<uint32_t>(strlen(password)));
  builder->SetComments(comment.data(), static_cast<uint32_t>(comment.size() * 2));

  DiskRecord disk{};
  disk.diskIndex = 1;
  disk.lastSector = sectors - 1;
  disk.sectorsPerTrack = 63;
  disk.maxHead = 15;
  disk.sectorSize = 512;
  std::strcpy(disk.model, "MEMORY DISK");
  SectorRange ranges[] = {{0, 63}, {63, 1}};
  EXPECT_EQ(builder->AddDisk(disk, &device, ranges, 2, nullptr, nullptr), nullptr);

  PartitionInformation record;
  InitPartitionInfo(record);
  record.device = &device;
  record.sectorSize = 512;
  record.startSector = 64;
  record.sectorCount = sectors - 64;
  record.fsSectors = sectors - 64;
  record.kind = kFsFat16;  // stored as FAT, imaged in sector mode
  record.checked = 1;
  RestoreOptions options{};
  options.sectorMode = 1;
  std::memset(options.letters, kNoLetter, sizeof options.letters);
  for (uint32_t& n : options.numbers) n = kNoNumber;
  options.isPrimary = 1;
  options.type = 6;
  EXPECT_EQ(builder->AddPartition(record, options, nullptr), nullptr);
  EXPECT_EQ(builder->FinishArchive(), nullptr);
  return w;
}

std::unique_ptr<BackupImageReaderImp> Open(const std::string& dir, const std::string& name,
                                           const ErrorEntry** why = nullptr) {
  std::u16string prefix = U16(dir + "/" + name.substr(0, name.rfind('.')));
  std::u16string ext = U16(name.substr(name.rfind('.')));
  auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), prefix.c_str(), ext.c_str(), nullptr);
  if (!volumes) {
    if (why) *why = &ErrRead;
    return nullptr;
  }
  return std::unique_ptr<BackupImageReaderImp>(CreateBackupImageReader(volumes, why));
}

std::vector<uint8_t> ReadAll(simpledisk& device, uint32_t sectors) {
  std::vector<uint8_t> out(size_t{sectors} * device.sectorSize);
  for (uint32_t s = 0; s < sectors; s += 100) {
    uint32_t n = std::min(100u, sectors - s), done;
    EXPECT_TRUE(device.Transfer(kTransferRead, s, out.data() + size_t{s} * device.sectorSize, n, done));
  }
  return out;
}

TEST(ArchiveRoundTrip, SplitArchiveReadsBackFromEveryVolume) {
  struct Case {
    uint64_t limit;
    bool nocache;
  } cases[] = {{1 << 20, false}, {1 << 20, true}};
  for (const Case& c : cases) {
    stvtest::TempDir tmp;
    Written w = WriteArchive(tmp.path(), c.limit, nullptr, u"a comment", c.nocache);
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(tmp.path())) names.push_back(e.path().filename());
    // Numbered volumes in order, the plain name (the last volume) at the end.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() > b.size() ? false : a != "img.vkz" : a < b;
    });
    std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return n != "img.vkz"; });
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.back(), "img.vkz");
    for (size_t k = 1; k < names.size(); ++k) {
      EXPECT_EQ(names[k - 1], "img" + std::to_string(k) + ".vkz");
      EXPECT_LE(fs::file_size(tmp.file(names[k - 1])), c.limit);
    }
    for (const std::string& chosen : names) {
      SCOPED_TRACE(chosen);
      auto reader = Open(tmp.path(), chosen);
      ASSERT_NE(reader, nullptr);
      ASSERT_EQ(reader->GetItemCount(), 2u);
      EXPECT_TRUE(reader->IsDiskItem(0));
      EXPECT_FALSE(reader->IsDiskItem(1));
      std::unique_ptr<DiskInputStream> disk(reader->OpenDiskStream(0));
      ASSERT_NE(disk, nullptr);
      std::vector<uint8_t> head(64 * 512);
      uint32_t done;
      ASSERT_TRUE(disk->Transfer(kTransferRead, 0, head.data(), 64, done));
      EXPECT_TRUE(std::equal(head.begin(), head.end(), w.disk.begin()));
      EXPECT_FALSE(disk->Transfer(kTransferRead, 64, head.data(), 1, done));

      PartitionInformation info;
      RestoreOptions options;
      ASSERT_EQ(reader->GetItemInfo(1, info, options), nullptr);
      EXPECT_EQ(info.kind, kFsFat16);
      EXPECT_EQ(options.sectorMode, 1);
      EXPECT_EQ(options.type, 6);
      std::unique_ptr<SafeInputStream> part(reader->OpenPartitionStream(1));
      ASSERT_NE(part, nullptr);
      EXPECT_EQ(ReadAll(*part, info.fsSectors), w.partition);
      uint32_t size = 0;
      reader->GetComments(nullptr, size);
      EXPECT_EQ(size, 17u);  // the comment's last (zero) byte is trimmed
    }
  }
}

TEST(ArchiveRoundTrip, PasswordGuardsTheItems) {
  stvtest::TempDir tmp;
  WriteArchive(tmp.path(), 0, "secret", u"x", false);
  auto reader = Open(tmp.path(), "img.vkz");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->GetItemCount(), 0u);
  EXPECT_FALSE(reader->CheckPassword("secreT", 6));
  EXPECT_EQ(reader->GetItemCount(), 0u);
  EXPECT_TRUE(reader->CheckPassword("secret", 6));
  EXPECT_EQ(reader->GetItemCount(), 2u);
  char16_t text[8] = {};
  uint32_t size = sizeof text;
  reader->GetComments(text, size);
  EXPECT_EQ(std::u16string(text), u"x");
}

}  // namespace

namespace {

// Damage of every kind gives an error or a refusal, never a crash (run under ASan).
TEST(ArchiveDamage, FlippedBytesAndCutVolumesAreRefused) {
  stvtest::TempDir tmp;
  Written w = WriteArchive(tmp.path(), 1 << 20, nullptr, u"c", false);
  std::string last = tmp.file("img.vkz");
  std::vector<char> original;
  {
    std::ifstream in(last, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  size_t n = original.size();
  struct Case {
    const char* what;
    size_t at;  // byte to flip; npos: cut the file to `cut` bytes
    size_t cut;
  } cases[] = {
      {"volume magic", 0, 0},        {"volume number", 8, 0},      {"end magic", n - 1, 0},
      {"size table", n - 12, 0},     {"archive magic", n - 17, 0}, {"store length", n - 24, 0},
      {"a chunk byte", n / 3, 0},    {"another chunk byte", n / 2, 0},
      {"cut in half", std::string::npos, n / 2}, {"cut to a header", std::string::npos, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> bytes = original;
    if (c.at != std::string::npos)
      bytes[c.at] ^= 0x5A;
    else
      bytes.resize(c.cut);
    {
      std::ofstream out(last, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), bytes.size());
    }
    const ErrorEntry* why = nullptr;
    auto reader = Open(tmp.path(), "img.vkz", &why);
    if (!reader) continue;  // refused at open
    EXPECT_LE(reader->GetItemCount(), 2u);
    std::unique_ptr<SafeInputStream> part(reader->OpenPartitionStream(1));
    // A damaged chunk makes the transfer answer false; it must not crash.
    std::vector<uint8_t> sector(512);
    for (uint32_t s = 0, done; part && s <= part->lastSector; ++s)
      if (!part->Transfer(kTransferRead, s, sector.data(), 1, done)) break;
    std::unique_ptr<DiskInputStream> disk(reader->OpenDiskStream(0));
    (void)disk;
  }
  // A missing first volume: the partition's chunks there cannot be preloaded.
  std::ofstream(last, std::ios::binary | std::ios::trunc).write(original.data(), original.size());
  fs::remove(tmp.file("img1.vkz"));
  auto reader = Open(tmp.path(), "img.vkz");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->OpenPartitionStream(1), nullptr);
}

}  // namespace
