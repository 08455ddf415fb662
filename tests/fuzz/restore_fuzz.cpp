// Restore target. Input: an archive (one volume's logical stream). Every item
// of it (at most four) is analysed and restored with the real file-system
// processors into sparse memory disks: a disk item with RestoreDisk, a
// partition item sector for sector and file-system-wise, into a partition of
// its own size and into a larger one. Items claiming more than 64 MiB are only
// analysed. Oracles: no operation answers an internal
// error; a partition that the analysis checked and found clean, restored
// sector for sector, passes the full check on its destination. (A partition
// stored as checked was checked when it was imaged: the analysis takes the
// archive's word for it and reads nothing.)
#include <algorithm>
#include <cstdio>
#include <memory>

#include "backup/archive/reader.h"
#include "generic/iface.h"
#include "tests/backup/memory_file.h"
#include "tests/fuzz/fuzz_devices.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/fuzz/oracle.h"

namespace stvfuzz {

namespace {

using namespace volcore;

constexpr uint32_t kMostSectors = 1u << 17;
void RestoreItem(BackupImageReaderImp& reader, uint32_t index) {
  if (reader.IsDiskItem(index)) {
    DiskRecord disk;
    if (reader.GetDiskInfo(index, disk) || disk.sectorSize == 0 || disk.sectorSize > 4096) return;
    SparseDevice sink(1, disk.sectorSize);
    sink.lastSector = disk.lastSector;
    NotInternal(reader.RestoreDisk(index, &sink, nullptr, nullptr), "disk restore");
    return;
  }
  PartitionInformation item;
  RestoreOptions options;
  if (reader.GetItemInfo(index, item, options)) return;
  PartitionInformation analysed;
  InitPartitionInfo(analysed);
  const ErrorEntry* analysis = reader.AnalysePartition(index, analysed);
  NotInternal(analysis, "analysis");
  if (item.fsSectors > kMostSectors || item.sectorCount > kMostSectors || item.sectorSize != 512) return;

  SparseDevice sectorWise(kDestinationStart + item.fsSectors);
  PartitionInformation destination = Destination(sectorWise, item.fsSectors);
  FormatParameters params;
  InitFormatParams(params);
  const ErrorEntry* copied = reader.RestorePartition(index, destination, params);
  NotInternal(copied, "sector-wise restore");
  if (!item.checked && !analysis && !copied &&
      (item.kind == kFsFat16 || item.kind == kFsFat32 || item.kind == kFsNtfs)) {
    PartitionInformation check = Destination(sectorWise, item.fsSectors);
    check.kind = item.kind;
    if (const ErrorEntry* e = CheckVolumeStrict(check)) {
      std::fprintf(stderr, "check after restore: %s\n", ErrorText(e));
      Fail("a partition that analysed clean fails the check once restored");
    }
  }

  if (item.kind == kFsNone) return;
  SparseDevice fileWise(kDestinationStart + item.fsSectors);
  destination = Destination(fileWise, item.fsSectors);
  params.kind = item.kind;
  NotInternal(reader.RestorePartition(index, destination, params), "file-system-wise restore");

  // Into a partition an eighth larger: the file system is laid out anew and
  // its blocks moved, which a same-size restore never does.
  const uint32_t larger = item.fsSectors + std::max(item.fsSectors / 8, 64u);
  SparseDevice resized(kDestinationStart + larger);
  destination = Destination(resized, larger);
  NotInternal(reader.RestorePartition(index, destination, params), "file-system-wise restore, resized");
}

}  // namespace

void FuzzRestore(const uint8_t* data, size_t size) {
  RegisterProcessors();
  archtest::MemoryFile file(std::vector<uint8_t>(data, data + size));
  std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(new archtest::BorrowedFile(file)));
  if (!reader || !reader->CheckPassword("", 0)) return;
  const uint32_t count = std::min(reader->GetItemCount(), 4u);
  for (uint32_t i = 0; i < count; ++i) RestoreItem(*reader, i);
}

}  // namespace stvfuzz
