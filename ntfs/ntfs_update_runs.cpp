// ntfs_update_runs.cpp --- rewriting a record's run lists for the relocated clusters
#include <cstring>

#include "ntfs/file_record.h"
#include "ntfs/runlist_reader.h"

namespace volcore {

using namespace ntfs;

namespace {

// Replaces the run list of non-resident attribute `a` by the builder's.
void StoreRunlist(NTFSProcessor::FileRecord& record, uint8_t* a, NTFSProcessor::RunlistBuilder& runs) {
  // The list keeps its old offset, so the header and any name in front of it stay untouched.
  const uint32_t offset = le::get16(a + kAttrRunlistOffset);
  // Resizing comes before the copy, because a longer list would otherwise overwrite the attribute
  // behind this one.
  record.ResizeAttr(a, offset + runs.length());
  std::memcpy(a + offset, runs.data(), runs.length());
  // The attribute can end up longer than offset plus list, so old bytes in that tail are cleared.
  std::memset(a + offset + runs.length(), 0, AttrLength(a) - offset - runs.length());
}

}  // namespace

// Walks the attributes in place, re-reading each length after an edit, and returns whether the
// record was changed. Ordinary run lists are remapped cluster by cluster; the data of the bitmap
// and bad-cluster files is described afresh, because its size follows the target's cluster count.
bool NTFSProcessor::UpdateFileRecordRuns(FileRecord& record) {
  if (!record.InUse()) FailInternal(kUpdateUnusedRecord);
  const NTFSProcessor& d = *copyTarget;
  const uint32_t base = record.BaseNumber();
  const bool bitmapCase = base == kRecordBitmap;
  const bool badClusCase = base == kRecordBadClus;
  const uint64_t clusterBytes = ClusterBytes();
  // One bit per target cluster, rounded up to 8 bytes: 1,000,000 clusters give 125,000 bytes. With
  // 4096-byte clusters, lastVcn is then 30 and allocated is 31 * 4096 = 126,976.
  const uint64_t bitmapBytes = ((uint64_t{d.blockCount} + 63) / 64) * 8;
  const uint64_t lastVcn = (bitmapBytes - 1) / clusterBytes;
  const uint64_t allocated = (lastVcn + 1) * clusterBytes;
  // Relocated clusters: all used ones outside the range kept in place.
  const uint32_t relocated = usedCount - (overlapEnd - overlapStart - freeInOverlap);

  bool changed = false;
  uint8_t* a = record.Atributes();
  while (AttrType(a) != kAttrEnd) {
    const uint32_t type = AttrType(a);
    if (!AttrNonResident(a)) {
      if (bitmapCase && type == kTypeFileName) {
        if (ValueLength(a) < kNameChars) Fail(kFileRecordCorrupted);
        le::put64(Value(a) + kNameAllocatedSize, allocated);
        le::put64(Value(a) + kNameRealSize, bitmapBytes);
        changed = true;
      }
      a += AttrLength(a);
      continue;
    }
    const bool bitmapData = bitmapCase && type == kTypeData && AttrNameLength(a) == 0;
    const bool badData = badClusCase && type == kTypeData;
    if ((bitmapData || badData) && AttrStartVcn(a) != 0) {
      // Later extents go: the new data is described by the first one alone.
      record.ResizeAttr(a, 0);
      changed = true;
      // No advance here: with the attribute removed, the next one now starts at `a`.
      continue;
    }
    RunlistBuilder runs(RecordBytes());
    if (bitmapData) {
      // The new bitmap takes the slots right behind those of the relocated clusters. Adding them
      // singly is enough, since AddRun merges neighbours.
      for (uint32_t i = 0; i <= lastVcn; ++i) runs.AddRun(SlotToCluster(relocated + i), 1);
      runs.Close();
      StoreRunlist(record, a, runs);
      le::put64(a + kAttrLastVcn, lastVcn);
      le::put64(a + kAttrAllocatedSize, allocated);
      le::put64(a + kAttrRealSize, bitmapBytes);
      le::put64(a + kAttrInitializedSize, bitmapBytes);
      changed = true;
    } else if (badData) {
      // A single sparse run spans the whole target, so no cluster is listed as bad.
      runs.AddRun(kNoCluster, d.blockCount);
      runs.Close();
      StoreRunlist(record, a, runs);
      le::put64(a + kAttrLastVcn, d.blockCount - 1);
      le::put64(a + kAttrAllocatedSize, d.blockCount * clusterBytes);
      le::put64(a + kAttrRealSize, d.blockCount * clusterBytes);
      le::put64(a + kAttrInitializedSize, 0);
      changed = true;
    } else {
      bool moved = false;
      // The old list is checked against the source's cluster count, as its numbers predate the
      // move.
      RunlistReader reader(blockCount, a);
      uint32_t lcn, length;
      while (reader.Next(lcn, length)) {
        if (lcn == kNoCluster) {
          runs.AddRun(kNoCluster, length);
          continue;
        }
        // A run may be split by the move: if 1000..1009 keeps its first four clusters and the rest
        // go to 50..55, the result is runs of 4 and 6.
        for (uint32_t c = lcn; c < lcn + length; ++c) {
          const uint32_t to = RemapBlock(c);
          moved |= to != c;
          runs.AddRun(to, 1);
        }
      }
      // Storing waits until the reader is finished, because it overwrites the bytes being read.
      // The total length is unchanged, so the VCN and size fields stay valid.
      if (moved) {
        runs.Close();
        StoreRunlist(record, a, runs);
        changed = true;
      }
    }
    a += AttrLength(a);
  }
  return changed;
}

}  // namespace volcore
