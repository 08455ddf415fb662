// reiserfs_image.cpp --- imaging copy: the reserved area, the superblock, every bitmap
// block and exactly the blocks the on-disk bitmaps mark used
//
// The bitmaps are read as the scan reaches them, through the same batches as
// the data: the first group's through an all-ones start (so the reserved
// area, the superblock and the first bitmap go too), each later bitmap block
// through the spare bit past the current bitmap.
#include <algorithm>
#include <cstring>
#include <vector>

#include "reiserfs/reiserfs_processor.h"

namespace volcore {

void ReiserFSProcessor::CopyUsedSectors(FSProcessor& output) {
  const uint32_t bs = BlockSize();
  const uint32_t bpb = BitsPerBitmap();
  const uint32_t capacity = std::max<uint32_t>(2, GetMaxBufferSize() / (bs + 4));
  const uint32_t slots = capacity - 1;
  std::vector<uint8_t> buffer(uint64_t{slots} * bs);
  std::vector<uint8_t> bitmap(bs + 4, 0xFF);
  std::vector<uint32_t> list;
  list.reserve(slots);
  uint32_t read = 0;

  output.progressTotal = sectorsPerBlock * (blockCount - freeBlocks);
  output.progress(0, output.progressTotal);

  uint32_t nextBitmap = sbBlock + 1;
  uint32_t base = 0;
  for (uint32_t j = 0; j < blockCount; ++j) {
    const uint32_t bit = j - base;
    if ((bitmap[bit / 8] >> (bit % 8)) & 1) list.push_back(j);
    const bool full = list.size() == slots || j == blockCount - 1;
    const bool atBitmap = j == nextBitmap;
    if (full || atBitmap) {
      ReadBlocks(list.data() + read, static_cast<uint32_t>(list.size()) - read,
                 buffer.data() + uint64_t{read} * bs);
      read = static_cast<uint32_t>(list.size());
    }
    if (atBitmap) {
      std::memcpy(bitmap.data(), buffer.data() + uint64_t{read - 1} * bs, bs);
      if (j >= bpb) base = j;
      nextBitmap = base + bpb;
    }
    if (full) {
      TransferBlockRuns(*this, output, kTransferWrite, list.data(), static_cast<uint32_t>(list.size()),
                        buffer.data());
      output.progress(output.sectorsWritten, output.progressTotal);
      list.clear();
      read = 0;
    }
  }
}

}  // namespace volcore
