// loader_mbr.h --- the boot record in the loader map and the boot disk's new master boot record
#pragma once

#include <cstdint>

struct rescue_boot_installer;

// Where the boot record finds the map and the boot manager, and the CHS
// geometry it reads them with.
struct boot_record_fields {
  uint32_t header_sector = 0;
  uint32_t loader_list_sector = 0;
  uint16_t heads = 0;
  uint16_t sectors_per_track = 0;
};

// The 8-bit sum of `length` bytes.
uint8_t byte_sum8(const uint8_t* bytes, uint32_t length);

// Copies the boot-record template with the fields over its signature into
// `out`: bytes 0-2 and from the signature to 511; the bytes between keep
// what `out` held.
void patch_boot_record(uint8_t* out, const boot_record_fields& fields);

// Appends the patched boot record to the loader map; answers its absolute sector.
uint32_t write_boot_record(const boot_record_fields& fields);

// Puts the loader code (bytes 0-425) and a parameter block starting `sector`
// from `bios_drive` into a copy of sector 0. Bytes 430-433 stay when the old
// block was valid and `keep_when_valid`, else they are cleared; 440-511 stay.
void write_loader_block(uint8_t* mbr, uint32_t sector, uint8_t bios_drive, bool keep_when_valid);

// Rewrites sector 0 of disk 1 of this computer to start `sector` from the BIOS
// drive of the loader directory's disk (NT family). False when there is no
// disk 1 or a transfer failed.
bool write_loader_mbr(const rescue_boot_installer& record, uint32_t sector);
