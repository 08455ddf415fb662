// ntfs_format.cpp --- writing a new NTFS 1.2 volume: boot area, system records, MFT mirror and system files
#include <algorithm>
#include <cstring>
#include <vector>

#include "ntfs/file_record.h"
#include "ntfs/format_tables.h"

namespace volcore {

using namespace ntfs;

namespace {

// Lays out a fresh volume by writing its structures straight to computed sectors. Format writes
// the boot area, then builds the system records one at a time in a single buffer, appending
// attributes at a moving position, and afterwards writes the mirror and the contents those records
// point to. The records and the later writes compute locations separately, so a change to one must
// be matched in the other. The layout members, such as mftCluster and usedCount, must be set
// beforehand, and the sector count is compared with the forecast at the end.
const char16_t kI30[] = u"$I30";
const char16_t kBad[] = u"$Bad";

// Counts 16-bit units, not bytes; a null name gives 0, which the callers use for unnamed
// attributes.
uint32_t NameLength(const char16_t* name) {
  uint32_t n = 0;
  while (name && name[n]) ++n;
  return n;
}

// Takes the id from the record header and advances the counter there, so attributes added to one
// record get different ids.
uint16_t NextAttrId(NTFSProcessor::FileRecord& record) {
  uint8_t* h = record.Header();
  const uint16_t id = le::get16(h + kRecNextAttrId);
  le::put16(h + kRecNextAttrId, static_cast<uint16_t>(id + 1));
  return id;
}

// Appends a resident attribute at `position` (the end marker). Unnamed ones
// keep their value at 0x18; a name goes at 0x18 with the value behind it.
void AddResident(NTFSProcessor::FileRecord& record, uint8_t*& position, uint32_t type,
                 const char16_t* name, const uint8_t* value, uint32_t valueLength,
                 uint8_t indexed = 0) {
  const uint32_t nameLength = NameLength(name);
  // The value starts on an 8-byte boundary after the name: "$I30" takes 8 bytes from 0x18, so its
  // value starts at 0x20.
  const uint32_t valueOffset = nameLength ? (kResidentHeader + 2 * nameLength + 7) & ~7u : kResidentHeader;
  record.ResizeAttr(position, valueOffset + valueLength);
  uint8_t* a = position;
  le::put32(a + kAttrType, type);
  a[kAttrNameLength] = static_cast<uint8_t>(nameLength);
  le::put16(a + kAttrNameOffset, kResidentHeader);
  le::put16(a + kAttrId, NextAttrId(record));
  le::put32(a + kAttrValueLength, valueLength);
  le::put16(a + kAttrValueOffset, static_cast<uint16_t>(valueOffset));
  a[kAttrIndexedFlag] = indexed;
  for (uint32_t i = 0; i < nameLength; ++i) le::put16(a + kResidentHeader + 2 * i, name[i]);
  // Empty streams pass a null value with length 0, so the copy is skipped.
  if (valueLength) std::memcpy(a + valueOffset, value, valueLength);
  position += AttrLength(a);
}

}  // namespace

// Describes one contiguous run starting at firstCluster; the data itself is written separately by
// Format.
void NTFSProcessor::WriteNonResidentAttribute(FileRecord& record, uint8_t*& position, uint32_t type,
                                              const char16_t* name, uint32_t firstCluster,
                                              uint64_t size) {
  // Size 0 would make size - 1 wrap around in the next step.
  if (size == 0) FailInternal(kZeroSizeNonResident);
  // With 8 sectors per cluster, 4096 bytes give last VCN 0 and 4097 bytes give 1, hence two
  // clusters.
  const uint64_t lastVcn = ((size - 1) / kSectorBytes) / sectorsPerBlock;
  RunlistBuilder runs(RecordBytes());
  runs.AddRun(firstCluster, static_cast<uint32_t>(lastVcn + 1));
  runs.Close();
  const uint32_t nameLength = NameLength(name);
  // The name area is rounded up to 8 bytes so the run list starts aligned: 4 characters take 8
  // bytes, 5 take 16.
  const uint32_t nameArea = ((nameLength + 3) / 4) * 8;
  record.ResizeAttr(position, kNonResidentHeader + nameArea + runs.length());
  uint8_t* a = position;
  le::put32(a + kAttrType, type);
  a[kAttrNonResident] = 1;
  a[kAttrNameLength] = static_cast<uint8_t>(nameLength);
  le::put16(a + kAttrNameOffset, kNonResidentHeader);
  le::put16(a + kAttrId, NextAttrId(record));
  le::put64(a + kAttrStartVcn, 0);
  le::put64(a + kAttrLastVcn, lastVcn);
  le::put16(a + kAttrRunlistOffset, static_cast<uint16_t>(kNonResidentHeader + nameArea));
  le::put64(a + kAttrAllocatedSize, (lastVcn + 1) * ClusterBytes());
  le::put64(a + kAttrRealSize, size);
  le::put64(a + kAttrInitializedSize, size);
  for (uint32_t i = 0; i < nameLength; ++i) le::put16(a + kNonResidentHeader + 2 * i, name[i]);
  std::memcpy(a + kNonResidentHeader + nameArea, runs.data(), runs.length());
  position += AttrLength(a);
}

void NTFSProcessor::Format() {
  const uint32_t c = sectorsPerBlock;
  const uint32_t bitmapClusters = BitmapClusters(blockCount);
  // Used clusters in sectors, plus one for the backup boot sector, less the cluster tails that are
  // not written after the MFT, the mirror and the 8-sector index buffer. With 16 sectors per
  // cluster, the index buffer leaves 8 unwritten.
  progressTotal = c * (blockCount - freeBlocks) + 1 - PadToMultiple(mftRecords * recordSectors, c) -
                  PadToMultiple(mirrorRecords * recordSectors, c) - PadToMultiple(8, c);
  sectorsWritten = 0;
  progress(0, progressTotal);
  auto report = [&] { progress(sectorsWritten, progressTotal); };
  // Converts Unix seconds to NTFS time, which counts 100 ns units from 1601.
  formatTime = (uint64_t{GetCreationTime()} + 11644473600ull) * 10000000ull;
  const uint32_t mftClusters = (mftRecords * recordSectors - 1) / c + 1;
  // The record calls below pass only record numbers, so the MFT's location has to be registered
  // first.
  mftRunlist.Add(0, mftCluster, mftClusters);

  // Boot area, and its first sector again as the backup in the last sector.
  {
    std::vector<uint8_t> boot(uint64_t{bootClusters} * ClusterBytes(), 0);
    CopyBootTemplate(boot.data(), static_cast<uint32_t>(boot.size()));
    boot[kBootSectorsPerCluster] = static_cast<uint8_t>(c);
    uint16_t heads = 0, sectorsPerTrack = 0;
    GetGeometry(heads, sectorsPerTrack);
    le::put16(&boot[kBootSectorsPerTrack], sectorsPerTrack);
    le::put16(&boot[kBootHeads], heads);
    le::put32(&boot[kBootHiddenSectors], hiddenSectors);
    le::put64(&boot[kBootTotalSectors], uint64_t{blockCount} * c);
    le::put64(&boot[kBootMftCluster], mftCluster);
    le::put64(&boot[kBootMirrCluster], mftMirrCluster);
    boot[kBootClustersPerRecord] = ClustersPerUnitCode(recordSectors, c);
    // The 8 is the index buffer size in sectors, the same 4096 bytes given in the root index
    // below.
    boot[kBootClustersPerIndex] = ClustersPerUnitCode(8, c);
    std::memcpy(&boot[kBootSerial], volumeId, 8);
    WriteSectors(0, bootClusters * c, boot.data());
    WriteSectors(sectorCount - 1, 1, boot.data());
    WriteBackupAtTotalSectors(*this, boot.data());
  }

  // System records 0 to 15.
  const auto sdA = SecurityDescriptor('A');
  const auto sdB = SecurityDescriptor('B');
  const auto sdC = SecurityDescriptor('C');
  FileRecord record(this);
  for (uint32_t n = 0; n < 16; ++n) {
    record.InitNew(n);
    uint8_t* h = record.Header();
    // In a new record the first attribute offset is also the end marker; each append moves pos on.
    // Attributes are added in ascending type order, as NTFS requires within a record.
    uint8_t* pos = h + le::get16(h + kRecAttrOffset);
    uint8_t info[48] = {};
    for (uint32_t i = 0; i < 4; ++i) le::put64(info + 8 * i, formatTime);
    le::put32(info + 32, n == kRecordRoot ? 0x10000006u : 6u);
    AddResident(record, pos, kTypeStandardInfo, nullptr, info, sizeof info);
    // Records 11 to 15 are reserved: they get no name and have no entry in the root folder.
    if (n <= kRecordUpCase) {
      le::put16(h + kRecLinkCount, 1);
      // The first call, with a null buffer, only yields the size; the second fills the buffer.
      std::vector<uint8_t> name(GetFileNameStream(n, nullptr));
      GetFileNameStream(n, name.data());
      AddResident(record, pos, kTypeFileName, nullptr, name.data(), static_cast<uint32_t>(name.size()), 1);
    }
    const auto& sd = n == kRecordRoot ? sdB : (n == kRecordVolume || n >= 9) ? sdC : sdA;
    AddResident(record, pos, kTypeSecurity, nullptr, sd.data(), static_cast<uint32_t>(sd.size()));
    switch (n) {
      case kRecordMft:
        WriteNonResidentAttribute(record, pos, kTypeData, nullptr, mftCluster, FileDataSize(n));
        // The MFT's bitmap sits in the cluster just before the MFT; the write after the mirror
        // must use the same place.
        WriteNonResidentAttribute(record, pos, kTypeBitmap, nullptr, mftCluster - 1, 8);
        break;
      case kRecordMftMirr:
      case kRecordLogFile:
      case kRecordAttrDef:
      case kRecordBitmap:
      case kRecordBoot:
      case kRecordUpCase:
        WriteNonResidentAttribute(record, pos, kTypeData, nullptr, FileFirstBlock(n), FileDataSize(n));
        break;
      case kRecordVolume: {
        AddResident(record, pos, kTypeVolumeName, nullptr, label, LabelByteLength(label));
        uint8_t version[12] = {};
        version[8] = 1;
        version[9] = 2;
        AddResident(record, pos, kTypeVolumeInfo, nullptr, version, sizeof version);
        AddResident(record, pos, kTypeData, nullptr, nullptr, 0);
        break;
      }
      case kRecordRoot: {
        uint8_t root[0x38] = {};
        le::put32(root + 0x00, kTypeFileName);
        le::put32(root + 0x04, 1);  // collation by file name
        le::put32(root + 0x08, 4096);
        // Counts clusters per index buffer up to 4096-byte clusters, and sectors above that: 2
        // sectors per cluster give 4, 16 give 8.
        root[0x0C] = static_cast<uint8_t>(c <= 8 ? 8 / c : 8);
        le::put32(root + 0x10, 0x10);  // entries offset
        le::put32(root + 0x14, 0x28);  // index length
        le::put32(root + 0x18, 0x28);  // allocated length
        root[0x1C] = 1;                // an index allocation exists
        // The 24 bytes are a 16-byte entry header and the sub-node's VCN, left at 0 to point to
        // the first index buffer.
        le::put16(root + 0x20 + 8, 24);  // end entry: length
        le::put16(root + 0x20 + 12, 3);  // has a sub-node, last
        AddResident(record, pos, kTypeIndexRoot, kI30, root, sizeof root);
        // The index buffer ends right before the mirror; 7 / c + 1 is its size in clusters, 2 for
        // 4 sectors per cluster and 1 for 16. The final index write repeats this expression.
        WriteNonResidentAttribute(record, pos, kTypeIndexAllocation, kI30, mftMirrCluster - 7 / c - 1, 4096);
        uint8_t bits[8] = {1};
        AddResident(record, pos, kTypeBitmap, kI30, bits, sizeof bits);
        le::put16(h + kRecFlags, kRecFlagInUse | kRecFlagDirectory);
        break;
      }
      case kRecordBadClus:
        AddResident(record, pos, kTypeData, nullptr, nullptr, 0);
        // One hole spanning the whole volume means that no cluster is listed as bad.
        WriteNonResidentAttribute(record, pos, kTypeData, kBad, kNoCluster,
                                  uint64_t{blockCount} * ClusterBytes());
        break;
      default:
        AddResident(record, pos, kTypeData, nullptr, nullptr, 0);
        break;
    }
    record.Save();
  }

  // The mirror holds records 0 to 3 as written.
  {
    // Must follow the record loop, because the records are read back rather than built again.
    std::vector<uint8_t> mirror(uint64_t{mirrorRecords} * RecordBytes());
    for (uint32_t i = 0; i < mirrorRecords; ++i)
      AccessFileRecord(false, mirror.data() + uint64_t{i} * RecordBytes(), i);
    WriteSectors(mftMirrCluster * c, mirrorRecords * recordSectors, mirror.data());
  }

  std::vector<uint8_t> cluster(ClusterBytes(), 0);
  le::put32(cluster.data(), 0xFFFF);  // records 0 to 15 in use
  WriteSectors((mftCluster - 1) * c, c, cluster.data());
  report();

  {
    std::vector<uint8_t> log(127 * kSectorBytes, 0xFF);
    const uint32_t first = FileFirstBlock(kRecordLogFile) * c;
    const uint32_t total = logClusters * c;
    for (uint32_t done = 0; done < total;) {
      // The last chunk is clipped: 300 sectors go out as 127, 127 and 46.
      const uint32_t n = std::min(127u, total - done);
      WriteSectors(first + done, n, log.data());
      done += n;
      report();
    }
  }

  {
    std::vector<char16_t> upcase(0x10000);
    BuildUpCaseTable(upcase.data());
    std::vector<uint8_t> bytes(131072);
    for (uint32_t i = 0; i < 0x10000; ++i) le::put16(&bytes[2 * i], upcase[i]);
    // 65536 two-byte entries fill exactly 256 sectors, which is whole clusters for power-of-two
    // cluster sizes up to 256 sectors, so the forecast needs no padding term.
    WriteSectors(FileFirstBlock(kRecordUpCase) * c, 256, bytes.data());
    report();
  }

  {
    std::vector<uint8_t> defs = AttrDefTable();
    // Zero padding to whole clusters covers at least 71 sectors: 8 sectors per cluster give 9
    // clusters.
    defs.resize(uint64_t{70 / c + 1} * ClusterBytes(), 0);
    WriteSectors(FileFirstBlock(kRecordAttrDef) * c, (70 / c + 1) * c, defs.data());
    report();
  }

  {
    const uint32_t bitsPerCluster = c * kSectorBytes * 8;
    for (uint32_t j = 0; j < bitmapClusters; ++j) {
      std::fill(cluster.begin(), cluster.end(), 0xFF);
      for (uint32_t bit = 0; bit < bitsPerCluster; ++bit) {
        const uint64_t at = uint64_t{j} * bitsPerCluster + bit;
        // Only free clusters are cleared. With usedCount 100 and one bitmap cluster, bits 0 to 100
        // stay set, the last being the bitmap's own; bits past blockCount also stay set, so they
        // can't be allocated.
        if (at >= uint64_t{usedCount} + bitmapClusters && at < blockCount)
          cluster[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
      }
      WriteSectors((usedCount + j) * c, c, cluster.data());
      report();
    }
  }

  // Root folder's index buffer, with the system files in name order.
  {
    std::vector<uint8_t> index(4096, 0);
    std::memcpy(index.data(), "INDX", 4);
    le::put16(&index[kRecUsaOffset], 0x28);
    // One sequence number plus one saved word for each of the 8 sectors.
    le::put16(&index[kRecUsaCount], 9);
    // Offsets here count from 0x18, so 0x28 means the first entry at 0x40.
    le::put32(&index[0x18], 0x28);   // entries offset
    le::put32(&index[0x20], 0xFE8);  // allocated length
    uint32_t at = 0x40;
    // Sorted by file name, "$AttrDef" first and "." last; index searches depend on this order.
    static const uint32_t kOrder[] = {4, 8, 6, 7, 2, 0, 1, 9, 10, 3, 5};
    for (uint32_t n : kOrder) {
      const uint32_t key = GetFileNameStream(n, nullptr);
      // Entries are padded to 8 bytes: a 74-byte key gives 16 + 80 = 96.
      const uint32_t length = 16 + ((key + 7) & ~7u);
      // The extra 16 bytes reserve room for the end entry.
      if (at + length + 16 > index.size()) FailInternal(kRootOverflowed);
      // Record 0 gets sequence number 1 and the others their own number; these must match the
      // records' headers.
      le::put64(&index[at], MakeRef(n, static_cast<uint16_t>(n == 0 ? 1 : n)));
      le::put16(&index[at + 8], static_cast<uint16_t>(length));
      le::put16(&index[at + 10], static_cast<uint16_t>(key));
      GetFileNameStream(n, &index[at + 16]);
      at += length;
    }
    le::put16(&index[at + 8], 16);
    le::put16(&index[at + 12], 2);  // last entry
    at += 16;
    le::put32(&index[0x1C], at - 0x18);  // index length
    // Fixups replace the last two bytes of each sector, so this comes after the contents are
    // complete.
    PrepareFixups(index.data());
    WriteSectors((mftMirrCluster - 7 / c - 1) * c, 8, index.data());
    report();
  }

  // By now everything has been written, so a mismatch is reported but nothing is undone.
  if (sectorsWritten != progressTotal) FailInternal(kFormatCountDiffers);
}

}  // namespace volcore
