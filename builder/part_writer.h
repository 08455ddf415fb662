// part_writer.h --- the FAT image of a diskette set as numbered part files, one per diskette
//
// Part file: magic 0xE5A6203C, a set id (the same in every part of one write),
// the part number (from 1), the payload length, the Adler-32 of the payload,
// and in part 1 only the total payload length of all parts (u64); then the
// payload. All little-endian; the header is 28 bytes in part 1, 20 after.
#pragma once

#include <cstdint>

#include "host/dir_interfaces.h"

namespace part_file {
constexpr uint32_t kMagic = 0xE5A6203C;
constexpr uint32_t kFirstHeader = 28;
constexpr uint32_t kHeader = 20;
constexpr uint8_t kCancelled = 15;
}  // namespace part_file

// Asked before every part after the first, with the part's number and the
// previous status: 0 when the previous medium is full, else the failure of
// this part's last attempt. False stops the write (status 15).
class next_part_handler {
 public:
  virtual ~next_part_handler() = default;
  virtual bool next_part(uint32_t part, int8_t previous_status) = 0;
};

// An output file writing `prefix` + n + `extension` parts into `directory`
// (which must outlive it), each filling its medium. flush() completes the open
// part (the end of the data). Null when the first part cannot be made, with
// that failure's status in `*failure`.
o_file* create_part_writer(o_dir* directory, const char16_t* prefix, const char16_t* extension,
                           next_part_handler* handler, uint64_t total, uint8_t* failure);
