// recorder_list.cpp --- bus scan and capability check of the CD recorders
#include "backup/cd/recorder_list.h"

#include <cstring>
#include <string>

#include "backup/cd/cdrecord_grammar.h"

namespace backupmedia {
namespace {

// Copies a fixed column: zero bytes become blanks, trailing blanks go.
template <size_t N>
void CopyColumn(char (&field)[N], std::string_view text) {
  // One place is kept for the terminating zero, so a longer text is cut: for vendor[9] at most 8
  // characters are copied.
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (size_t i = 0; i < n; ++i) field[i] = text[i] == '\0' ? ' ' : text[i];
  while (n > 0 && field[n - 1] == ' ') --n;
  field[n] = '\0';
}

}  // namespace

bool scanRecorderToken(CDRecord& scanner, CDRecorderInfo* record) {
  std::string_view line;
  while (scanner.NextLine(&line)) {
    ScanbusDevice device;
    if (!MatchScanbusLine(line, &device)) continue;
    *record = CDRecorderInfo();
    // The result is stored as a ready argument, for example "dev=1,0,0" for address "1,0,0", and
    // ScanCDRecorders hands it unchanged to the "-prcap" run.
    std::string arg = "dev=" + std::string(device.address);
    CopyColumn(record->device, arg);
    CopyColumn(record->vendor, device.vendor);
    CopyColumn(record->product, device.product);
    CopyColumn(record->revision, device.revision);
    return true;
  }
  return false;
}

// Works in two passes over one scanner: the bus scan is read to its end and waited for before the
// same object runs "-prcap" for each device found. A recorder whose query cannot be run is
// dropped.
void ScanCDRecorders(const FXWString& folder, CDRecorderList* list) {
  CDRecordDeviceList scanner(folder);
  list->clear();
  if (!scanner.Run({"cdrecord", "-scanbus"}, false, false)) return;
  CDRecorderInfo record;
  while (scanRecorderToken(scanner, &record)) list->push_back(record);
  scanner.WaitForExit();

  for (auto it = list->begin(); it != list->end();) {
    if (!scanner.Run({"cdrecord", it->device, "-prcap"}, false, false)) {
      it = list->erase(it);
      continue;
    }
    bool writesCdr = false;
    std::string_view line;
    while (scanner.NextLine(&line)) {
      uint32_t speed = 0;
      if (MatchWritesCdr(line))
        writesCdr = true;
      else if (MatchCurrentWriteSpeed(line, &speed))
        it->writeSpeed = speed;
    }
    scanner.WaitForExit();
    // Erasing a list node yields its successor, so both branches advance and the loop header must
    // not.
    it = writesCdr ? std::next(it) : list->erase(it);
  }
}

}  // namespace backupmedia
