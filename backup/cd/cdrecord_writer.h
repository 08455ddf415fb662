// cdrecord_writer.h --- backupmedia::CDRWriter: the recorder commands for one recorder
#pragma once

#include <cstdint>
#include <string>

#include "backup/cd/cdrecord.h"

namespace backupmedia {

// A CDRecord bound to one recorder ("dev=b,t,u") with the time stamp that
// dates the ISO 9660 sessions it writes.
class CDRWriter : public CDRecord {
 public:
  // `device` is the program's first argument after its name; may be empty.
  CDRWriter(const FXWString& folder, std::string device);

  // Starts a multisession data track read from the input pipe; the caller
  // streams 2048-byte sectors with WriteToChild and ends with WaitForExit.
  bool StartDataSession();
  // False when the program could not be started or failed.
  bool EjectMedium();
  // From -toc: the start of the last track and the lead-out start (the end
  // of what is recorded); both 0 for a blank medium or missing lines.
  bool ReadTrackList(uint32_t* lastTrackStart, uint32_t* recordedEnd);
  // From -atip: the lead-out start; 332850 (a 74-minute disc) when not told.
  bool ReadMediumCapacity(uint32_t* capacity);
  // From -msinfo: the last session's start and the next writable address.
  bool ReadMultisessionInfo(uint32_t* lastSessionStart, uint32_t* nextWritable);

  // The 7-byte ISO 9660 recording date taken at construction.
  const uint8_t* timeStamp() const { return stamp_; }
  const std::string& device() const { return device_; }

  static constexpr uint32_t kDefaultCapacity = 332850;

 protected:
  // Replaces the time stamp (years since 1900, month, day, hour, minute,
  // second, Greenwich offset in 15-minute units).
  void SetTimeStamp(const uint8_t stamp[7]);

 private:
  bool RunQuery(const char* option);

  uint8_t stamp_[7] = {};
  std::string device_;
};

}  // namespace backupmedia
