// ntfs_load_mft.cpp --- loading the descriptions of $MFT, $MFTMirr, $Boot and $Volume
#include <algorithm>
#include <cstring>

#include "ntfs/ntfs_file.h"
#include "ntfs/runlist_reader.h"

namespace volcore {

using namespace ntfs;

namespace {

// The first run of a non-resident unnamed data attribute at VCN 0 with no
// flags, or "File record corrupted".
void FirstRun(NTFSProcessor& p, const uint8_t* a, uint32_t& cluster, uint32_t& length) {
  // The null test must come first, since callers pass the result of FindAttr unchecked.
  if (!a || !AttrNonResident(a) || AttrFlags(a) != 0) Fail(kFileRecordCorrupted);
  RunlistReader runs(p.blockCount, a);
  if (!runs.Next(cluster, length)) Fail(kFileRecordCorrupted);
}

}  // namespace

// Needs the geometry and the two start clusters that Open took from the boot sector. $MFT comes
// first because the later records are reached through the runlist and record count built from it.
void NTFSProcessor::LoadMFT() {
  const uint32_t recordBytes = RecordBytes();
  // Clusters read so far hold this many records.
  auto recordsIn = [&](uint64_t vcn) -> uint64_t {
    // Open made sure that one size divides the other. With 2-sector records, 10 clusters of 8
    // sectors hold 40 records, and 10 clusters of 1 sector hold 5.
    return recordSectors <= sectorsPerBlock ? vcn * (sectorsPerBlock / recordSectors)
                                            : vcn / (recordSectors / sectorsPerBlock);
  };
  // Only record 0 may be read at first; the limit rises as extents are mapped.
  mftRecords = 1;
  mftRunlist = StoredRunlist();
  {
    FileRecord record(this);
    record.Read(kRecordMft);
    File file(&record);
    uint64_t limit = 0;
    uint32_t vcn = 0;
    bool firstRun = true;
    // Each pass looks for the extent that starts where the last one ended, so a gap in the VCNs
    // ends the loop and shows up as a short count below.
    while (const uint8_t* a = file.FindAttr(kTypeData, vcn)) {
      if (!AttrNonResident(a) || AttrFlags(a) != 0) Fail(kFileRecordCorrupted);
      if (vcn == 0) {
        const uint64_t size = le::get64(a + kAttrRealSize);
        if (size % recordBytes != 0 || size / recordBytes > 0xFFFFFFFFull)
          Fail(kFileRecordCorrupted);
        limit = size / recordBytes;
      }
      const uint32_t extentStart = vcn;
      RunlistReader runs(blockCount, a);
      uint32_t cluster, length;
      while (runs.Next(cluster, length)) {
        if (firstRun) {
          // A first run of 2 clusters of 8 sectors holds 8 two-sector records; longer runs are
          // capped at 16.
          mftFirstRunRecords = static_cast<uint32_t>(
              std::min<uint64_t>(16, uint64_t{length} * sectorsPerBlock / recordSectors));
          // The runlist must agree with the boot sector on where $MFT starts, and its first run
          // must hold at least one whole record.
          if (cluster != mftCluster || mftFirstRunRecords == 0) Fail(kFileRecordCorrupted);
          firstRun = false;
        }
        if (uint64_t{vcn} + length > 0xFFFFFFFFull) Fail(kFileRecordCorrupted);
        mftRunlist.Add(vcn, cluster, length);
        vcn += length;
      }
      // An extent without runs would be found again at the same VCN forever.
      if (vcn == extentStart) Fail(kFileRecordCorrupted);
      // Raised after each extent, so that records in the clusters just mapped are within the limit
      // when the next extent is looked up.
      mftRecords = static_cast<uint32_t>(std::min(recordsIn(vcn), limit));
    }
    if (vcn == 0 || mftRecords != limit) Fail(kFileRecordCorrupted);
  }
  {
    FileRecord record(this);
    record.Read(kRecordMftMirr);
    File file(&record);
    const uint8_t* a = file.FindAttr(kTypeData, 0);
    uint32_t cluster, length;
    FirstRun(*this, a, cluster, length);
    const uint64_t size = le::get64(a + kAttrRealSize);
    if (size % recordBytes != 0 || size / recordBytes == 0 || size / recordBytes > mftRecords)
      Fail(kFileRecordCorrupted);
    mirrorRecords = static_cast<uint32_t>(size / recordBytes);
    // The whole mirror must lie in its first run, as it is addressed by sector offset from
    // mftMirrCluster.
    if (cluster != mftMirrCluster ||
        (uint64_t{mirrorRecords} * recordSectors - 1) / sectorsPerBlock >= length)
      Fail(kFileRecordCorrupted);
  }
  {
    FileRecord record(this);
    record.Read(kRecordBoot);
    File file(&record);
    const uint8_t* a = file.FindAttr(kTypeData, 0);
    uint32_t cluster, length;
    FirstRun(*this, a, cluster, length);
    const uint64_t size = le::get64(a + kAttrRealSize);
    if (size < kSectorBytes || cluster != 0) Fail(kFileRecordCorrupted);
    // 8192 bytes in 8-sector clusters give 15 / 8 + 1 = 2, but no more than the first run holds.
    bootClusters = static_cast<uint32_t>(
        std::min<uint64_t>(length, ((size - 1) / kSectorBytes) / sectorsPerBlock + 1));
  }
  {
    FileRecord record(this);
    record.Read(kRecordVolume);
    File file(&record);
    const uint8_t* a = file.FindAttr(kTypeVolumeName, 0);
    // A missing or non-resident name is no error; label then keeps its earlier contents.
    if (a && !AttrNonResident(a)) {
      const uint32_t chars = std::min<uint32_t>(ValueLength(a) / 2, 32);
      std::memcpy(label, Value(a), 2 * chars);
    }
  }
}

}  // namespace volcore
