// rescue_diskettes.h --- the rescue diskette set: boot sector, rescue files, FAT image parts
#pragma once

#include <cstdint>

#include "builder/boot_files.h"
#include "builder/rescue_ui.h"
#include "host/file_interfaces.h"
#include "library/fxwstring.h"

// Writes a set onto the diskettes put into `drive` ("A:\"), asking for each
// one through `ui`. True when the whole set was written.
bool build_rescue_diskettes(const FXWString& drive, rescue_ui& ui);

// The files with kOnDiskettes: plain files, then the FAT image of those with
// kInDisketteImage as parts. 0 success, 15 cancelled, else the failure
// (already reported).
uint8_t write_diskette_files(const FXWString& drive, const file_image* table, rescue_ui& ui);

// Copies `input` to `path` (split: as parts path1.bin, path2.bin ...); the
// status of the input, else of the output.
uint8_t write_file_to_disk(i_file* input, const FXWString& entry, const FXWString& drive, const FXWString& path,
                           bool split, rescue_ui& ui);

// The report of a failed copy: one message chosen by `status`.
void report_build_error(uint8_t status, const FXWString& path, const FXWString& name, const FXWString& drive,
                        rescue_ui& ui);

// Offers to format the medium in `drive` when it holds anything.
void offer_format_if_not_empty(const FXWString& drive, rescue_ui& ui);

// Copies the diskette's boot sector's jump and boot code from the template
// (keeping its OEM name and parameter block); false, with nothing changed,
// for anything but a FAT12/16 boot sector of 512-byte sectors.
bool patch_diskette_boot_sector(uint8_t sector[512]);
