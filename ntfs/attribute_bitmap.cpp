// attribute_bitmap.cpp --- filling a bitmap from a non-resident bitmap attribute
#include <algorithm>
#include <vector>

#include "ntfs/ntfs_file.h"
#include "ntfs/runlist_reader.h"

namespace volcore {

using namespace ntfs;

void NTFSProcessor::ReadAttributeBitmap(Bitmap& bitmap, File& file, uint32_t type) {
  const uint32_t clusterBits = sectorsPerBlock * kSectorBytes * 8;
  std::vector<uint8_t> cluster(ClusterBytes());
  const uint32_t total = bitmap.Count();
  uint32_t filled = 0;
  uint32_t vcn = 0;
  bool readAny = false;
  for (;;) {
    const uint8_t* a = file.FindAttr(type, vcn);
    if (!a) {
      if (!readAny || filled < total) throw CorruptBitmap();
      return;
    }
    if (!AttrNonResident(a) || AttrFlags(a) != 0) throw CorruptBitmap();
    if (vcn == 0) {
      const uint64_t size = le::get64(a + kAttrRealSize);
      if (size < (uint64_t{1} << 32) && size < (uint64_t{total} + 7) / 8) throw CorruptBitmap();
      if (total == 0) return;
    }
    readAny = true;
    const uint32_t extentStart = vcn;
    RunlistReader runs(blockCount, a);
    uint32_t lcn, length;
    while (filled < total && runs.Next(lcn, length)) {
      for (uint32_t i = 0; i < length && filled < total; ++i) {
        const uint32_t n = std::min(total - filled, clusterBits);
        if (lcn == kNoCluster)
          std::fill(cluster.begin(), cluster.end(), 0);  // a sparse run reads as zeros
        else
          ReadSectors((lcn + i) * sectorsPerBlock, sectorsPerBlock, cluster.data());
        // `filled` is a multiple of the cluster's bits, so whole words copy.
        uint32_t* words = bitmap.Words() + filled / 32;
        const uint32_t wordCount = (n + 31) / 32;
        for (uint32_t w = 0; w < wordCount; ++w) words[w] = le::get32(&cluster[4 * w]);
        if (n % 32) words[wordCount - 1] &= (1u << (n % 32)) - 1;
        filled += n;
      }
      if (uint64_t{vcn} + length > 0xFFFFFFFFull) throw CorruptBitmap();
      vcn += length;
    }
    if (filled >= total) return;
    // An extent without runs would be found again at the same VCN forever.
    if (vcn == extentStart) throw CorruptBitmap();
  }
}

}  // namespace volcore
