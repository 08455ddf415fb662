// Writes the fuzz targets' seed corpora into <folder>/<target>/seed-*: small
// archives and volumes made with the suite's own fixtures (mkfs tools, the
// archive builder). Usage: fuzz_make_seeds <corpus folder>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/volume_writer.h"
#include "engine/device/device_memory.h"
#include "generic/iface.h"
#include "host/win32_dir.h"
#include "library/endian.h"
#include "tests/backup/memory_file.h"
#include "tests/fuzz/oracle.h"
#include "tests/fuzz/reader_walk.h"
#include "tests/fuzz/volume_templates.h"
#include "tests/support/file_system.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace volcore;
using Bytes = std::vector<uint8_t>;

fs::path corpus;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(corpus / target);
  std::ofstream(corpus / target / ("seed-" + name), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::printf("%s/seed-%s: %zu bytes\n", target.c_str(), name.c_str(), bytes.size());
}

Bytes Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A small volume made by the real tools, as a memory device.
MemoryDevice MakeVolume(const stvtest::TempDir& dir, const std::string& name, uint64_t bytes,
                        const stvtest::FsSpec& spec) {
  const std::string image = stvtest::make_image(dir.file(name), bytes);
  stvtest::make_fs(stvtest::Volume{.image = image}, spec);
  return MemoryDevice(Load(image));
}

PartitionInformation Checked(MemoryDevice& device, uint8_t kind) {
  PartitionInformation r;
  InitPartitionInfo(r);
  r.device = &device;
  r.sectorSize = 512;
  r.sectorCount = r.fsSectors = device.lastSector + 1;
  r.kind = kind;
  r.detect = kind != kFsNone;
  if (const ErrorEntry* e = CheckVolumeStrict(r)) {
    std::fprintf(stderr, "seed volume fails its check: %s\n", ErrorText(e));
    std::exit(1);
  }
  return r;
}

RestoreOptions Options(bool sectorMode) {
  RestoreOptions o{};
  o.sectorMode = sectorMode;
  o.isPrimary = 1;
  std::memset(o.letters, kNoLetter, sizeof o.letters);
  for (uint32_t& n : o.numbers) n = kNoNumber;
  return o;
}

// Items: a disk item over the volume's first sector when `disk`, then the partition.
void AddItems(BackupImageBuilderImp& builder, MemoryDevice& device, const PartitionInformation& record,
              bool disk, bool sectorMode) {
  if (disk) {
    DiskRecord d{};
    d.diskIndex = 1;
    d.lastSector = device.lastSector;
    d.sectorsPerTrack = 63;
    d.maxHead = 15;
    d.sectorSize = 512;
    SectorRange first{0, 1};
    if (builder.AddDisk(d, &device, &first, 1, nullptr, nullptr)) std::exit(1);
  }
  if (builder.AddPartition(record, Options(sectorMode), nullptr) || builder.FinishArchive()) std::exit(1);
}

// A password and a comment: the password is the one the reader walk tries, so
// a protected seed opens and the walk goes on to its items.
void Protect(BackupImageBuilderImp& builder) {
  builder.SetPassword("x", 1);
  const char16_t comment[] = u"seed";
  builder.SetComments(comment, sizeof comment - sizeof comment[0]);
}

// The archive as one logical stream.
Bytes Archive(MemoryDevice& device, const PartitionInformation& record, bool disk, bool sectorMode,
              bool protect = false) {
  archtest::MemoryFile file;
  std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(new archtest::BorrowedFile(file)));
  builder->SetCompression({.level = 9});
  if (protect) Protect(*builder);
  AddItems(*builder, device, record, disk, sectorMode);
  return file.bytes;
}

