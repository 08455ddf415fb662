// iface.h --- processor factory and the generic operation engine
//
// A table of creators makes a processor for a file-system kind; detection
// tries the kinds in a fixed order; ProcessVolume runs a subset of eleven
// steps chosen by a mask. Callers describe partitions with
// PartitionInformation and new layouts with FormatParameters records.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/error.h"
#include "generic/fs.h"
#include "generic/partition_info.h"

namespace volcore {

// Internal errors of the operation engine.
inline constexpr ErrorEntry ErrNoSourceDrive{1, "Internal error: source drive not specified in generic\\iface"};
inline constexpr ErrorEntry ErrNoDestinationDrive{1, "Internal error: destination drive not specified in generic\\iface"};
inline constexpr ErrorEntry ErrBackupUnchecked{1, "Internal error: unable to backup unchecked filesystem in generic\\iface"};
inline constexpr ErrorEntry ErrUnexpectedResize{1, "Internal error: unexpected ResizeRequired exception in generic\\iface"};

// ---- Factory ----

// Allocates and constructs one processor, not yet attached (or null).
using ProcessorCreator = FSProcessor* (*)();

// Creators by file-system kind 0..8. Entry 0 is filled at session start
// (RegisterNoFSProcessor), 1..7 by registerFileSystems; 8 stays empty.
extern ProcessorCreator ProcessorCreators[kFsKindCount];

// Module registrations: each stores its creator in its entry of
// ProcessorCreators. Each module defines its own; the ReiserFS registration
// (generic/linux_modules.cpp) leaves its entry empty until that module exists.
void RegisterFAT16Processor();     // entry 5
void RegisterFAT32Processor();     // entry 6
void RegisterNTFSProcessor();      // entry 4
void RegisterExt2fsProcessor();    // entry 3
void RegisterExt3fsProcessor();    // entry 2
void RegisterReiserFSProcessor();  // entry 1
void RegisterLinuxSwapProcessor(); // entry 7

// Registers every file-system module, then sets the registered flag. Called
// once by the application at start-up. (Links the FAT, NTFS, ext2fs and
// linuxswap modules.)
void registerFileSystems();
// The registered flag: while clear, partition types map to kind 0. It lives
// with the creator table, so that reading it does not link every module.
bool fileSystemsRegistered();
void markFileSystemsRegistered();

// A new processor of `kind`. A kind outside 0..8 or an empty entry throws
// InvalidFileSystem ("Invalid format").
std::unique_ptr<FSProcessor> CreateFSProcessor(uint8_t kind);

// Creates the processor of `kind`, attaches it to the record's partition and
// opens it. A zero sectorCount throws "Invalid partition size". An
// ErrorInSuperblock from Open leaves with the processor's kind filled in.
std::unique_ptr<FSProcessor> OpenFileSystem(const PartitionInformation& record, uint8_t kind);

// Tries `hint` first (unless 0), then kinds 1..8. Only InvalidFileSystem moves
// on to the next kind. When none opens: hint 0 gives the no-file-system
// processor; any other hint throws InvalidFileSystem.
std::unique_ptr<FSProcessor> DetectFileSystem(const PartitionInformation& record, uint8_t hint);

// ---- The operation runner ----

// Step bits, listed in the order their steps run.
inline constexpr uint32_t kOpOpen = 0x001;  // open the source
inline constexpr uint32_t kOpCheck = 0x002;  // check the source
inline constexpr uint32_t kOpCheckFull = 0x004;  // full check, mark the result record checked
inline constexpr uint32_t kOpFromImage = 0x008;  // the source is read from an image archive
inline constexpr uint32_t kOpSnapshotMap = 0x800;  // hand out the live-imaging map
inline constexpr uint32_t kOpFromRecord = 0x010;  // rebuild the source processor from its record
inline constexpr uint32_t kOpLabel = 0x020;  // set the volume label
inline constexpr uint32_t kOpLayout = 0x040;  // create the destination and compute its layout
inline constexpr uint32_t kOpFormat = 0x080;  // format the destination
inline constexpr uint32_t kOpCopy = 0x100;  // copy the source into the destination
inline constexpr uint32_t kOpImage = 0x200;  // copy the source's used sectors to an output device
inline constexpr uint32_t kOpFinishRestore = 0x400;  // restore fix-up of the source

// Runs the steps of `mask`. `params` may be null (read as zeros); `source` and
// `destination` may be null where the mask does not need them, and may be the
// same record. `modified` (may be null) is set to 1 when a failing label or
// copy step had already written sectors. `outputDevice` is the target of
// kOpImage; `regions` and `used` receive the map of kOpSnapshotMap.
// Failures are thrown.
void ProcessVolume(uint32_t mask, const FormatParameters* params, PartitionInformation* source,
                   PartitionInformation* destination, uint8_t* modified,
                   simpledisk* outputDevice = nullptr, NumberArray* regions = nullptr,
                   Bitmap* used = nullptr);

// ProcessVolume with NewHandler in force; answers the error (null on
// success) instead of throwing. A ResizeRequired with kOpLabel in the mask
// reruns as a copy with a new layout (mask 0x147) that carries the label.
const ErrorEntry* ProcessVolumeSafe(uint32_t mask, const FormatParameters* params,
                                    PartitionInformation* source,
                                    PartitionInformation* destination, uint8_t* modified);

// ---- Named operations ----

// Rescans the record's partition (mask 3 or 7) into a fresh record that
// replaces the caller's; on cancellation the record stays as it was. On
// failure the new record carries the error with detect and checked clear.
const ErrorEntry* OpenVolume(uint32_t mask, PartitionInformation& record);
const ErrorEntry* CheckVolume(PartitionInformation& record);        // quick, not marked checked
const ErrorEntry* CheckVolumeStrict(PartitionInformation& record);  // full, marked checked
// Layout of a new file system of params.kind on the record's partition,
// without touching the disk; results into the record.
const ErrorEntry* CalculateLayout(PartitionInformation& record, const FormatParameters& params);
// Layout of a resized copy of the source from its record alone.
const ErrorEntry* CalculateResize(PartitionInformation& destination,
                                  PartitionInformation& source, const FormatParameters& params);
const ErrorEntry* FormatVolume(PartitionInformation& record, const FormatParameters& params);
// Opens and fully checks the source, computes the destination layout and
// copies file-system-wise (move, copy or resize).
const ErrorEntry* CopyVolume(PartitionInformation& destination, PartitionInformation& source,
                             const FormatParameters& params, uint8_t* modified);
const ErrorEntry* SetVolumeLabelOp(PartitionInformation& record, const FormatParameters& params,
                                   uint8_t* modified);
// Images the partition from its checked record onto `outputDevice`. Throws.
void BackupVolume(PartitionInformation& record, simpledisk* outputDevice,
                  ProgressCallback progress);
// After a sector-for-sector restore: rebuild from the record, FinishRestore. Throws.
void FinishVolumeRestore(PartitionInformation& record, const FormatParameters& params);
// Opens, quick-checks and hands out the live-imaging map. Throws.
void PrepareSnapshotBitmap(PartitionInformation& record, NumberArray& regions, Bitmap& used);
// Opens and fully checks a partition read from an image; marks it checked. Throws.
void CheckVolumeThrowing(PartitionInformation& record);
// The source is an archive stream seen as a device: check it as image data,
// compute the destination layout and copy. Throws.
void RestoreWithResize(PartitionInformation& destination, PartitionInformation& source,
                       const FormatParameters& params);

}  // namespace volcore
