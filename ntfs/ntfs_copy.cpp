// ntfs_copy.cpp --- copy with resize: the overlap plan, moving clusters, records, mirror, bitmap and boot sectors
#include <algorithm>
#include <cstring>
#include <vector>

#include "ntfs/file_record.h"

namespace volcore {

using namespace ntfs;

namespace {

uint32_t CountFlagged(const Bitmap& flags, uint32_t limit) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < std::min(flags.Count(), limit); ++i) n += flags.Test(i);
  return n;
}

void Report(FSProcessor& d) { d.progress(d.sectorsWritten, d.progressTotal); }

}  // namespace

// This object is the source and `target` the destination. The plan is settled first, then clusters
// move, then boot sectors, remaining records, mirror and bitmap are written. Both usedClusters and
// recordsToUpdate must come from a full Check.
void NTFSProcessor::NTFSCopyFrom(NTFSProcessor& target) {
  NTFSProcessor& d = target;
  copyTarget = &d;
  usedRank = std::make_unique<BitmapRankIndex>(usedClusters);
  uint32_t flagged = CountFlagged(recordsToUpdate, mftRecords);
  const uint32_t spc = sectorsPerBlock;

  // The overlap plan: on one device, leave a range of clusters where it is.
  if (device == d.device) [&] {
    // Clusters can stay in place only if both volumes' cluster boundaries fall on the same
    // sectors. With 8 sectors per cluster, a source at 63 and a destination at 2048 have
    // remainders 7 and 0, so the destination starts 7 sectors later, at 2055. A negative
    // difference goes up by one cluster: 0 - 7 becomes 1.
    int64_t shift = int64_t{startSector % spc} - int64_t{d.startSector % spc};
    if (shift != 0 && d.fixedStart) return;
    if (shift < 0) shift += spc;
    const uint32_t delta = static_cast<uint32_t>(shift);
    if (d.sectorCount < delta + 1) return;
    // One sector at the end is kept for the backup boot sector: 100000 sectors with a shift of 7
    // give 99992 / 8 = 12499 clusters.
    const uint32_t clusters = (d.sectorCount - delta - 1) / spc;
    // The destination must hold the used clusters and its own new bitmap. The first test keeps the
    // subtraction in the second from wrapping.
    if (clusters < BitmapClusters(clusters) || clusters - BitmapClusters(clusters) < usedCount) return;
    const uint64_t dStart = uint64_t{d.startSector} + delta;
    // The shared range in absolute sectors. It starts behind the boot clusters of whichever volume
    // begins later and ends where the first of the two ends.
    const uint64_t low = uint64_t{bootClusters} * spc + std::max<uint64_t>(startSector, dStart);
    const uint64_t high = std::min<uint64_t>(dStart + uint64_t{clusters} * spc,
                                             uint64_t{startSector} + uint64_t{blockCount} * spc);
    if (low >= high) return;
    // Both divisions come out even, because the boundaries were aligned above.
    const uint32_t lo = static_cast<uint32_t>((low - startSector) / spc);
    const uint32_t hi = static_cast<uint32_t>((high - startSector) / spc);
    const uint32_t top = std::min(hi, usedClusters.Count());
    const uint32_t kept = lo < top ? UsedBelow(top) - UsedBelow(lo) : 0;
    // The plan is used only if the clusters left alone outweigh the flagged records. With 1000
    // kept clusters of 8 sectors and 5000 records of 2 sectors, 8000 against 10000, it is dropped.
    if (uint64_t{kept} * spc <= uint64_t{flagged} * recordSectors) return;

    struct Saved {
      uint32_t startSector, hiddenSectors, partitionSectors, sectorCount, blockCount, freeBlocks;
    } saved{d.startSector, d.hiddenSectors, d.partitionSectors, d.sectorCount, d.blockCount, d.freeBlocks};
    overlapStart = lo;
    overlapEnd = hi;
    usedBelowOverlap = UsedBelow(lo);
    freeInOverlap = hi - lo - kept;
    // The start moves up while the end stays, so the partition and volume sizes shrink by the same
    // amount.
    d.startSector += delta;
    d.hiddenSectors += delta;
    d.partitionSectors -= delta;
    d.sectorCount -= delta;
    d.blockCount = clusters;
    d.freeBlocks = clusters - usedCount - BitmapClusters(clusters);
    // The same sectors as cluster numbers of the destination. With 8 sectors per cluster, a source
    // at 2048 and a destination at 10240, source cluster 1026 is (8208 + 2048 - 10240) / 8 = 2.
    d.overlapStart = static_cast<uint32_t>((uint64_t{lo} * spc + startSector - d.startSector) / spc);
    d.overlapEnd = static_cast<uint32_t>((uint64_t{hi} * spc + startSector - d.startSector) / spc);
    try {
      CheckMFTContiguous(mftCluster, mftFirstRunRecords);
      CheckMFTContiguous(mftMirrCluster, mirrorRecords);
      // Dry run: records whose run lists would not change need no rewrite.
      FileRecord record(this);
      for (uint32_t i = 0; i < std::min(recordsToUpdate.Count(), mftRecords); ++i) {
        if (!recordsToUpdate.Test(i)) continue;
        // Invalidating before and after makes each pass read from the disk and drops the trial
        // changes, which are never saved.
        record.Invalidate();
        record.Read(i);
        if (!UpdateFileRecordRuns(record)) {
          recordsToUpdate.Clear(i);
          --flagged;
        }
        record.Invalidate();
      }
    } catch (const FullCopyingRequired&) {
      overlapStart = overlapEnd = usedBelowOverlap = freeInOverlap = 0;
      d.overlapStart = d.overlapEnd = 0;
      d.startSector = saved.startSector;
      d.hiddenSectors = saved.hiddenSectors;
      d.partitionSectors = saved.partitionSectors;
      d.sectorCount = saved.sectorCount;
      d.blockCount = saved.blockCount;
      d.freeBlocks = saved.freeBlocks;
    }
  }();

  // Worked out after the plan, since the overlap decides which clusters keep their place.
  d.mftCluster = RemapBlock(mftCluster);
  d.mftMirrCluster = RemapBlock(mftMirrCluster);
  const uint32_t bitmapClusters = BitmapClusters(d.blockCount);
  d.sectorsWritten = 0;
  // Flagged records, mirror, bitmap and two boot sectors; MoveClusters adds the clusters it
  // copies. With 100 records and a mirror of 4 at 2 sectors each, and one bitmap cluster of 8,
  // this is 208 + 8 + 2 = 218. The total must be met exactly at the end.
  d.progressTotal = (flagged + mirrorRecords) * recordSectors + bitmapClusters * spc + 2;
  mftRunlist.BeginSorting();
  MoveClusters();
  // Set only once the clusters are in place: the record batches and the mirror below work on the
  // records at their new positions.
  remapping = true;

  // Boot sector and its backup.
  std::vector<uint8_t> boot(kSectorBytes);
  // Read after the move and changed in a few fields only; the other bytes stay as they stand on
  // the destination.
  d.ReadSectors(0, 1, boot.data());
  le::put64(&boot[kBootTotalSectors], uint64_t{spc} * d.blockCount);
  le::put64(&boot[kBootMftCluster], d.mftCluster);
  le::put64(&boot[kBootMirrCluster], d.mftMirrCluster);
  le::put32(&boot[kBootHiddenSectors], d.hiddenSectors);
  uint16_t heads = 0, sectorsPerTrack = 0;
  d.GetGeometry(heads, sectorsPerTrack);
  le::put16(&boot[kBootSectorsPerTrack], sectorsPerTrack);
  le::put16(&boot[kBootHeads], heads);
  std::memcpy(&boot[kBootSerial], d.volumeId, 8);
  d.WriteSectors(0, 1, boot.data());
  d.WriteSectors(d.sectorCount - 1, 1, boot.data());
  WriteBackupAtTotalSectors(d, boot.data());
  Report(d);

  // Records whose clusters did not move with MoveClusters.
  {
    // The 4 extra bytes are the list entry each record needs: 1 MiB with 1024-byte records gives
    // 1048576 / 1028 = 1020 records. At least one is handled even with a tiny buffer.
    const uint32_t n = std::max<uint32_t>(1, GetMaxBufferSize() / (RecordBytes() + 4));
    std::vector<uint8_t> buffer(uint64_t{n} * RecordBytes());
    std::vector<uint32_t> list;
    list.reserve(n);
    for (uint32_t i = 0; i < std::min(recordsToUpdate.Count(), mftRecords); ++i) {
      if (!recordsToUpdate.Test(i)) continue;
      list.push_back(i);
      if (list.size() == n) {
        UpdateRecordBatch(list.data(), n, buffer.data());
        list.clear();
      }
    }
    if (!list.empty()) UpdateRecordBatch(list.data(), static_cast<uint32_t>(list.size()), buffer.data());
  }

  // The mirror: the first records as they now stand on the destination.
  {
    // Comes after the record batches, because it reads back what they wrote.
    std::vector<uint8_t> mirror(uint64_t{mirrorRecords} * RecordBytes());
    for (uint32_t i = 0; i < mirrorRecords; ++i)
      AccessFileRecord(false, mirror.data() + uint64_t{i} * RecordBytes(), i);
    d.WriteSectors(d.mftMirrCluster * spc, mirrorRecords * recordSectors, mirror.data());
    Report(d);
  }

  // The new cluster bitmap, right behind the relocated clusters.
  {
    // Used clusters minus those that stayed in the overlap. With 5000 used and an overlap of 1000
    // clusters, 100 of them free, 4100 were relocated, and the bitmap takes slots 4100 onwards.
    const uint32_t relocated = usedCount - (overlapEnd - overlapStart - freeInOverlap);
    const uint32_t limit = SlotToCluster(relocated + bitmapClusters - 1);
    const uint32_t bitsPerCluster = spc * kSectorBytes * 8;
    std::vector<uint8_t> cluster(ClusterBytes());
    for (uint32_t j = 0; j < bitmapClusters; ++j) {
      std::fill(cluster.begin(), cluster.end(), 0xFF);
      const uint64_t first = uint64_t{j} * bitsPerCluster;
      for (uint32_t bit = 0; bit < bitsPerCluster; ++bit) {
        const uint64_t c = first + bit;
        // All bits start as used. A bit is cleared only for a cluster inside the volume, above the
        // bitmap's last cluster, and not one kept in the overlap. Bits past the end of the volume
        // therefore stay set.
        if (c <= limit || c >= d.blockCount) continue;
        // The distance from the start of the overlap is the same on both sides, so it turns a
        // destination number back into the source number.
        if (c >= d.overlapStart && c < d.overlapEnd &&
            usedClusters.Test(static_cast<uint32_t>(c - d.overlapStart + overlapStart)))
          continue;
        cluster[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
      }
      // Neighbouring slots need not be neighbouring clusters, so each bitmap cluster is placed by
      // itself.
      d.WriteSectors(SlotToCluster(relocated + j) * spc, spc, cluster.data());
      Report(d);
    }
  }

  if (d.sectorsWritten != d.progressTotal) FailInternal(kCopiedCountDiffers);
  if (std::memcmp(d.label, label, sizeof label) != 0 && !WriteNTFSVolumeName(d.label))
    std::memcpy(d.label, label, sizeof label);
}

// Copies the used clusters in batches. The order matters only if both volumes share sectors of one
// device; otherwise one ascending pass does.
void NTFSProcessor::MoveClusters() {
  NTFSProcessor& d = *copyTarget;
  const uint32_t spc = sectorsPerBlock;
  // At least 64 clusters per batch, however small the buffer limit; each also needs a 4-byte list
  // entry.
  const uint32_t n = std::max<uint32_t>(64, GetMaxBufferSize() / (ClusterBytes() + 4));
  std::vector<uint8_t> buffer(uint64_t{n} * ClusterBytes());
  std::vector<uint32_t> list(n);
  auto sourceSector = [&](uint32_t c) { return uint64_t{startSector} + uint64_t{c} * spc; };
  auto targetSector = [&](uint32_t c) { return uint64_t{d.startSector} + uint64_t{RemapBlock(c)} * spc; };
  const bool sameDevice = device == d.device;
  const bool overlapping = sameDevice && startSector < uint64_t{d.startSector} + d.sectorCount &&
                           d.startSector < uint64_t{startSector} + sectorCount;
  auto forEachUsed = [&](auto&& visit) {
    const uint32_t* words = usedClusters.Words();
    for (uint32_t w = 0; w < usedClusters.WordCount(); ++w)
      for (uint32_t bits = words[w]; bits; bits &= bits - 1)
        visit(w * 32 + static_cast<uint32_t>(std::countr_zero(bits)));
  };
  if (!overlapping) {
    d.progressTotal += spc * usedClusters.CountSet();
    Report(d);
    uint32_t count = 0;
    forEachUsed([&](uint32_t c) {
      list[count++] = c;
      if (count == n) {
        CopyClusterBatch(list.data(), count, buffer.data());
        count = 0;
      }
    });
    if (count) CopyClusterBatch(list.data(), count, buffer.data());
    return;
  }

  // On one device, clusters moving up are copied from the top down and those
  // moving down from the bottom up, so none is overwritten before it is read.
  uint32_t e = blockCount;  // the first cluster that moves down
  std::vector<uint32_t> up;
  forEachUsed([&](uint32_t c) {
    const uint64_t to = targetSector(c), from = sourceSector(c);
    // Clusters of the overlap keep their sector, so they are neither copied nor added to the
    // total.
    if (to == from) return;
    d.progressTotal += spc;
    if (to < from) {
      if (e == blockCount) e = c;
    } else {
      // The two passes below are right only if all clusters moving up lie below the first one
      // moving down.
      if (e != blockCount) FailInternal(kRemapIncorrect);
      up.push_back(c);
    }
  });
  Report(d);
  uint32_t fill = n;
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    // Filled from the back, so each batch is ascending although the batches run from the top down.
    // With n = 4 and clusters 10 to 15, the first batch is 12, 13, 14, 15 and the second 10, 11.
    list[--fill] = *it;
    if (fill == 0) {
      CopyClusterBatch(list.data(), n, buffer.data());
      fill = n;
    }
  }
  // A partly filled batch sits at the end of the list, hence the offset.
  if (fill != n) CopyClusterBatch(list.data() + fill, n - fill, buffer.data());
  uint32_t count = 0;
  forEachUsed([&](uint32_t c) {
    if (c < e || targetSector(c) == sourceSector(c)) return;
    list[count++] = c;
    if (count == n) {
      CopyClusterBatch(list.data(), count, buffer.data());
      count = 0;
    }
  });
  if (count) CopyClusterBatch(list.data(), count, buffer.data());
}

