// ntfs_check.cpp --- the NTFS check: cluster bitmap, statistics and the record walk
#include "ntfs/ntfs_file.h"
#include "ntfs/runlist_reader.h"

namespace volcore {

using namespace ntfs;

namespace {

// Sums the sizes of data attributes; only a first extent holds the size.
bool AddDataSize(const uint8_t* a, void* user) {
  uint64_t& sum = *static_cast<uint64_t*>(user);
  if (AttrNonResident(a)) {
    if (AttrStartVcn(a) == 0) sum += le::get64(a + kAttrRealSize);
  } else {
    sum += ValueLength(a);
  }
  return true;
}

// Counts the file's names other than DOS-only ones.
bool CountLinkNames(const uint8_t* a, void* user) {
  uint32_t& count = *static_cast<uint32_t*>(user);
  if (AttrNonResident(a)) Fail(kFileRecordCorrupted);
  const uint32_t length = ValueLength(a);
  const uint8_t* v = Value(a);
  // The first test makes sure the name length field can be read, the second that the whole name
  // lies inside the value.
  if (length < kNameChars || length < kNameChars + 2u * v[kNameLength]) Fail(kFileRecordCorrupted);
  if (v[kNameSpace] != kNamespaceDos) ++count;
  return true;
}

}  // namespace

// Reads the cluster bitmap into usedClusters, which gives freeBlocks. A full check then takes the
// statistics from `cached` or from WalkRecords, and the clusters of the bitmap itself are taken
// off usedCount last.
void NTFSProcessor::Check(bool quick, bool /*fromImage*/, const PartitionInformation* cached) {
  LoadMFT();
  usedClusters.Resize(blockCount);
  {
    FileRecord record(this);
    record.Read(kRecordBitmap);
    File file(&record);
    ReadAttributeBitmap(usedClusters, file, kTypeData);
  }
  const uint32_t used = usedClusters.CountSet();
  // Fixed before usedCount is lowered further down, so freeBlocks still treats the bitmap's own
  // clusters as occupied.
  freeBlocks = blockCount - used;
  usedCount = used;

  if (!quick) {
    recordsToUpdate.Resize(mftRecords);
    {
      FileRecord record(this);
      record.Read(kRecordMft);
      File file(&record);
      try {
        ReadAttributeBitmap(recordsToUpdate, file, kTypeBitmap);
      } catch (const CorruptBitmap&) {
        // The helper throws the same exception for any bitmap; here it is turned into the error
        // for the MFT bitmap.
        Fail(ErrMftBitmap);
      }
    }
    // With cached figures recordsToUpdate keeps each record the MFT bitmap marks, whereas the walk
    // also clears those without runs.
    if (cached) {
      fileCount = cached->fileCount;
      directoryCount = cached->directoryCount;
      extraLinks = cached->module192;
      dataBytes = cached->dataBytes;
      badBlocks = cached->badBlocks;
      logClusters = cached->module196[5];
      freeRecords = cached->module180;
      if (cached->module224[1] & 0xFF) {
        const uint32_t middle = blockCount / 2;
        if (!usedClusters.Test(middle)) FailInternal(kBackupNotMarked);
        // Repeats what WalkRecords does on finding the backup boot sector, so both ways leave the
        // same map. With 1001 clusters the middle one is 500.
        usedClusters.Clear(middle);
        --usedCount;
        midVolumeBackup = true;
      }
    } else {
      WalkRecords();
    }
  }

  // The bitmap's own data is not counted as used, and after a full check it
  // is not in the map either: a resized copy writes a new bitmap.
  FileRecord record(this);
  record.Read(kRecordBitmap);
  File file(&record);
  uint32_t vcn = 0;
  // Each round looks for the extent that starts where the last one ended; the loop stops when
  // there is none.
  while (const uint8_t* a = file.FindAttr(kTypeData, vcn)) {
    if (!AttrNonResident(a)) throw CorruptBitmap();
    const uint32_t extentStart = vcn;
    RunlistReader runs(blockCount, a);
    uint32_t lcn, length;
    while (runs.Next(lcn, length)) {
      if (uint64_t{vcn} + length > 0xFFFFFFFFull) throw CorruptBitmap();
      vcn += length;
      // A sparse run moves the VCN on but owns no clusters.
      if (lcn == kNoCluster) continue;
      // Keeps the unsigned usedCount from wrapping below zero.
      if (length > usedCount) throw CorruptBitmap();
      usedCount -= length;
      if (!quick) usedClusters.SetRange(lcn, lcn + length, false);
    }
    // An extent that yields no runs would be found again at the same VCN without end.
    if (vcn == extentStart) throw CorruptBitmap();
  }
}

// Collects the clusters of all runs in `found`, refuses any claimed twice, and compares the result
// with usedClusters. On the way it gathers the statistics and narrows recordsToUpdate.
void NTFSProcessor::WalkRecords() {
  Bitmap found(blockCount);
  directoryCount = 0;
  fileCount = 0;
  extraLinks = 0;
  dataBytes = 0;
  badBlocks = 0;
  logClusters = 0;
  freeRecords = 0;
  FileRecord record(this);
  for (uint32_t i = 0; i < mftRecords; ++i) {
    try {
      record.Read(i);
    } catch (const NoFileRecordMagic&) {
      // A record without its signature is accepted only where the MFT bitmap calls it free.
      if (recordsToUpdate.Test(i)) throw;
      continue;
    }
    if (!record.InUse()) {
      if (i < recordsToUpdate.Count() && recordsToUpdate.Test(i)) Fail(ErrMftBitmap);
      ++freeRecords;
      continue;
    }
    if (!recordsToUpdate.Test(i)) Fail(ErrMftBitmap);
    // Extension records are passed over here, so a file spread over several records counts once.
    if (record.IsBase()) {
      if (record.Flags() & kRecFlagDirectory) {
        ++directoryCount;
      } else if (i >= kFirstUserRecord) {
        ++fileCount;
        File file(&record);
        uint32_t names = 0;
        file.EnumAttrs(kTypeFileName, CountLinkNames, &names);
        // The first name is the file itself: three names add two links.
        if (names > 1) extraLinks += names - 1;
        file.EnumAttrs(kTypeData, AddDataSize, &dataBytes);
      }
    }
    // Runs in an extension record are credited to the file of its base record, so bad clusters
    // listed there count as well.
    const uint32_t base = record.BaseNumber();
    bool hasRuns = false;
    for (const uint8_t* a = record.Atributes(); AttrType(a) != kAttrEnd; a += AttrLength(a)) {
      if (!AttrNonResident(a)) {
        // Records of the cluster bitmap that hold its file name stay flagged even without any
        // runs.
        if (base == kRecordBitmap && AttrType(a) == kTypeFileName) hasRuns = true;
        continue;
      }
      hasRuns = true;
      RunlistReader runs(blockCount, a);
      uint32_t lcn, length;
      while (runs.Next(lcn, length)) {
        if (lcn == kNoCluster) continue;
        if (AttrType(a) == kTypeData) {
          if (base == kRecordBadClus) badBlocks += length;
          if (base == kRecordLogFile) logClusters += length;
        }
        for (uint32_t c = lcn; c < lcn + length; ++c) {
          if (found.Test(c)) Fail(ErrRunlist);  // two runs claim one cluster
          found.Set(c);
        }
      }
    }
    // What stays flagged is what a copy has to look at for changed run lists.
    if (!hasRuns) recordsToUpdate.Clear(i);
  }

  const uint32_t middle = blockCount / 2;
  const uint32_t* u = usedClusters.Words();
  const uint32_t* f = found.Words();
  // Whole words of 32 clusters are compared first, and single bits only where they differ. The
  // limit at blockCount leaves out the spare bits of the last word.
  for (uint32_t w = 0; w < found.WordCount(); ++w) {
    if (u[w] == f[w]) continue;
    for (uint32_t c = w * 32; c < w * 32 + 32 && c < blockCount; ++c) {
      const bool inMap = usedClusters.Test(c);
      if (inMap == found.Test(c)) continue;
      // The old layout kept the backup boot sector in the middle cluster.
      if (c == middle && inMap && !midVolumeBackup) {
        usedClusters.Clear(c);
        --usedCount;
        midVolumeBackup = true;
        continue;
      }
      throw CorruptBitmap();
    }
  }
}

}  // namespace volcore
