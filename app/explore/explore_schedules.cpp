// explore_schedules.cpp --- the ready pages of exploring and unplugging
//
// Notes: a block's total is not known until the last block is written, so
// each block carries "%??" in its place and the total goes in at the end.
#include "app/explore/explore_schedules.h"

#include "app/texts/drive_masks.h"
#include "engine/command/labels.h"
#include "engine/command/session.h"
#include "engine/disk/partition_type.h"
#include "library/endian.h"
#include "library/message_catalog.h"
#include "library/message_format_ext.h"
#include "library/size_format.h"
#include "library/string_number.h"
#include "platform/stvattach/stvattach.h"
#include "ui/text/text_view.h"
#include "ui/widgets/partition_texts.h"

// Builds the texts of the two ready pages, one from a walk over the engine's partitions and one
// from a table of drive records. Both number their blocks while appending them and fill in the
// total in a single pass at the end. The writeValue overrides put the text into their widget and
// keep the block count in these globals, which mountArchivePartitions and unplugDrives read as the
// progress total, so a page has to be written before its work starts.
uint32_t mountCount = 0;
uint32_t unplugCount = 0;

namespace {

const char16_t kCountPlaceholder[] = u"%??";
constexpr uint8_t kSizeUnitKB = 1;

int64_t flag(bool on) { return on ? 1 : 0; }

FXWString format(uint32_t pattern, const FXFormattable* arguments, int32_t count) {
  FXWString text;
  UErrorCode status = U_ZERO_ERROR;
  MessageFormatExt formatter;
  formatter.format(FXWString(messageText(pattern)), arguments, count, text, status);
  return text;
}

// A mask without a letter gives an empty string, so that no null character gets into a block's
// text.
FXWString letterText(uint32_t mask) {
  const char letter = driveLetterFromMask(mask);
  return letter != 0 ? FXWString(static_cast<char16_t>(letter)) : FXWString();
}

// The block of the engine's current partition.
FXWString mountBlock(uint32_t number, uint32_t mask) {
  // None of these queries names a partition: they read the one on which the walk in
  // mountScheduleText stands, so nothing here may move that walk.
  const auto kind = static_cast<uint8_t>(engineQuery(62));
  const auto type = static_cast<uint8_t>(engineQuery(46));
  const FXWString typeName = partitionTypeString(type);
  const double sectorSize = static_cast<double>(engineQuery(207));
  // The engine counts in sectors, here and for the cluster below: 8 sectors of 512 bytes make 4096
  // bytes.
  const double bytes = static_cast<double>(engineQuery(70)) * sectorSize;
  const double cluster = static_cast<double>(engineQuery(58)) * sectorSize;
  FXFormattable a[16];
  a[0] = FXFormattable(number);
  a[1] = FXFormattable(kCountPlaceholder);
  a[2] = FXFormattable(FXWString(messageText(954)));
  a[3] = FXFormattable(letterText(mask));
  a[4] = FXFormattable(int64_t{0});
  a[5] = FXFormattable(flag(!volcore::partitionTypeMatchesFsKind(kind, type)));
  a[6] = FXFormattable(uint32_t{type});
  a[7] = FXFormattable(typeName);
  a[8] = FXFormattable(flag(!typeName.isEmpty()));
  a[9] = FXFormattable(fileSystemName(kind, 0));
  a[10] = FXFormattable(volumeTextToString(nullptr, kind));
  a[11] = FXFormattable(formatSize(bytes, chooseSizeUnit(bytes, 0), -1));
  a[12] = FXFormattable(formatSize(cluster, kSizeUnitKB, -1));
  a[13] = FXFormattable(flag(volcore::fsKindIsWindows(kind)));
  a[14] = FXFormattable(int64_t{volcore::fsKindLabelLength(kind)});
  a[15] = FXFormattable(flag(volcore::fsKindHasLabel(kind)));
  return format(459, a, 16);
}

FXWString dismountBlock(uint32_t number, const DeviceRecord& record) {
  const uint32_t mask = le::get32(&record[VB_DEVICE_LETTERS]);
  const auto kind = static_cast<uint8_t>(le::get32(&record[VB_DEVICE_KIND]));
  // Already in bytes, unlike the engine's sector counts in mountBlock.
  const double bytes = static_cast<double>(le::get64(&record[VB_DEVICE_BYTES]));
  const int unit = chooseSizeUnit(bytes, 0);
  FXFormattable a[8];
  a[0] = FXFormattable(number);
  a[1] = FXFormattable(kCountPlaceholder);
  a[2] = FXFormattable(FXWString(messageText(944)));
  a[3] = FXFormattable(letterText(mask));
  a[4] = FXFormattable(fileSystemName(kind, 0));
  a[5] = FXFormattable(volumeTextToString(&record[VB_DEVICE_LABEL], kind));
  a[6] = FXFormattable(formatSize(bytes, unit, sizeDecimals(bytes, unit, 1000)));
  a[7] = FXFormattable(int64_t{volcore::fsKindLabelLength(kind)});
  return format(458, a, 8);
}

void putCount(FXWString& text, uint32_t count) {
  text.findAndReplace(FXWString(kCountPlaceholder), uintToString(count));
}

// A null widget or one of another class fails the cast and is left alone.
void show(FX::FXWindow* widget, const FXWString& text) {
  if (auto* view = dynamic_cast<FXKTextView*>(widget)) view->setText(text);
}

}  // namespace

bool endsDriveTable(const DeviceRecord& record) { return le::get64(&record[VB_DEVICE_BYTES]) == 0; }

FXWString mountScheduleText(uint32_t& count) {
  engineCommand(29, 0);
  FXWString text;
  count = 0;
  for (;;) {
    // The step comes first in each pass, so every `continue` below still moves on to the next
    // object.
    engineCommand(13, 0);
    if (engineQuery(35) == 0) break;
    if (engineQuery(181) == 0 || engineQuery(5) == 0) continue;
    const auto mask = static_cast<uint32_t>(engineQuery(47));
    if (mask == 0) continue;
    // Counted after the filters, so the numbers have no gaps: when the second of three partitions
    // has no letter, the others become 1 and 2.
    ++count;
    text += mountBlock(count, mask);
    text += u'\n';
  }
  putCount(text, count);
  return text;
}

FXWString dismountScheduleText(const DeviceRecord* records, int slots, uint32_t& count) {
  FXWString text;
  count = 0;
  // Both slot limits are tested before the record is read, so a full table without an end record
  // is not read past its last slot.
  for (int i = 0; i < slots && i < kMountedDriveSlots && !endsDriveTable(records[i]); ++i) {
    ++count;
    text += dismountBlock(count, records[i]);
    text += u'\n';
  }
  putCount(text, count);
  return text;
}

WizardMountSchedule::WizardMountSchedule(FX::FXuint options) : FXKWizardTextView(FXWString(), options) {}

void WizardMountSchedule::writeValue() {
  uint32_t count = 0;
  const FXWString text = mountScheduleText(count);
  show(widget, text);
  mountCount = count;
}

// Keeps the pointer and copies nothing: the table must outlive this item, and writeValue describes
// the records as they are at that moment.
WizardDismountSchedule::WizardDismountSchedule(DeviceRecord* table, FX::FXuint options)
    : FXKWizardTextView(FXWString(), options), table_(table) {}

void WizardDismountSchedule::writeValue() {
  uint32_t count = 0;
  const FXWString text = dismountScheduleText(table_, kMountedDriveSlots, count);
  show(widget, text);
  unplugCount = count;
}