void NTFSProcessor::CopyClusterBatch(uint32_t* list, uint32_t count, uint8_t* buffer) {
  NTFSProcessor& d = *copyTarget;
  const uint32_t clusterBytes = ClusterBytes();
  // The whole batch is read before any of it is written, so sources and targets may overlap within
  // a batch. The list holds source numbers up to the remapping and destination numbers afterwards.
  TransferBlockRuns(*this, kTransferRead, list, count, buffer);

  // MFT records inside these clusters are rewritten in the buffer, so they
  // reach the destination once, with their clusters.
  FileRecord record(this);
  auto handle = [&](uint32_t number, uint8_t* image) {
    // Without this, Read could take the record as already loaded and ignore the image.
    record.Invalidate();
    record.Read(number, image);
    // An unchanged record needs no Save: Read worked on a copy, so the image still has its bytes
    // as they came from the disk.
    if (UpdateFileRecordRuns(record)) record.Save(image);
    record.Invalidate();
    recordsToUpdate.Clear(number);
    // The total has room for each flagged record, so this one counts although it is written with
    // its cluster.
    d.sectorsWritten += recordSectors;
  };
  auto flaggedRecord = [&](uint64_t number) {
    return number < mftRecords && number < recordsToUpdate.Count() &&
           recordsToUpdate.Test(static_cast<uint32_t>(number));
  };
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t vcn = mftRunlist.ReverseLookup(list[i]);
    if (vcn == kNoCluster) continue;
    uint8_t* at = buffer + uint64_t{i} * clusterBytes;
    if (recordSectors > sectorsPerBlock) {
      const uint32_t perRecord = recordSectors / sectorsPerBlock;
      // A record larger than a cluster must begin here and lie fully in the batch. With 4 clusters
      // per record, VCN 8 starts record 2. One that is cut off stays flagged, and
      // UpdateRecordBatch handles it later.
      if (vcn % perRecord != 0 || !flaggedRecord(vcn / perRecord) || i + perRecord > count) continue;
      bool whole = true;
      // The next list entries must also be the record's next clusters in the MFT, or the bytes in
      // the buffer would not form one record.
      for (uint32_t j = 1; j < perRecord && whole; ++j)
        whole = mftRunlist.ReverseLookup(list[i + j]) == vcn + j;
      if (whole) handle(vcn / perRecord, at);
    } else {
      const uint32_t perCluster = sectorsPerBlock / recordSectors;
      for (uint32_t k = 0; k < perCluster; ++k) {
        // With 8 sectors per cluster and 2 per record, VCN 5 holds records 20 to 23.
        const uint64_t number = uint64_t{vcn} * perCluster + k;
        if (flaggedRecord(number)) handle(static_cast<uint32_t>(number), at + k * RecordBytes());
      }
    }
  }

  // Remapped only now, because the MFT lookups above need the source numbers.
  for (uint32_t i = 0; i < count; ++i) list[i] = RemapBlock(list[i]);
  TransferBlockRuns(d, kTransferWrite, list, count, buffer);
  Report(d);
}

