// nt_install.h --- the rescue start on the NT family: one loader map file
#pragma once

#include <cstdint>
#include <string>

#include "bootloader/file_handle.h"
#include "bootloader/rescue_boot.h"

// Writes the loader map into the loader directory as "x.bin" (given back at
// the next start) and makes the boot disk's master boot record start its boot
// record. 0 when done, else the failure's Win32 code (13 for one without).
// On failure the boot disk is unchanged and no temporary map file is left.
uint32_t install_nt_boot(rescue_boot_installer& record);

// The map file's volume, as the boot record and the map need it.
struct volume_layout_info {
  uint32_t partition_start = 0;
  uint32_t data_origin = 0;  // absolute sector of cluster 0 as files count clusters
  uint16_t sectors_per_track = 0;
  uint16_t heads = 0;
};

// "BootDir" of the Windows setup key (at most three characters), kept once read.
std::u16string get_boot_dir();
void load_nt_functions();
volume_layout_info volume_layout(file_handle& file);
uint32_t cluster_size(file_handle& file);
uint16_t drive_letter(file_handle& file);
std::u16string raw_volume_path(uint16_t letter);
uint32_t cluster_of(file_handle& file, uint32_t index);
void prepare_loader_file(file_handle& file);
bool is_compressed_or_encrypted(file_handle& file);
std::u16string make_temp_name();
