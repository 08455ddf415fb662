// record_io.cpp --- MFT record transfers and the update-sequence fix-ups
#include <vector>

#include "library/endian.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_processor.h"

namespace volcore {

using namespace ntfs;

// Transfers MFT records and converts their sectors between the disk form, where each sector ends
// in a shared sequence number, and the plain form used in memory. ApplyFixups checks and undoes
// that marking after a read, and PrepareFixups puts it on before a write. AccessFileRecord moves
// raw bytes and calls neither, so its callers must do the conversion. A false result from
// ApplyFixups may leave earlier sectors already converted.
bool NTFSProcessor::ApplyFixups(uint8_t* buffer, uint32_t minimumOffset, uint32_t sectors) {
  const uint32_t offset = le::get16(buffer + kRecUsaOffset);
  const uint32_t count = le::get16(buffer + kRecUsaCount);
  if (count != sectors + 1) return false;
  if (offset < minimumOffset || offset > kSectorBytes - (2 * sectors + 4)) return false;
  const uint16_t usn = le::get16(buffer + offset);
  if (usn == 0) return false;
  for (uint32_t i = 0; i < sectors; ++i) {
    uint8_t* last = buffer + i * kSectorBytes + kSectorBytes - 2;
    if (le::get16(last) != usn) return false;
    le::put16(last, le::get16(buffer + offset + 2 * (i + 1)));
  }
  return true;
}

void NTFSProcessor::PrepareFixups(uint8_t* buffer) {
  const uint32_t offset = le::get16(buffer + kRecUsaOffset);
  const uint32_t count = le::get16(buffer + kRecUsaCount);
  // The number changes with each preparation, so sectors from different writes don't match. It
  // skips 0, which ApplyFixups rejects: 0xFFFF is followed by 1.
  uint16_t usn = static_cast<uint16_t>(le::get16(buffer + offset) + 1);
  if (usn == 0) usn = 1;
  le::put16(buffer + offset, usn);
  for (uint32_t i = 0; i + 1 < count; ++i) {
    uint8_t* last = buffer + i * kSectorBytes + kSectorBytes - 2;
    // The original two bytes must be saved before the number replaces them.
    le::put16(buffer + offset + 2 * (i + 1), le::get16(last));
    le::put16(last, usn);
  }
}

void NTFSProcessor::AccessFileRecord(bool write, uint8_t* buffer, uint32_t number) {
  if (number >= mftRecords) Fail(ErrFileReference);
  FSProcessor* io = remapping ? static_cast<FSProcessor*>(copyTarget) : this;
  auto transfer = [&](uint32_t sector, uint32_t count, uint8_t* data) {
    if (write)
      io->WriteSectors(sector, count, data);
    else
      io->ReadSectors(sector, count, data);
  };
  // Cluster of the MFT at `vcn`, checked and moved to its new place when remapping.
  auto mftClusterAt = [&](uint32_t vcn) {
    const uint32_t lcn = mftRunlist.Lookup(vcn);
    // This also catches sparse or unmapped VCNs, for which Lookup returns 0xFFFFFFFF.
    if (lcn >= blockCount) Fail(ErrFileReference);
    return remapping ? RemapBlock(lcn) : lcn;
  };
  if (number == 0 && !write && !remapping) {
    // Record 0 bootstraps the run table: it sits where the boot sector says.
    transfer(mftCluster * sectorsPerBlock, recordSectors, buffer);
    return;
  }
  if (recordSectors > sectorsPerBlock) {
    const uint32_t perRecord = recordSectors / sectorsPerBlock;
    uint32_t i = 0;
    while (i < perRecord) {
      // The record spans several clusters, which need not be adjacent; neighbouring ones are
      // joined into one transfer. With two clusters per record, record 5 uses VCNs 10 and 11.
      const uint32_t first = mftClusterAt(number * perRecord + i);
      uint32_t run = 1;
      while (i + run < perRecord && mftClusterAt(number * perRecord + i + run) == first + run) ++run;
      transfer(first * sectorsPerBlock, run * sectorsPerBlock,
               buffer + i * sectorsPerBlock * kSectorBytes);
      i += run;
    }
    return;
  }
  const uint32_t perCluster = sectorsPerBlock / recordSectors;
  // Several records may share a cluster: with 8-sector clusters and 2-sector records, record 13 is
  // the second one in VCN 3. If that is cluster 500, it starts at sector (500 * 4 + 1) * 2 = 4002.
  const uint32_t cluster = mftClusterAt(number / perCluster);
  transfer((cluster * perCluster + number % perCluster) * recordSectors, recordSectors, buffer);
}

}  // namespace volcore
