// ntfs_open.cpp --- recognising an NTFS volume from its boot sector
#include <cstring>
#include <vector>

#include "library/endian.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_processor.h"

namespace volcore {

using namespace ntfs;

// Decides from the boot sector alone whether the partition holds an NTFS volume the module can
// handle, and takes the geometry from it. All format checks come before the first field is set, so
// InvalidFileSystem leaves the processor's fields as they were. LoadMFT relies on the values
// stored here.
void NTFSProcessor::Open() {
  if (sectorSize != kSectorBytes) throw InvalidFileSystem();
  std::vector<uint8_t> boot(kSectorBytes);
  ReadSectors(0, 1, boot.data());
  const uint8_t* b = boot.data();
  if (le::get16(b + kBootSignature) != 0xAA55 || std::memcmp(b + kBootOem, "NTFS    ", 8) != 0 ||
      le::get16(b + kBootBytesPerSector) != kSectorBytes ||
      !IsPowerOfTwoCluster(b[kBootSectorsPerCluster]))
    throw InvalidFileSystem();
  const uint64_t totalSectors = le::get64(b + kBootTotalSectors);
  const uint64_t mft = le::get64(b + kBootMftCluster);
  const uint64_t mirr = le::get64(b + kBootMirrCluster);
  if ((totalSectors >> 32) || (mft >> 32) || (mirr >> 32)) throw InvalidFileSystem();
  // Cluster 0 holds the boot sector, so neither table can start there.
  if (mft == 0 || mirr == 0 || mft == mirr) throw InvalidFileSystem();
  const int8_t perRecord = static_cast<int8_t>(b[kBootClustersPerRecord]);
  const int8_t perIndex = static_cast<int8_t>(b[kBootClustersPerIndex]);
  // A record of whole clusters (1 to 127), or of 2^9 to 2^16 bytes (-9 to -16).
  if (!(perRecord >= 1 || (perRecord >= -16 && perRecord <= -9))) throw InvalidFileSystem();
  if (perIndex == 0) throw InvalidFileSystem();

  const uint32_t spc = b[kBootSectorsPerCluster];
  // Sectors that do not fill a last cluster are dropped.
  const uint32_t clusters = static_cast<uint32_t>(totalSectors) / spc;
  // A negative byte n means records of 2^-n bytes.
  const uint32_t rs = perRecord > 0 ? spc * static_cast<uint32_t>(perRecord)
                                    : (1u << (-perRecord - 9));
  if (rs > 128) throw InvalidFileSystem();
  // Either a record is whole clusters or a cluster is whole records; LoadMFT's conversions depend
  // on it.
  if ((rs > spc ? rs % spc : spc % rs) != 0) throw InvalidFileSystem();
  // Subtracting after the first test cannot wrap, whereas adding the record's length to mft could.
  if (mft >= clusters || (rs - 1) / spc >= clusters - mft || mirr >= clusters)
    throw InvalidFileSystem();

  sectorsPerBlock = spc;
  blockCount = clusters;
  recordSectors = rs;
  mftCluster = static_cast<uint32_t>(mft);
  mftMirrCluster = static_cast<uint32_t>(mirr);
  // The volume is recognised but larger than its partition, hence a different error, thrown with
  // the geometry already stored.
  if (static_cast<uint64_t>(spc) * clusters > sectorCount)
    throw ErrorInSuperblock(ErrInvalidPartitionSize);
  std::memcpy(volumeId, b + kBootSerial, 8);
}

}  // namespace volcore
