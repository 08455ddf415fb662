// unavailable_disks.cpp --- why the destination page offers nothing on a local disk
//
// Notes: the page marks what can take the restore and nothing else, so a
// disk left unmarked needs its reason in words: a partition kept at its
// size needs that much room; a whole disk is restored with its partitions
// where they were, so it needs a disk at least as large and of the same
// geometry, and never the disk that holds the archive.
#include "app/restore/restore_selection.h"

#include "engine/command/session.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "library/size_format.h"
#include "library/string_number.h"
#include "ui/widgets/engine_position.h"

namespace {

constexpr uint32_t kDiskRefused = 1522;
constexpr uint32_t kKeptSizeTooLarge = 1523;
constexpr uint32_t kNoRoomEvenResized = 1524;
constexpr uint32_t kDiskTooSmall = 1525;
constexpr uint32_t kOtherGeometry = 1526;
constexpr uint32_t kHoldsArchive = 1527;

FXWString sizeText(uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  return formatSize(b, chooseSizeUnit(b, 0), -1);
}

FXWString message(uint32_t id, const FXWString& argument = FXWString()) {
  FXWString text;
  formatMessage2(text, FXWString(messageText(id)), FXFormattable(argument), FXFormattable());
  return text;
}

// "Hard disk 2 cannot be chosen: <reason>" as a paragraph of the page.
void addRefusal(FXWString& note, uint32_t diskIndex, const FXWString& reason) {
  FXWString line;
  formatMessage2(line, FXWString(messageText(kDiskRefused)), FXFormattable(uintToString(diskIndex)),
                 FXFormattable(reason));
  note.append(line);
}

// Whether the walk of the current disk reaches an object marked as a destination.
bool diskHasMark() {
  engineCommand(35, 0);
  for (;;) {
    engineCommand(12, 0);
    if (engineQuery(35) == 0) return false;
    if (engineQuery(20) != 0) return true;
  }
}

}  // namespace

FXWString RestoreSelection::unavailableDisksNote() {
  FXWString note;
  PartitionSelectionItem s;
  if (!restoreSources.get(restoreSources.getCount() - 1, s)) return note;
  const EnginePosition keep({35, 30, 27});
  if (s.isDisk) {
    engineCommand(30, static_cast<uint32_t>(s.disk));
    const uint64_t need = engineQuery(149);
    const uintptr_t heads = engineQuery(192), sectors = engineQuery(193);
    const uint64_t needBytes = (need + 1) * engineQuery(207);
    engineCommand(6, 0);
    const uintptr_t count = engineQuery(153);
    for (uintptr_t d = 1; d <= count; ++d) {
      engineCommand(31, d);
      if (engineQuery(32) != 0) continue;
      FXWString reason;
      if (engineQuery(149) < need) {
        reason = message(kDiskTooSmall, sizeText(needBytes));
      } else if (engineQuery(192) != heads || engineQuery(193) != sectors) {
        reason = message(kOtherGeometry);
      } else if (engineQuery(145) != 0) {
        // Large enough, alike and writable: only the archive's own disk is refused so.
        reason = message(kHoldsArchive);
      }
      if (!reason.isEmpty()) addRefusal(note, static_cast<uint32_t>(d), reason);
    }
  } else if (RestoreItem* i = current()) {
    FXWString reason;
    if (i->editKind == 0) {
      engineCommand(30, i->sourceDisk);
      engineCommand(36, i->sourceObject);
      reason = message(kKeptSizeTooLarge, sizeText(engineQuery(70) * engineQuery(207)));
    } else {
      reason = message(kNoRoomEvenResized);
    }
    engineCommand(6, 0);
    const uintptr_t count = engineQuery(153);
    for (uintptr_t d = 1; d <= count; ++d) {
      engineCommand(31, d);
      if (engineQuery(145) == 0 || diskHasMark()) continue;
      addRefusal(note, static_cast<uint32_t>(d), reason);
    }
  }
  return note;
}
