// collect_drive_letters.cpp --- the disk list's figures and drive letters of the current disk
#include "ui/disk_list_item.h"

#include "engine/command/session.h"
#include "library/size_format.h"

void collectDriveLetters(DiskListItem& item) {
  // Walking the holders moves the selection: keep the caller's.
  engineCommand(44, 103);
  engineCommand(44, 35);
  item.diskIndex = static_cast<uint32_t>(engineQuery(31));
  item.sectorSize = static_cast<uint32_t>(engineQuery(207));
  item.sectorCount = static_cast<uint64_t>(engineQuery(149)) + 1;
  const double bytes = static_cast<double>(item.sectorCount) * item.sectorSize;
  item.sizeUnit = chooseSizeUnit(bytes, 0);
  item.sizeDecimals = sizeDecimals(bytes, item.sizeUnit, 3);
  item.selected = engineQuery(136) != 0;
  item.letters.remove();
  engineCommand(35, 0);
  for (engineCommand(12, 0); engineQuery(35) != 0; engineCommand(12, 0)) {
    const auto letter = static_cast<char16_t>(engineQuery(39));
    if (letter < u'A' || letter > u'Z') continue;
    if (!item.letters.isEmpty()) item.letters.append(u", ");
    item.letters.append(letter).append(u':');
  }
  engineCommand(43, 103);
}
