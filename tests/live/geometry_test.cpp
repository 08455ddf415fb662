// Copy geometry of live images: stream blocks, chunks, offsets and read groups.
#include <gtest/gtest.h>

#include "backup/live/snapback.h"

using namespace volcore;

namespace {

TEST(SnapshotGeometry, BlockSizesAgainstChunkSizes) {
  struct Case {
    const char* name;
    uint32_t chunkBytes, sectorSize, B, S0;
    uint32_t J, E, L, A, lead, G;
  };
  const Case cases[] = {
      {"6-sector blocks, 4-sector chunks", 4 * 512, 512, 6, 0, 4, 3, 3, 0, 0, 1},
      {"16-sector blocks, 8-sector chunks", 8 * 512, 512, 16, 0, 8, 8, 8, 0, 0, 1},
      {"16-sector blocks off a boundary", 8 * 512, 512, 16, 5, 8, 8, 8, 3, 0, 1},
      {"small blocks fill a chunk", 0x40000, 512, 4, 0, 512, 4, 512, 0, 0, 128},
      {"chunk not a multiple of the block", 10 * 512, 512, 4, 0, 10, 4, 8, 0, 0, 2},
      // 265 sectors to the next chunk boundary: 66 blocks of 4 and 1 sector.
      {"block area off a chunk boundary", 0x40000, 512, 4, 247, 512, 4, 512, 1, 66, 128},
      {"block area on a boundary", 0x40000, 512, 8, 1024, 512, 8, 512, 0, 0, 64},
      {"chunk below one sector", 100, 512, 1, 3, 1, 1, 1, 0, 0, 1},
      {"4096-byte sectors", 0x40000, 4096, 1, 5, 64, 1, 64, 0, 59, 64},
  };
  for (const Case& c : cases) {
    SnapshotGeometry g = ComputeSnapshotGeometry(c.chunkBytes, c.sectorSize, c.B, c.S0);
    EXPECT_EQ(g.chunkSectors, c.J) << c.name;
    EXPECT_EQ(g.streamBlock, c.E) << c.name;
    EXPECT_EQ(g.streamChunk, c.L) << c.name;
    EXPECT_EQ(g.offset, c.A) << c.name;
    EXPECT_EQ(g.leadBlocks, c.lead) << c.name;
    EXPECT_EQ(g.groupBlocks, c.G) << c.name;
    // Streams need the offset below the block; the blocks after the lead
    // ones start on a chunk boundary.
    EXPECT_LT(g.offset, g.streamBlock) << c.name;
    EXPECT_EQ((c.S0 + g.offset + g.leadBlocks * c.B) % g.streamChunk, 0u) << c.name;
  }
}

TEST(SnapshotGeometry, OddBlockAboveTheChunkIsRefused) {
  for (uint32_t B : {5u, 10u, 12u * 5}) {
    try {
      ComputeSnapshotGeometry(4 * 512, 512, B, 0);
      ADD_FAILURE() << B;
    } catch (const Error& e) {
      EXPECT_TRUE(e.is(ErrSnapBlockSize)) << B << ": " << e.text();
    }
  }
}

}  // namespace
