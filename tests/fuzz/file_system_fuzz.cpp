// FAT, NTFS and ReiserFS volume targets. Input: byte 0 picks the template
// (bits 0-1: FAT12, FAT16, FAT32; NTFS and ReiserFS have one) and how the
// partition record's size
// relates to the volume (bits 6-7: as made, an eighth short, an eighth past
// the device's end, the device cut to half); byte 1 picks the metadata range
// where the rest of the input starts to be laid over the volume.
//
// The volume is opened (detection, with the template's kind as hint) and
// quick-checked, then fully checked. A volume that passes is imaged into a
// sparse sink. Oracles: no operation answers an internal error; nothing is
// written to the source device; an image of a volume that passed the check
// passes the restore side's check with the same counts, and its restore
// fix-up succeeds.
#include <cstdio>
#include <memory>

#include "generic/iface.h"
#include "tests/fuzz/fuzz_devices.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/fuzz/oracle.h"
#include "tests/fuzz/volume_templates.h"

namespace stvfuzz {

namespace {

using namespace volcore;

bool SameCounts(const PartitionInformation& a, const PartitionInformation& b) {
  return a.kind == b.kind && a.fsSectors == b.fsSectors && a.blockCount == b.blockCount &&
         a.freeBlocks == b.freeBlocks && a.fileCount == b.fileCount && a.directoryCount == b.directoryCount &&
         a.dataBytes == b.dataBytes && a.badBlocks == b.badBlocks;
}

// Images a checked volume and checks the image as a restore would.
void ImageAndCheck(PartitionInformation& source) {
  // The whole partition: NTFS keeps its boot sector's copy after the file system.
  SparseDevice sink(source.sectorCount);
  const ErrorEntry* imaged = CatchError([&] { BackupVolume(source, &sink, nullptr); });
  NotInternal(imaged, "imaging");
  if (imaged) return;

  PartitionInformation image;
  InitPartitionInfo(image);
  image.device = &sink;
  image.sectorSize = 512;
  image.sectorCount = source.fsSectors;
  image.kind = source.kind;
  const ErrorEntry* checked = CatchError([&] { CheckVolumeThrowing(image); });
  if (checked) {
    std::fprintf(stderr, "restore side's check: %s\n", ErrorText(checked));
    Fail("the image of a checked volume fails the restore side's check");
  }
  if (!SameCounts(source, image)) Fail("the image's check counts differ from the volume's");

  PartitionInformation restored = source;
  restored.device = &sink;
  restored.startSector = 0;
  FormatParameters params;
  InitFormatParams(params);
  params.kind = source.kind;
  if (const ErrorEntry* e = CatchError([&] { FinishVolumeRestore(restored, params); })) {
    std::fprintf(stderr, "restore fix-up: %s\n", ErrorText(e));
    Fail("the restore fix-up of a checked volume's image fails");
  }
}

void FuzzVolume(const std::vector<VolumeTemplate>& templates, const uint8_t* data, size_t size) {
  RegisterProcessors();
  if (size < 2) return;
  const VolumeTemplate& t = templates[(data[0] & 3) % templates.size()];
  static std::vector<std::vector<uint8_t>> work(templates.size());
  std::vector<uint8_t>& volume = work[&t - templates.data()];
  if (volume.empty()) volume = t.bytes;
  const auto changed = LayOver(t, data[1] % t.metadata.size(), data + 2, size - 2, volume);

  const uint32_t sectors = static_cast<uint32_t>(t.bytes.size() / 512);
  uint32_t recordSectors = sectors, deviceSectors = sectors;
  switch (data[0] >> 6) {
    case 1: recordSectors -= sectors / 8; break;
    case 2: recordSectors += sectors / 8; break;
    case 3: deviceSectors /= 2; break;
  }
  SourceDevice device(volume, deviceSectors);
  PartitionInformation record;
  InitPartitionInfo(record);
  record.device = &device;
  record.sectorSize = 512;
  record.sectorCount = recordSectors;
  record.fsSectors = recordSectors;
  record.kind = t.kind;
  record.detect = 1;
  NotInternal(OpenVolume(kOpOpen | kOpCheck, record), "open and quick check");
  if (!record.error) {
    const ErrorEntry* full = CheckVolumeStrict(record);
    NotInternal(full, "full check");
    if (!full && record.kind == t.kind) ImageAndCheck(record);
  }
  PutBack(t, changed, volume);
}

}  // namespace

void FuzzFatVolume(const uint8_t* data, size_t size) { FuzzVolume(FatTemplates(), data, size); }
void FuzzNtfsVolume(const uint8_t* data, size_t size) { FuzzVolume(NtfsTemplates(), data, size); }
void FuzzReiserVolume(const uint8_t* data, size_t size) { FuzzVolume(ReiserTemplates(), data, size); }

}  // namespace stvfuzz
