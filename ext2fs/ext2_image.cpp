// ext2_image.cpp --- imaging the used blocks, the restore fix-up and the label
//
// Notes: imaging follows the on-disk block bitmaps, group by group, and leaves
// out the superblock and descriptor copies of groups 1 and up; FinishRestore
// writes those back from the primary after a sector restore.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ext2fs/ext2_ondisk.h"
#include "ext2fs/ext2_processor.h"
#include "library/endian.h"

namespace volcore {

using namespace ext2;

void Ext2fsProcessor::CopyUsedSectors(FSProcessor& output) {
  // The record's free count was recounted by the check; the superblock's
  // (which Open reads) is only the volume's word for it.
  const uint32_t checkedFree = freeBlocks;
  Open();
  ReadGroupDescriptors();
  freeBlocks = std::min(checkedFree, blockCount);

  const uint32_t blockBytes = BlockBytes();
  const uint32_t n = std::max<uint32_t>(GetMaxBufferSize() / (blockBytes + 4), 2);
  std::vector<uint8_t> buffer(size_t{n - 1} * blockBytes);
  std::vector<uint8_t> bitmap(blockBytes);
  std::vector<uint32_t> list(n - 1);
  output.progressTotal = (blockCount - freeBlocks) * sectorsPerBlock;
  output.progress(0, output.progressTotal);

  if (blockBytes == 1024) {
    ReadSectors(0, sectorsPerBlock, buffer.data());
    output.WriteSectors(0, sectorsPerBlock, buffer.data());
    output.progress(output.sectorsWritten, output.progressTotal);
  }

  uint32_t count = 0;
  auto flush = [&] {
    if (count == 0) return;
    ImageBlocks(output, list.data(), count, buffer.data());
    count = 0;
  };
  for (uint32_t g = 0; g < groupCount; ++g) {
    const uint32_t s = GroupStart(g), e = GroupEnd(g);
    const uint32_t b = BlockBitmapOf(g);
    if (b < s || b >= e) throw Error(ErrGroupDescriptor);
    ReadSectors(b * sectorsPerBlock, sectorsPerBlock, bitmap.data());
    auto marked = [&](uint32_t block) { return (bitmap[(block - s) / 8] >> ((block - s) % 8)) & 1; };
    if (!marked(b)) throw Error(ErrBlockBitmap);
    uint32_t from = s;
    if (GroupHasSuperblockCopy(g)) {
      if (b - s <= descriptorBlocks) throw Error(ErrGroupDescriptor);
      if (g >= 1) from = s + descriptorBlocks + 1;
    }
    for (uint32_t block = from; block < e; ++block) {
      if (!marked(block)) continue;
      list[count++] = block;
      if (count == n - 1) flush();
    }
  }
  flush();
}

void Ext2fsProcessor::FinishRestore(const FormatParameters&) {
  Open();
  ReadGroupDescriptors();
  std::vector<uint8_t> copy(BlockBytes(), 0);
  std::memcpy(copy.data(), superblock.data(), kSuperblockBytes);
  for (uint32_t g = 1; g < groupCount; ++g) {
    if (!GroupHasSuperblockCopy(g)) continue;
    le::put16(&copy[sb::kGroupNumber], static_cast<uint16_t>(g));
    const uint32_t s = GroupStart(g);
    WriteSectors(s * sectorsPerBlock, sectorsPerBlock, copy.data());
    WriteSectors((s + 1) * sectorsPerBlock, descriptorBlocks * sectorsPerBlock, groupDescriptors.data());
  }
}

void Ext2fsProcessor::SetVolumeLabel(const FormatParameters& params) {
  if (!params.setLabel) return;
  DetachCancelFlag();
  std::memcpy(label, params.label, kVolumeNameBytes);
  std::memcpy(&superblock[sb::kVolumeName], params.label, kVolumeNameBytes);
  WriteSuperblock();
}

void Ext2fsProcessor::WriteSuperblock() {
  const uint32_t first = kSuperblockOffset / sectorSize;
  const uint32_t count = 2047 / sectorSize - first + 1;
  if (count * sectorSize == kSuperblockBytes) {
    WriteSectors(first, count, superblock.data());
    return;
  }
  // Sectors larger than the superblock: read, patch, write back.
  std::vector<uint8_t> sectors(size_t{count} * sectorSize);
  ReadSectors(first, count, sectors.data());
  std::memcpy(&sectors[kSuperblockOffset % sectorSize], superblock.data(), kSuperblockBytes);
  WriteSectors(first, count, sectors.data());
}

}  // namespace volcore