// The archive split into volumes of `limit` bytes, in the volume files target's form.
Bytes SplitArchive(const stvtest::TempDir& dir, MemoryDevice& device, const PartitionInformation& record,
                   uint64_t limit, bool protect = false) {
  const std::string prefix = dir.file("split" + std::to_string(limit) + "-");
  const std::u16string folder(dir.path().begin(), dir.path().end());
  const std::string base = fs::path(prefix).filename().string();
  // The cached file space: volumes of any size (the unbuffered one rounds to sectors).
  auto* space = new backupmedia::FileSpaceWrapper(
      static_cast<ro_dir*>(get_current_dir()->open_dir((folder + u"/").c_str())));
  auto* writer = new backupmedia::MultiFileArchiveWriter(space, std::u16string(base.begin(), base.end()), u".vkz",
                                                         nullptr, limit);
  std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
  if (protect) Protect(*builder);
  AddItems(*builder, device, record, true, false);
  builder.reset();
  std::vector<Bytes> volumes;
  for (uint32_t k = 1; fs::exists(prefix + std::to_string(k) + ".vkz"); ++k)
    volumes.push_back(Load(prefix + std::to_string(k) + ".vkz"));
  volumes.push_back(Load(prefix + ".vkz"));
  const uint32_t n = static_cast<uint32_t>(volumes.size());
  if (n > 8) std::exit(1);
  Bytes input{static_cast<uint8_t>((n - 1) | ((n - 1) << 3))};
  for (uint32_t k = 0; k + 1 < n; ++k) {
    input.resize(input.size() + 4);
    le::put32(input.data() + input.size() - 4, static_cast<uint32_t>(volumes[k].size()));
  }
  for (const Bytes& v : volumes) input.insert(input.end(), v.begin(), v.end());
  return input;
}

// A whole archive in the archive reader target's form.
Bytes ReaderInput(const Bytes& archive) {
  Bytes input{0x80};
  input.insert(input.end(), archive.begin(), archive.end());
  return input;
}

