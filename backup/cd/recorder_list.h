// recorder_list.h --- the CD recorders that the recorder program reaches and that write CD-R media
#pragma once

#include <cstdint>
#include <list>

#include "backup/cd/cdrecord.h"
#include "library/fxwstring.h"

namespace backupmedia {

// One kept recorder. Character fields are zero-terminated, trailing blanks
// removed and zero bytes inside turned into blanks.
struct CDRecorderInfo {
  char device[16] = {};   // "dev=" bus "," target "," unit
  char vendor[9] = {};
  char product[17] = {};
  char revision[5] = {};
  uint32_t writeSpeed = 0;  // current write speed in kB/s; 0 when not reported
};

// Doubly linked, owned by the caller.
using CDRecorderList = std::list<CDRecorderInfo>;

// The CDRecord that runs the bus scan (default output handling).
class CDRecordDeviceList : public CDRecord {
 public:
  using CDRecord::CDRecord;
};

// Empties `list` and fills it with the CD-ROM devices of "cdrecord -scanbus"
// whose "-prcap" says they write CD-R media, in scan order. Reports nothing:
// a missing program or unexpected output leaves fewer records.
void ScanCDRecorders(const FXWString& folder, CDRecorderList* list);

// Reads output lines of a running bus scan up to the next device line; true
// with `record` filled, false at the end of the output.
bool scanRecorderToken(CDRecord& scanner, CDRecorderInfo* record);

}  // namespace backupmedia
