// ntfs_image.cpp --- imaging the used clusters and handing the map to live imaging
#include <algorithm>
#include <utility>
#include <vector>

#include "ntfs/ntfs_processor.h"

namespace volcore {

void NTFSProcessor::CopyUsedSectors(FSProcessor& output) {
  // Imaging copies the volume's own bitmap as stored: it includes the
  // bitmap's data and an old layout's middle backup boot sector.
  Open();
  Check(true, false, nullptr);
  const uint32_t clusterBytes = ClusterBytes();
  const uint32_t n = std::max<uint32_t>(1, GetMaxBufferSize() / (clusterBytes + 4));
  std::vector<uint8_t> buffer(uint64_t{n} * clusterBytes);
  std::vector<uint32_t> list(n);
  output.progressTotal = sectorsPerBlock * (blockCount - freeBlocks);
  output.progress(0, output.progressTotal);
  uint32_t count = 0;
  auto flush = [&] {
    if (count == 0) return;
    ImageBlocks(output, list.data(), count, buffer.data());
    count = 0;
  };
  const uint32_t* words = usedClusters.Words();
  for (uint32_t w = 0; w < usedClusters.WordCount(); ++w) {
    for (uint32_t bits = words[w]; bits; bits &= bits - 1) {
      list[count++] = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
      if (count == n) flush();
    }
  }
  flush();
}

void NTFSProcessor::GetSnapshotMap(NumberArray& regions, Bitmap& used) {
  // NTFS has no sectors outside its clusters that live imaging must copy;
  // one 0 element rather than none, since live imaging refuses an empty map.
  regions.Resize(1, 1);
  std::swap(usedClusters, used);
}

}  // namespace volcore