// Template `index`'s metadata from range `range` on, as a volume target's input.
Bytes Overlay(const stvfuzz::VolumeTemplate& t, uint8_t index, uint8_t range, size_t most) {
  Bytes input{index, range};
  for (size_t r = range; r < t.metadata.size() && input.size() < most + 2; ++r) {
    const uint8_t* at = t.bytes.data() + size_t{t.metadata[r].first} * 512;
    input.insert(input.end(), at, at + std::min<size_t>(t.metadata[r].count * 512, most + 2 - input.size()));
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder>\n");
    return 2;
  }
  corpus = argv[1];
  stvfuzz::RegisterProcessors();
  stvtest::TempDir dir;

  Write("archive_reader", "whole", ReaderInput(stvfuzz::SeedArchive()));
  Write("archive_reader", "flips", {0, 0, 0, 0x40, 0, 1});

  MemoryDevice fat = MakeVolume(dir, "fat12.img", 1200 * 512,
                                {.kind = stvtest::FsKind::Fat12, .label = "SEED", .hidden_sectors = 0,
                                 .files = {stvtest::File("README.TXT", "hello\n"),
                                           stvtest::File("DOCS/A.TXT", std::string(3000, 'a'))}});
  PartitionInformation fatRecord = Checked(fat, kFsFat16);
  MemoryDevice ntfs = MakeVolume(dir, "ntfs.img", 2 << 20,
                                 {.kind = stvtest::FsKind::Ntfs, .label = "SEED", .cluster_size = 4096,
                                  .hidden_sectors = 0,
                                  .files = {stvtest::File("a.txt", std::string(5000, 'a')),
                                            stvtest::File("b.txt", "bee")}});
  PartitionInformation ntfsRecord = Checked(ntfs, kFsNtfs);
  Write("restore", "fat12-disk", Archive(fat, fatRecord, true, false));
  Write("restore", "ntfs", Archive(ntfs, ntfsRecord, false, false));
  Write("restore", "fat12-sectors", Archive(fat, fatRecord, false, true));
  // Imaged sector for sector without a check, as a locked volume is: only
  // such items are checked by the analysis before a restore.
  PartitionInformation fatUnchecked = fatRecord, ntfsUnchecked = ntfsRecord;
  fatUnchecked.checked = ntfsUnchecked.checked = 0;
  Write("restore", "fat12-unchecked", Archive(fat, fatUnchecked, false, true));
  Write("restore", "ntfs-unchecked", Archive(ntfs, ntfsUnchecked, false, true));
  // The Linux file systems restored, each as one partition item.
  struct Linux {
    const char* name;
    stvtest::FsKind fs;
    uint8_t kind;
    uint64_t bytes;
  };
  for (const Linux& l : {Linux{"ext2", stvtest::FsKind::Ext2, kFsExt2, 2 << 20},
                         Linux{"ext3", stvtest::FsKind::Ext3, kFsExt3, 4 << 20},
                         Linux{"swap", stvtest::FsKind::Swap, kFsLinuxSwap, 1 << 20}}) {
    stvtest::FsSpec spec{.kind = l.fs, .cluster_size = l.fs == stvtest::FsKind::Swap ? 0u : 1024u};
    if (l.fs != stvtest::FsKind::Swap)
      spec.files = {stvtest::File("a.txt", std::string(5000, 'a')), stvtest::File("dir/b.txt", "bee")};
    MemoryDevice volume = MakeVolume(dir, std::string(l.name) + ".img", l.bytes, spec);
    PartitionInformation record = Checked(volume, l.kind);
    Write("restore", l.name, Archive(volume, record, false, false));
    if (l.kind == kFsExt3) {
      // A protected archive of a real file system, whole and cut into volumes.
      Write("archive_reader", "ext3-protected", ReaderInput(Archive(volume, record, true, false, true)));
      Write("volume_files", "ext3-protected-split", SplitArchive(dir, volume, record, 1500, true));
    }
  }
  MemoryDevice reiser(stvfuzz::ReiserTemplates()[0].bytes);
  Write("restore", "reiserfs", Archive(reiser, Checked(reiser, kFsReiser), false, false));
  Write("volume_files", "fat12-split", SplitArchive(dir, fat, fatRecord, 400));
  Write("volume_files", "fat12-single", SplitArchive(dir, fat, fatRecord, 0));
  Write("archive_reader", "fat12-sectors", ReaderInput(Archive(fat, fatRecord, true, true)));

  const auto& fats = stvfuzz::FatTemplates();
  for (uint8_t i = 0; i < fats.size(); ++i) {
    const auto& t = fats[i];
    // Boot sector, the first FAT, the root (FAT12/16) and the first directory clusters.
    size_t firstFat = 1;
    while (t.metadata[firstFat].first != le::get16(t.bytes.data() + 14)) ++firstFat;
    for (size_t r : {size_t{0}, firstFat, t.metadata.size() - 9, t.metadata.size() - 8})
      Write("fat_volume", t.name + "-" + std::to_string(r), Overlay(t, i, static_cast<uint8_t>(r), 2048));
  }
  const auto& nt = stvfuzz::NtfsTemplates()[0];
  for (size_t r : {size_t{0}, size_t{1}, size_t{2}, size_t{17}, nt.metadata.size() - 3, nt.metadata.size() - 2,
                   nt.metadata.size() - 1})
    Write("ntfs_volume", "ntfs-" + std::to_string(r), Overlay(nt, 0, static_cast<uint8_t>(r), 4096));

  // Superblock, bitmap, journal header, root and the last leaf.
  const auto& rs = stvfuzz::ReiserTemplates()[0];
  for (size_t r : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, rs.metadata.size() - 1})
    Write("reiserfs_volume", "reiserfs-" + std::to_string(r), Overlay(rs, 0, static_cast<uint8_t>(r), 4096));

  // Each Linux template as made (bit 7: 2048-byte sectors), and one flip in
  // the ext2 superblock's block-size field and in the swap header's last page.
  for (uint8_t pick : {0, 1, 2, 0x81, 0x82}) Write("linux_volume", "pick-" + std::to_string(pick), {pick});
  Write("linux_volume", "ext2-block-size-flip", {0, 0x18, 0x04, 0x00, 0x01});
  Write("linux_volume", "swap-last-page-flip", {2, 0x04, 0x04, 0x00, 0x80});
  return 0;
}
