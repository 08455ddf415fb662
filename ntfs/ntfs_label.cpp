// ntfs_label.cpp --- the volume label in $Volume and the boot-sector fix-ups after a restore
#include <cstring>
#include <vector>

#include "ntfs/ntfs_file.h"

namespace volcore {

using namespace ntfs;

uint32_t NTFSProcessor::LabelByteLength(const uint8_t* label) {
  for (uint32_t chars = 32; chars > 0; --chars)
    if (le::get16(label + 2 * (chars - 1)) != 0) return 2 * chars;
  return 0;
}

bool NTFSProcessor::WriteNTFSVolumeName(const uint8_t* newLabel) {
  FileRecord record(this);
  record.Read(kRecordVolume);
  File file(&record);
  FileRecord* holder = nullptr;
  uint8_t* a = file.FindAttr(kTypeVolumeName, 0, &holder);
  if (!a || AttrNonResident(a)) return false;
  const uint32_t n = LabelByteLength(newLabel);
  try {
    holder->ResizeAttr(a, le::get16(a + kAttrValueOffset) + n);
  } catch (const FullCopyingRequired&) {
    // No room for the longer name; nothing was written.
    return false;
  }
  le::put32(a + kAttrValueLength, n);
  std::memcpy(Value(a), newLabel, n);
  // A shorter name leaves old characters in the attribute's padding.
  uint8_t* valueEnd = Value(a) + n;
  std::memset(valueEnd, 0, a + AttrLength(a) - valueEnd);
  holder->Save();
  // The mirror must keep matching the first records, or tools refuse the
  // volume. Save left the record's on-disk bytes in its buffer.
  if (holder->number < mirrorRecords) {
    NTFSProcessor& io = remapping ? *copyTarget : *this;
    io.WriteSectors(io.mftMirrCluster * sectorsPerBlock + holder->number * recordSectors,
                    recordSectors, holder->buffer.data());
  }
  return true;
}

void NTFSProcessor::SetVolumeLabel(const FormatParameters& parameters) {
  LoadMFT();
  if (!parameters.setLabel) return;
  // Stopping half-way through a record write would damage $Volume.
  DetachCancelFlag();
  if (!WriteNTFSVolumeName(parameters.label)) Fail(ErrSetLabel);
  std::memcpy(label, parameters.label, sizeof label);
}

void NTFSProcessor::WriteBackupAtTotalSectors(NTFSProcessor& volume, const uint8_t* boot) {
  // The boot sector may come from an archive: a count that would put the
  // copy onto the clusters is not followed.
  const uint64_t total = le::get64(boot + kBootTotalSectors);
  if (total < uint64_t{volume.sectorsPerBlock} * volume.blockCount || total >= volume.sectorCount - 1) return;
  // Not counted as written: the progress totals of copy and format are fixed.
  const uint32_t counted = volume.sectorsWritten;
  volume.WriteSectors(static_cast<uint32_t>(total), 1, boot);
  volume.sectorsWritten = counted;
}

void NTFSProcessor::FinishRestore(const FormatParameters& parameters) {
  std::vector<uint8_t> boot(kSectorBytes);
  ReadSectors(0, 1, boot.data());
  if (!parameters.keepBootSector) {
    uint16_t heads = 0, sectorsPerTrack = 0;
    GetGeometry(heads, sectorsPerTrack);
    le::put16(&boot[kBootSectorsPerTrack], sectorsPerTrack);
    le::put16(&boot[kBootHeads], heads);
    le::put32(&boot[kBootHiddenSectors], startSector - parameters.hiddenBase);
    WriteSectors(0, 1, boot.data());
  }
  const uint32_t backup = midVolumeBackup ? (blockCount / 2) * sectorsPerBlock : partitionSectors - 1;
  WriteSectors(backup, 1, boot.data());
  if (!midVolumeBackup) WriteBackupAtTotalSectors(*this, boot.data());
}

}  // namespace volcore
