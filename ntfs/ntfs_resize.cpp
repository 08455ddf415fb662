// ntfs_resize.cpp --- layout of a resized copy, and the cluster arithmetic of the relocation
//
// Notes: the relocation is a compaction. Used source clusters, in ascending
// order, fill destination "slots" from cluster 0; the new bitmap follows
// them. With the overlap plan a range of source clusters stays where it is
// on the shared device and the slots skip round the clusters kept there.
#include <algorithm>
#include <bit>
#include <cstring>

#include "ntfs/ntfs_processor.h"

namespace volcore {

using namespace ntfs;

void NTFSProcessor::CalculateParameters(const FormatParameters& parameters, FSProcessor* source) {
  const bool resize = source != nullptr;
  const ErrorEntry& impossible = resize ? ErrResizeImpossible : ErrFormatImpossible;
  if (sectorSize != kSectorBytes) Fail(ErrFormatImpossible);
  if (resize) {
    auto* s = dynamic_cast<NTFSProcessor*>(source);
    if (!s || source->GetType() != kFsNtfs || source->badBlocks != 0) Fail(ErrResizeImpossible);
    sectorsPerBlock = s->sectorsPerBlock;
    recordSectors = s->recordSectors;
    mftRecords = s->mftRecords;
    freeRecords = s->freeRecords;
    extraLinks = s->extraLinks;
    fileCount = s->fileCount;
    dataBytes = s->dataBytes;
    directoryCount = s->directoryCount;
    logClusters = s->logClusters;
    usedCount = s->usedCount;
    if (parameters.clusterSize != 0 && parameters.clusterSize != sectorsPerBlock)
      Fail(ErrResizeImpossible);
    std::memcpy(label, s->label, sizeof label);
    fixedStart = parameters.exactLayout != 0;
    if (parameters.newSerial == 0) std::memcpy(volumeId, s->volumeId, 8);
  } else {
    NTFSLayoutForSize(parameters);
  }
  if (sectorCount <= sectorsPerBlock) Fail(ErrFormatImpossible);
  // The last sector is kept for the backup boot sector.
  uint32_t clusters = (sectorCount - 1) / sectorsPerBlock;
  uint32_t bitmapClusters = BitmapClusters(clusters);
  if (clusters < bitmapClusters || clusters - bitmapClusters < usedCount) Fail(impossible);
  if (parameters.minimalSize) {
    uint32_t b = 1;
    uint32_t f;
    for (;;) {
      f = usedCount + b;
      const uint32_t g = BitmapClusters(f);
      if (g == b) break;
      b = g;
    }
    clusters = f;
    bitmapClusters = b;
    sectorCount = f * sectorsPerBlock + 1;
  }
  blockCount = clusters;
  freeBlocks = clusters - usedCount - bitmapClusters;
  if (!resize) GrowLogFile();
  hiddenSectors = startSector - parameters.hiddenBase;
  if (parameters.setLabel) std::memcpy(label, parameters.label, sizeof label);
}

uint32_t NTFSProcessor::UsedBelow(uint32_t cluster) const {
  // Whole 128-bit chunks from the index, the rest of the chunk by words.
  const uint32_t chunk = cluster / 128;
  uint32_t n = usedRank->counts.get(chunk);
  const uint32_t* words = usedClusters.Words();
  for (uint32_t w = chunk * 4; w < cluster / 32; ++w) n += std::popcount(words[w]);
  if (cluster % 32) n += std::popcount(words[cluster / 32] & ((1u << (cluster % 32)) - 1));
  return n;
}

uint32_t NTFSProcessor::ClearPosition(uint32_t first, uint32_t nth) const {
  const uint32_t* words = usedClusters.Words();
  uint32_t c = first;
  // Bit by bit up to a word boundary, then whole words.
  while (c % 32 && c < usedClusters.Count()) {
    if (!usedClusters.Test(c)) {
      if (nth == 0) return c;
      --nth;
    }
    ++c;
  }
  while (c < usedClusters.Count()) {
    const uint32_t clear = ~words[c / 32];
    const uint32_t n = static_cast<uint32_t>(std::popcount(clear));
    if (nth >= n) {
      nth -= n;
      c += 32;
      continue;
    }
    for (uint32_t bits = clear;; bits &= bits - 1) {
      if (nth == 0) return c + static_cast<uint32_t>(std::countr_zero(bits));
      --nth;
    }
  }
  FailInternal(kRemapIncorrect);
}

uint32_t NTFSProcessor::SlotToCluster(uint32_t slot) {
  const NTFSProcessor& d = *copyTarget;
  if (slot < d.overlapStart) return slot;
  const uint32_t k = slot - d.overlapStart;
  if (k >= freeInOverlap) return k + d.overlapEnd - freeInOverlap;
  return ClearPosition(overlapStart, k) + d.overlapStart - overlapStart;
}

uint32_t NTFSProcessor::RemapBlock(uint32_t cluster) {
  // A check from an image takes the stored counts instead of walking the
  // records, so a damaged image's runlist can name a cluster its bitmap
  // leaves free: that is the image's fault, not ours.
  if (cluster >= blockCount) Fail(checkedFromImage ? ErrImageCorrupted : kInvalidRemapBlock);
  if (!usedClusters.Test(cluster)) Fail(checkedFromImage ? ErrImageCorrupted : kFreeRemapBlock);
  const NTFSProcessor& d = *copyTarget;
  if (cluster >= overlapStart && cluster < overlapEnd)
    return (cluster * sectorsPerBlock + startSector - d.startSector) / sectorsPerBlock;
  uint32_t ordinal = UsedBelow(cluster);
  if (cluster >= overlapEnd && overlapEnd != 0)
    ordinal -= overlapEnd - overlapStart - freeInOverlap;
  return SlotToCluster(ordinal);
}

void NTFSProcessor::CheckMFTContiguous(uint32_t first, uint32_t records) {
  const uint32_t n = (records * recordSectors + sectorsPerBlock - 1) / sectorsPerBlock;
  if (n < 2) return;
  const uint32_t start = RemapBlock(first);
  for (uint32_t i = 1; i < n; ++i)
    if (RemapBlock(first + i) != start + i) FailFullCopying(kMftFragmented);
}

void NTFSProcessor::CopyFrom(FSProcessor& source) {
  auto* s = dynamic_cast<NTFSProcessor*>(&source);
  if (!s) Fail(ErrResizeImpossible);
  s->NTFSCopyFrom(*this);
}

}  // namespace volcore
