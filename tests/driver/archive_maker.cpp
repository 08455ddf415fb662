// archive_maker.cpp --- one-partition archives for the driver tests
#include "archive_maker.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/volume_writer.h"
#include "engine/device/device_memory.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "host/win32_dir.h"
#include "tests/support/image_file_device.h"
#include "tests/support/volume.h"

namespace fs = std::filesystem;

namespace drvtest {

// Makes a disk image with one file system and turns its partition into an archive with the
// engine's own builder. The image is patched if asked, checked as a volume, and then read by the
// builder through a device that is either a copy in memory or the image file itself. The names of
// the finished volumes are gathered from the folder at the end. Small helpers read and write whole
// files and make repeatable noise.
Bytes ReadHost(const std::string& path) {
  const std::string whole = stvtest::read_whole(path);
  return Bytes(whole.begin(), whole.end());
}

void WriteHost(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), b.size());
}

Bytes Noise(size_t n, uint32_t seed) {
  Bytes b(n);
  // The standard fixes the sequence of mt19937, so a seed gives the same bytes on every platform;
  // each byte is the low one of a 32-bit draw.
  std::mt19937 gen(seed);
  for (uint8_t& c : b) c = static_cast<uint8_t>(gen());
  return b;
}

MadeArchive MakeArchive(const std::string& folder, const std::string& prefix, const ArchiveSpec& spec) {
  MadeArchive made;
  made.disk = stvtest::make_disk(folder + "/" + prefix + ".img", spec.diskBytes, {{.fs = spec.fs}});
  const stvtest::Partition& part = made.disk.partition(1);
  const bool loaded = spec.diskBytes <= kLoadedDiskBytes;
  if (!loaded && spec.patch) throw std::runtime_error("a disk past kLoadedDiskBytes takes no patch");
  Bytes image = loaded ? ReadHost(made.disk.path) : Bytes();
  if (spec.patch && !spec.patchAfterCheck) {
    // A patch made here also goes to the image file and must survive the check below. One made
    // after the check changes just the bytes in memory, and the file keeps the unpatched disk.
    spec.patch(image, part);
    WriteHost(made.disk.path, image);
  }
  std::unique_ptr<volcore::simpledisk> device;
  if (loaded) device = std::make_unique<volcore::MemoryDevice>(image);
  else device = std::make_unique<stvtest::ImageFileDevice>(made.disk.path);
  volcore::RegisterNoFSProcessor();
  volcore::RegisterFAT16Processor();
  volcore::RegisterFAT32Processor();
  volcore::RegisterNTFSProcessor();
  volcore::PartitionInformation record;
  volcore::InitPartitionInfo(record);
  record.device = device.get();
  record.sectorSize = 512;
  record.startSector = static_cast<uint32_t>(part.start);
  record.sectorCount = static_cast<uint32_t>(part.size);
  record.fsSectors = record.sectorCount;
  // Any kind other than FAT32 and NTFS is taken as FAT16.
  record.kind = spec.fs.kind == stvtest::FsKind::Fat32  ? volcore::kFsFat32
                : spec.fs.kind == stvtest::FsKind::Ntfs ? volcore::kFsNtfs
                                                        : volcore::kFsFat16;
  record.detect = 1;
  // Nonzero means failure.
  if (volcore::CheckVolumeStrict(record)) throw std::runtime_error("the partition does not check");
  if (loaded) {
    if (spec.patch && spec.patchAfterCheck) spec.patch(image, part);
    // Cut out after the last patch and before the image is moved away, so it equals what the
    // builder reads.
    made.partition.assign(image.begin() + static_cast<long>(part.start * 512),
                          image.begin() + static_cast<long>((part.start + part.size) * 512));
    // Replaces the device used for the check, so the builder sees the late patch. The record still
    // points to the old device, which is why its pointer is set again below.
    device = std::make_unique<volcore::MemoryDevice>(std::move(image));
  }
  record.device = device.get();
  const std::string base = folder + "/" + prefix;
  // The path is widened byte by byte, which is right for ASCII names.
  auto* writer = backupmedia::CreateFileArchiveWriter(
      get_current_dir(), std::u16string(base.begin(), base.end()).c_str(), u".vkz", nullptr, spec.split);
  std::unique_ptr<volcore::BackupImageBuilderImp> builder(volcore::CreateBackupImageBuilder(writer));
  if (!builder) throw std::runtime_error("no builder");
  if (!spec.password.empty())
    builder->SetPassword(spec.password.data(), static_cast<uint32_t>(spec.password.size()));
  volcore::RestoreOptions options{};
  options.sectorMode = spec.sectorMode;
  options.type = part.type;
  // memset fills single bytes, enough for the letters; the numbers are 32 bits wide and are set
  // one by one.
  std::memset(options.letters, volcore::kNoLetter, sizeof options.letters);
  for (uint32_t& n : options.numbers) n = volcore::kNoNumber;
  // FinishArchive runs only if AddPartition answered 0.
  if (builder->AddPartition(record, options, nullptr) || builder->FinishArchive())
    throw std::runtime_error("imaging failed");
  // Counts up to the first missing number, so the prefix must be new in its folder, or old volumes
  // would be listed as well. Three volumes of "a" give a1.vkz, a2.vkz and a.vkz.
  for (int k = 1; fs::exists(base + std::to_string(k) + ".vkz"); ++k)
    made.volumes.push_back(prefix + std::to_string(k) + ".vkz");
  made.volumes.push_back(prefix + ".vkz");
  return made;
}

}  // namespace drvtest