// Reads the listed records, changes their run lists in the buffer, and writes back only those that
// changed. The list is overwritten on the way.
void NTFSProcessor::UpdateRecordBatch(uint32_t* list, uint32_t count, uint8_t* buffer) {
  NTFSProcessor& d = *copyTarget;
  const uint32_t recordBytes = RecordBytes();
  for (uint32_t i = 0; i < count; ++i) AccessFileRecord(false, buffer + uint64_t{i} * recordBytes, list[i]);
  FileRecord record(this);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* slot = buffer + uint64_t{i} * recordBytes;
    record.Invalidate();
    record.Read(list[i], slot);
    if (UpdateFileRecordRuns(record)) {
      record.Save(slot);
      // Changed records close up towards the front: if the middle one of 20, 21, 22 is unchanged,
      // the list begins 20, 22. Since kept never exceeds i, no slot is overwritten before it is
      // handled.
      list[kept] = list[i];
      if (kept != i) std::memcpy(buffer + uint64_t{kept} * recordBytes, slot, recordBytes);
      ++kept;
    } else {
      // Counted though not written, as the progress total includes it.
      d.sectorsWritten += recordSectors;
    }
    record.Invalidate();
  }
  for (uint32_t i = 0; i < kept; ++i) AccessFileRecord(true, buffer + uint64_t{i} * recordBytes, list[i]);
  Report(d);
}

}  // namespace volcore
