// query.h --- answers of engineQuery from a partition record (table of record fields)
#pragma once

#include <cstdint>

#include "generic/partition_info.h"

namespace volcore {

// The record-field answer for `code`; false (status 6) when the code is not
// a record field.
bool recordField(const PartitionInformation& record, uint32_t diskNumber, uint8_t code,
                 uintptr_t& answer);

}  // namespace volcore
