// cdrecord_grammar.h --- the recorder programs' output lines that the system understands
//
// Each matcher takes one output line without its newline and answers whether
// it has the exact form; anything else is a line to skip. Numbers are
// decimal and saturate at 2^32 - 1.
#pragma once

#include <cstdint>
#include <string_view>

namespace backupmedia {

// "track:" blanks* digits " lba:" blanks* digits, then anything.
bool MatchTrackLine(std::string_view line, uint32_t* lba);
// "track:lout lba:" blanks* digits, then anything: the lead-out start.
bool MatchLeadOutLine(std::string_view line, uint32_t* lba);
// blanks* "ATIP start of lead out: " digits " (" [^)]* ")": the capacity.
bool MatchAtipLine(std::string_view line, uint32_t* capacity);
// digits "," digits: last session start and next writable address.
bool MatchMultisessionLine(std::string_view line, uint32_t* lastStart, uint32_t* next);
// "(fifo " blanks* digits "%)" at the start of `text`; `used` is its length.
bool MatchFifo(std::string_view text, uint32_t* level, size_t* used);

// One device of a bus scan.
struct ScanbusDevice {
  std::string_view address;  // "bus,target,unit"
  std::string_view vendor;   // 8 bytes
  std::string_view product;  // 16 bytes
  std::string_view revision; // 4 bytes
};
// TAB bus "," target "," unit TAB blanks* digits ")" " '" 8 "'" " '" 16 "'"
// " '" 4 "'" " Removable CD-ROM" (bus, target and unit of 1 to 3 digits).
bool MatchScanbusLine(std::string_view line, ScanbusDevice* device);
// blanks* "Does write CD-R media".
bool MatchWritesCdr(std::string_view line);
// blanks* "Current write" blanks+ "speed in kB/s:" blanks+ digits.
bool MatchCurrentWriteSpeed(std::string_view line, uint32_t* speed);

}  // namespace backupmedia
