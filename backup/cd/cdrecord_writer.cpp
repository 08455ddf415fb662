// cdrecord_writer.cpp --- session start, eject, table of contents, capacity and multisession queries
#include "backup/cd/cdrecord_writer.h"

#include <cstring>
#include <ctime>

#include "backup/cd/cdrecord_grammar.h"

namespace backupmedia {

// Turns each recorder task into one program run for a fixed device. The queries share a pattern:
// RunQuery starts the program, NextLine feeds its output to the line matchers, and WaitForExit
// ends the run and supplies the result. Their outputs get defaults first, so they hold usable
// values even when the start fails. The constructor also takes the local time once, so that the
// sessions written through this object carry the same date.
CDRWriter::CDRWriter(const FXWString& folder, std::string device)
    : CDRecord(folder), device_(std::move(device)) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  tzset();
  localtime_r(&now, &local);
  // Greenwich offset in quarter hours, the C library's zone plus an hour of
  // daylight-saving time.
  long offset = -timezone / 900 + (local.tm_isdst > 0 ? 4 : 0);
  stamp_[0] = static_cast<uint8_t>(local.tm_year);
  stamp_[1] = static_cast<uint8_t>(local.tm_mon + 1);
  stamp_[2] = static_cast<uint8_t>(local.tm_mday);
  stamp_[3] = static_cast<uint8_t>(local.tm_hour);
  stamp_[4] = static_cast<uint8_t>(local.tm_min);
  stamp_[5] = static_cast<uint8_t>(local.tm_sec);
  // Stored as a signed byte: five hours west of Greenwich without daylight-saving time is -18000 /
  // 900 = -20, kept as 236.
  stamp_[6] = static_cast<uint8_t>(static_cast<int8_t>(offset));
}

void CDRWriter::SetTimeStamp(const uint8_t stamp[7]) { std::memcpy(stamp_, stamp, 7); }

bool CDRWriter::StartDataSession() {
  return Run({"cdrecord", device_, "-v", "-multi", "-data", "-"}, true, false);
}

bool CDRWriter::EjectMedium() {
  if (!Run({"cdrecord", device_, "-eject"}, false, false)) return false;
  return WaitForExit();
}

bool CDRWriter::RunQuery(const char* option) { return Run({"cdrecord", device_, option}, false, false); }

bool CDRWriter::ReadTrackList(uint32_t* lastTrackStart, uint32_t* recordedEnd) {
  *lastTrackStart = 0;
  *recordedEnd = 0;
  if (!RunQuery("-toc")) return false;
  std::string_view line;
  // Reads to the end, because a later track line replaces an earlier one.
  while (NextLine(&line)) {
    uint32_t lba = 0;
    // The last numbered track counts.
    if (MatchTrackLine(line, &lba))
      *lastTrackStart = lba;
    else if (MatchLeadOutLine(line, &lba))
      *recordedEnd = lba;
  }
  return WaitForExit();
}

bool CDRWriter::ReadMediumCapacity(uint32_t* capacity) {
  *capacity = kDefaultCapacity;
  if (!RunQuery("-atip")) return false;
  std::string_view line;
  uint32_t value = 0;
  while (NextLine(&line)) {
    if (MatchAtipLine(line, &value)) {
      *capacity = value;
      break;
    }
  }
  // Output left unread after the break is drained here. A failing exit code gives false even if a
  // capacity was found.
  return WaitForExit();
}

bool CDRWriter::ReadMultisessionInfo(uint32_t* lastSessionStart, uint32_t* nextWritable) {
  *lastSessionStart = 0;
  *nextWritable = 0;
  if (!RunQuery("-msinfo")) return false;
  std::string_view line;
  uint32_t a = 0, b = 0;
  while (NextLine(&line)) {
    if (MatchMultisessionLine(line, &a, &b)) {
      *lastSessionStart = a;
      *nextWritable = b;
      break;
    }
  }
  return WaitForExit();
}

}  // namespace backupmedia
