// ntfs_format_layout.cpp --- where a new volume puts its system files, and their sizes and names
#include <algorithm>
#include <cstring>

#include "library/endian.h"
#include "ntfs/ntfs_processor.h"

namespace volcore {

using namespace ntfs;

// Plans where the system files of a newly formatted volume go, and answers for their positions,
// sizes and names. CalculateParameters runs NTFSLayoutForSize first and GrowLogFile once the free
// clusters are known; the position and size lookups read the resulting fields, so they are right
// only after both. On disk the order is boot area, $MFT, $LogFile, $UpCase, $AttrDef, $MFTMirr and
// then the bitmap, which starts at usedCount and is not counted in it.
void NTFSProcessor::NTFSLayoutForSize(const FormatParameters& parameters) {
  uint32_t c = parameters.clusterSize;
  if (c != 0) {
    if (!IsPowerOfTwoCluster(static_cast<uint8_t>(c))) Fail(ErrFormatImpossible);
  } else if (parameters.minimalSize || sectorCount < 0x100000) {
    c = 1;
  } else if (sectorCount < 0x200000) {
    c = 2;
  } else if (sectorCount < 0x400000) {
    c = 4;
  } else {
    c = 8;
  }
  sectorsPerBlock = c;
  const uint32_t bootSectors = parameters.reservedSectors ? parameters.reservedSectors : 7;
  bootClusters = (bootSectors - 1) / c + 1;
  recordSectors = 2;
  mftRecords = 16;
  mirrorRecords = 4;
  mftFirstRunRecords = 16;
  logClusters = 4096 / c;
  mftCluster = bootClusters + 1;
  // Sizes are rounded up to clusters, such as 71 sectors for the 36000 bytes of $AttrDef. With c =
  // 8 the sum is 2 + 4 + 512 + 32 + 9 + 1 = 560, and usedCount becomes 561.
  mftMirrCluster = mftCluster + (31 / c + 1) + logClusters + 256 / c + (70 / c + 1) + (7 / c + 1);
  usedCount = mftMirrCluster + 7 / c + 1;
}

uint32_t NTFSProcessor::GrowLogFile() {
  // Half a per cent of the volume, as far as the free clusters allow.
  const uint32_t g = std::min(freeBlocks, (blockCount - 1) / 200 + 1);
  // $UpCase and $AttrDef move as well, but FileFirstBlock derives them from logClusters; the
  // stored mirror position and used count must be shifted here.
  logClusters += g;
  mftMirrCluster += g;
  usedCount += g;
  freeBlocks -= g;
  return g;
}

uint32_t NTFSProcessor::FileFirstBlock(uint32_t record) {
  const uint32_t c = sectorsPerBlock;
  const uint32_t mftEnd = mftCluster + (mftRecords * recordSectors - 1) / c + 1;
  switch (record) {
    case kRecordMft: return mftCluster;
    case kRecordMftMirr: return mftMirrCluster;
    case kRecordLogFile: return mftEnd;
    case kRecordUpCase: return mftEnd + logClusters;
    case kRecordAttrDef: return mftEnd + logClusters + 256 / c;
    case kRecordBitmap: return usedCount;
    case kRecordBoot: return 0;
  }
  FailInternal(kFirstBlockRecord);
}

uint64_t NTFSProcessor::FileDataSize(uint32_t record) {
  switch (record) {
    case kRecordMft: return uint64_t{mftRecords} * recordSectors * kSectorBytes;
    case kRecordMftMirr: return uint64_t{mirrorRecords} * recordSectors * kSectorBytes;
    case kRecordLogFile: return uint64_t{logClusters} * sectorsPerBlock * kSectorBytes;
    case kRecordAttrDef: return 36000;
    // Rounded up to whole 64-bit words: 100 clusters take two words, 16 bytes.
    case kRecordBitmap: return ((uint64_t{blockCount} + 63) / 64) * 8;
    case kRecordBoot: return uint64_t{bootClusters} * sectorsPerBlock * kSectorBytes;
    case kRecordUpCase: return 131072;
  }
  return 0;
}

// A null destination returns the length alone, so a caller can size its memory first.
uint32_t NTFSProcessor::GetFileNameStream(uint32_t record, uint8_t* destination) {
  static const char* const kNames[] = {"$MFT",    "$MFTMirr", "$LogFile", "$Volume",
                                       "$AttrDef", ".",       "$Bitmap",  "$Boot",
                                       "$BadClus", "$Quota",  "$UpCase"};
  if (record > kRecordUpCase) FailInternal(kFileNameRecord);
  const char* name = kNames[record];
  const uint32_t length = static_cast<uint32_t>(std::strlen(name));
  const uint32_t valueLength = kNameChars + 2 * length;
  if (!destination) return valueLength;
  std::memset(destination, 0, valueLength);
  le::put64(destination + kNameParent, MakeRef(kRecordRoot, kRecordRoot));
  for (uint32_t i = 0; i < 4; ++i) le::put64(destination + kNameTimes + 8 * i, formatTime);
  const uint64_t size = FileDataSize(record);
  const uint64_t cluster = ClusterBytes();
  // Rounded up to whole clusters: 36000 bytes in 4096-byte clusters give 36864.
  le::put64(destination + kNameAllocatedSize, (size + cluster - 1) / cluster * cluster);
  le::put64(destination + kNameRealSize, size);
  le::put32(destination + kNameFlags, record == kRecordRoot ? 0x10000006u : 6u);
  destination[kNameLength] = static_cast<uint8_t>(length);
  destination[kNameSpace] = 3;  // Win32 and DOS
  for (uint32_t i = 0; i < length; ++i) le::put16(destination + kNameChars + 2 * i, static_cast<uint8_t>(name[i]));
  return valueLength;
}

uint8_t NTFSProcessor::ClustersPerUnitCode(uint32_t sectors, uint32_t sectorsPerCluster) {
  if (sectors >= sectorsPerCluster) return static_cast<uint8_t>(sectors / sectorsPerCluster);
  // Units smaller than a cluster: -log2 of their bytes.
  int log = 0;
  // 1024 bytes give 10, stored as -10 (0xF6); Open decodes that as 1 << (10 - 9) = 2 sectors.
  for (uint32_t bytes = sectors * kSectorBytes; bytes > 1; bytes >>= 1) ++log;
  return static_cast<uint8_t>(-log);
}

// b must not be zero. 10 and 8 give 6; 16 and 8 give 0.
uint32_t NTFSProcessor::PadToMultiple(uint32_t a, uint32_t b) { return a % b ? b - a % b : 0; }

}  // namespace volcore
