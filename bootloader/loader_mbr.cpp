// loader_mbr.cpp --- the boot record in the loader map and the boot disk's new master boot record
#include "bootloader/loader_mbr.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bootloader/loader_map.h"
#include "bootloader/loader_templates.h"
#include "bootloader/rescue_boot.h"
#include "engine/base/device.h"
#include "engine/command/session.h"
#include "library/endian.h"

using namespace loader_code;

// Computes the loader's boot sectors in memory and places them: the boot record goes into the
// loader map, the master boot record onto the disk. write_boot_record needs the header and loader
// list sectors, so the map must be filled first, and the absolute sector it returns is what
// write_loader_mbr puts into the parameter block. The byte sum serves both to recognise an older
// valid block and to seal the new one.
uint8_t byte_sum8(const uint8_t* bytes, uint32_t length) {
  uint8_t sum = 0;
  for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

void patch_boot_record(uint8_t* out, const boot_record_fields& fields) {
  uint8_t work[512];
  std::memcpy(work, kBootRecord, sizeof work);
  uint8_t* end = work + sizeof work;
  const auto* signature = reinterpret_cast<const uint8_t*>(kPatchSignature);
  uint8_t* found = std::search(work, end, signature, signature + kPatchLength);
  // A template without the signature leaves `out` untouched.
  if (found == end) return;
  const size_t at = static_cast<size_t>(found - work);
  // The four fields take 4 + 4 + 2 + 2 bytes, exactly the 12 of the signature.
  le::put32(work + at, fields.header_sector);
  le::put32(work + at + 4, fields.loader_list_sector);
  le::put16(work + at + 8, fields.heads);
  le::put16(work + at + 10, fields.sectors_per_track);
  std::memcpy(out, work, 3);
  std::memcpy(out + at, work + at, sizeof work - at);
}

uint32_t write_boot_record(const boot_record_fields& fields) {
  loader_map& map = the_loader_map();
  // Starts as zeros, so the bytes that patch_boot_record skips are zero in the map.
  std::vector<uint8_t> block(map.block_size(), 0);
  patch_boot_record(block.data(), fields);
  return map.write_map_block(block.data(), 512) + map.data_origin();
}

void write_loader_block(uint8_t* mbr, uint32_t sector, uint8_t bios_drive, bool keep_when_valid) {
  // Decided before the fields below overwrite the old block, whose length and sum it tests.
  const bool valid = le::get16(mbr + kBlockLength) == kBlockSize &&
                     byte_sum8(mbr + kBlockStart, kBlockSize) == 0;
  std::memcpy(mbr, kLoaderMbr, kMbrCodeEnd);
  if (!(valid && keep_when_valid)) std::memset(mbr + kBlockKept, 0, 4);
  le::put32(mbr + kBlockStart, sector);
  mbr[kBlockDrive] = bios_drive;
  mbr[435] = mbr[436] = mbr[kBlockCheck] = 0;
  le::put16(mbr + kBlockLength, kBlockSize);
  // The check byte is zeroed first so that it does not count itself. A sum of 0x5A gives 0xA6,
  // together 0x100, which is 0 in eight bits; a sum of 0 gives 0.
  mbr[kBlockCheck] = static_cast<uint8_t>(0x100 - byte_sum8(mbr + kBlockStart, kBlockSize));
}

bool write_loader_mbr(const rescue_boot_installer& record, uint32_t sector) {
  engineCommand(31, 1);
  auto* disk = reinterpret_cast<volcore::simpledisk*>(engineQuery(148));
  if (disk == nullptr) return false;
  // One whole device sector is read, changed and written back, so the partition table and whatever
  // lies beyond byte 511 survive.
  std::vector<uint8_t> buffer(disk->sectorSize);
  uint32_t done = 0;
  if (!disk->Transfer(volcore::kTransferRead, 0, buffer.data(), 1, done)) return false;
  engineCommand(42, reinterpret_cast<uintptr_t>(record.loader_directory.c_str()));
  const uint8_t drive = static_cast<uint8_t>(engineQuery(133));
  write_loader_block(buffer.data(), sector, drive, true);
  return disk->Transfer(volcore::kTransferWrite, 0, buffer.data(), 1, done);
}
