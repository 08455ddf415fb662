// image_exec.h --- the image command (77) and its summary (79): marked disks and partitions into an archive builder
#pragma once

#include <cstdint>

namespace volcore {

class BackupImageBuilderImp;

// Command 77: locks and rechecks the marked partitions, then hands the marked
// disks and partitions to `builder` (the archive holding partition first, then
// the rest of its disk, then the other disks) and finishes the archive. Takes
// ownership of `builder` and destroys it whatever the outcome. A failure is
// reported and gives status 21; a cancel leaves status 0 with lastError
// "Operation canceled by user" and no report.
void ExecutePendingOperations(BackupImageBuilderImp* builder);

// Command 79 on: one summary entry per marked disk (78) and partition (81),
// and the reserve (76).
void buildImageSummary();

// Puts the two operations into the command interface's extension table.
void registerImageExecution();

}  // namespace volcore
