// Duration estimates of summary entries.
#include <gtest/gtest.h>

#include "engine/session/summary.h"

namespace volcore {
namespace {

TEST(SummaryEstimate, WeightsByCode) {
  EXPECT_EQ(estimateWeight(10, nullptr, nullptr, 0), 1u) << "nothing to do still weighs 1";
  OperationSnapshot dest;
  dest.diskTables = 1;
  dest.diskReadRate = 512000;
  dest.diskWriteRate = 256000;
  dest.info.kind = 0;
  // Create without a file system: (2 + 137) sectors written, 2 read.
  EXPECT_EQ(estimateWeight(9, nullptr, &dest, 0), 2u * 512 * 1000 / 512000 + 139u * 512 * 1000 / 256000);
  // Image of an explicit sector count at the archive rate (1 byte/s by default).
  OperationSnapshot src;
  src.diskReadRate = 1024000;
  EXPECT_EQ(estimateWeight(78, &src, &src, 100), 100u * 512 * 1000 / 1024000 + 100u * 512 * 1000);
  // Used sectors: fsSectors less the free blocks, unless the copy is raw.
  src.info.kind = 5;
  src.info.fsSectors = 10000;
  src.info.sectorsPerBlock = 4;
  src.info.freeBlocks = 2000;
  OperationSnapshot copy = src;
  EXPECT_EQ(estimateWeight(8, &src, &copy, 0),
            2000u * 512 * 1000 / 1024000 + 2000u * 512 * 1000 / 1024000);
}

}  // namespace
}  // namespace volcore
