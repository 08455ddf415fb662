// partition_cells.h --- the partition list's columns: cell texts and row order, without a window
#pragma once

#include <cstdint>

#include "library/fxwstring.h"
#include "ui/widgets/partition_item.h"

// Column ids: each is a bit of the list's column mask (there is no column 2).
constexpr uint32_t PARTCOL_PARTITION = 1;
constexpr uint32_t PARTCOL_FLAGS = 4;
constexpr uint32_t PARTCOL_LABEL = 8;
constexpr uint32_t PARTCOL_CAPACITY = 16;
constexpr uint32_t PARTCOL_FREE = 32;
constexpr uint32_t PARTCOL_FREE_PERCENT = 64;
constexpr uint32_t PARTCOL_USED = 128;
constexpr uint32_t PARTCOL_USED_PERCENT = 256;
constexpr uint32_t PARTCOL_TYPE = 512;
constexpr uint32_t PARTCOL_TYPE_NUMBER = 1024;
constexpr uint32_t PARTCOL_NUMBER = 2048;
constexpr uint32_t PARTCOL_START = 4096;
constexpr uint32_t PARTCOL_END = 8192;

// The cell of `column` for the partition; every size of a row is in the unit
// and decimals of its capacity. Percentages are empty for a zero size.
FXWString partitionCellText(const FXKPartitionItem& item, uint32_t column);

// -1, 0 or 1: the order of two rows by `column` (0 for columns that do not sort).
int comparePartitionCells(const FXKPartitionItem& a, const FXKPartitionItem& b, uint32_t column);
