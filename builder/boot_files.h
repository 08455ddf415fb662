// boot_files.h --- the table of rescue files both media builds use, and where they come from
#pragma once

#include <cstdint>

#include "host/dir_interfaces.h"
#include "host/file_interfaces.h"
#include "library/fxwstring.h"

class rescue_ui;

// One rescue file: where it comes from and where it goes.
struct file_image {
  static constexpr uint32_t kFromArchive = 0x01;  // else the program's folder
  static constexpr uint32_t kSplit = 0x02;        // written as numbered part files
  static constexpr uint32_t kInDisketteImage = 0x04;
  static constexpr uint32_t kOnDiskettes = 0x08;
  static constexpr uint32_t kInCdImage = 0x10;
  static constexpr uint32_t kCdBootImage = 0x20;

  FXWString source;  // empty in the table's last entry
  FXWString target;  // empty: the part of `source` after its last "\"
  uint32_t flags = 0;

  // The file opened for reading, or null with the failure's status in
  // `*failure` (taken from the object that failed, which is cleared).
  i_file* open(uint8_t* failure) const;
  FXWString target_name() const;
};

// The boot-file table, ended by the entry with an empty source.
const file_image* boot_file_table();

// Sum of the sizes of the entries whose flags have a bit of `mask`; -1 after
// reporting the first that cannot be opened or sized (message 438).
int64_t sum_file_sizes(const file_image* table, uint32_t mask, rescue_ui& ui);

// The loose rescue files lie in the program's folder (never the start-up
// directory, where a stray file would become part of the rescue system).
// Tests point these elsewhere; each answer belongs to the caller.
extern rio_dir* (*rescueFolder)();
extern i_file* (*rescueArchiveMember)(const char16_t* name);
