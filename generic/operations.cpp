// operations.cpp --- the named operations over the runner, each a fixed step mask
#include "generic/iface.h"

namespace volcore {

// The caller's record is the source and a fresh one the destination, which lets the outcome be
// judged before anything is replaced.
const ErrorEntry* OpenVolume(uint32_t mask, PartitionInformation& record) {
  PartitionInformation fresh{};
  fresh.device = record.device;
  fresh.startSector = record.startSector;
  fresh.sectorCount = record.sectorCount;
  fresh.cancelFlag = record.cancelFlag;
  fresh.sectorSize = record.device ? record.device->sectorSize : 0;

  const ErrorEntry* error = ProcessVolumeSafe(mask, nullptr, &record, &fresh, nullptr);
  // Errors are compared by address. Leaving here skips the assignment below, which is what
  // preserves the record after a cancelled scan.
  if (error == &ErrCanceled) return error;
  if (error) {
    fresh.error = error;
    // With detect clear, the next open takes the record's kind as given instead of trying other
    // kinds.
    fresh.detect = 0;
    fresh.checked = 0;
  }
  record = fresh;
  return error;
}

const ErrorEntry* CheckVolume(PartitionInformation& record) {
  return OpenVolume(kOpOpen | kOpCheck, record);
}

const ErrorEntry* CheckVolumeStrict(PartitionInformation& record) {
  return OpenVolume(kOpOpen | kOpCheck | kOpCheckFull, record);
}

const ErrorEntry* CalculateLayout(PartitionInformation& record, const FormatParameters& params) {
  // The record is both source and destination. No step here opens it, so the layout is calculated
  // with no source processor and no device attached.
  return ProcessVolumeSafe(kOpLayout, &params, &record, &record, nullptr);
}

const ErrorEntry* CalculateResize(PartitionInformation& destination,
                                  PartitionInformation& source, const FormatParameters& params) {
  // An error in the source record makes this fail with ErrResizeImpossible, unless params.kind is
  // 0.
  return ProcessVolumeSafe(kOpFromRecord | kOpLayout, &params, &source, &destination, nullptr);
}

const ErrorEntry* FormatVolume(PartitionInformation& record, const FormatParameters& params) {
  return ProcessVolumeSafe(kOpLayout | kOpFormat, &params, &record, &record, nullptr);
}

const ErrorEntry* CopyVolume(PartitionInformation& destination, PartitionInformation& source,
                             const FormatParameters& params, uint8_t* modified) {
  return ProcessVolumeSafe(kOpOpen | kOpCheck | kOpCheckFull | kOpLayout | kOpCopy, &params,
                           &source, &destination, modified);
}

const ErrorEntry* SetVolumeLabelOp(PartitionInformation& record, const FormatParameters& params,
                                   uint8_t* modified) {
  return ProcessVolumeSafe(kOpOpen | kOpLabel, &params, &record, &record, modified);
}

void BackupVolume(PartitionInformation& record, simpledisk* outputDevice,
                  ProgressCallback progress) {
  FormatParameters params{};
  // Naming the record's own kind turns on the checked test: an unchecked NTFS record (kind 4)
  // throws ErrBackupUnchecked, while kind 0 is imaged raw.
  params.kind = record.kind;
  params.progress = progress;
  ProcessVolume(kOpFromRecord | kOpImage, &params, &record, nullptr, nullptr, outputDevice);
}

void FinishVolumeRestore(PartitionInformation& record, const FormatParameters& params) {
  ProcessVolume(kOpFromRecord | kOpFinishRestore, &params, &record, nullptr, nullptr);
}

void PrepareSnapshotBitmap(PartitionInformation& record, NumberArray& regions, Bitmap& used) {
  ProcessVolume(kOpOpen | kOpCheck | kOpSnapshotMap, nullptr, &record, nullptr, nullptr, nullptr,
                &regions, &used);
}

void CheckVolumeThrowing(PartitionInformation& record) {
  // Results go straight into the caller's record, without the fresh copy that OpenVolume uses, so
  // a failing check can leave it partly updated.
  ProcessVolume(kOpOpen | kOpCheck | kOpCheckFull | kOpFromImage, nullptr, &record, &record,
                nullptr);
}

void RestoreWithResize(PartitionInformation& destination, PartitionInformation& source,
                       const FormatParameters& params) {
  // Apart from the image mark these are the steps of CopyVolume, but failures reach the caller as
  // exceptions.
  ProcessVolume(kOpOpen | kOpCheck | kOpCheckFull | kOpFromImage | kOpLayout | kOpCopy, &params,
                &source, &destination, nullptr);
}

}  // namespace volcore
