// partition_info_ops.h --- copying and binding partition records between partitions
#pragma once

#include <cstdint>

#include "generic/partition_info.h"

namespace volcore {

// All of the record.
void copyPartitionInfo(PartitionInformation& to, const PartitionInformation& from);
// The record now describes (start, size) of `device`, in its sector size.
void bindPartitionInfo(PartitionInformation& record, simpledisk* device, uint32_t start, uint32_t size);
// The scan results of `from`, keeping the target's device, start, size and
// boot-sector address.
void adoptPartitionInfo(PartitionInformation& to, const PartitionInformation& from);

}  // namespace volcore
