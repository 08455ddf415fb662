// operation_summary.cpp --- pending engine operations as numbered paragraphs, their weights and the cursor
#include "app/commit/operation_summary.h"

#include "app/application/user_operation.h"
#include "engine/command/labels.h"
#include "engine/command/session.h"
#include "engine/device/chs.h"
#include "engine/disk/partition_type.h"
#include "generic/partition_info.h"
#include "library/message_catalog.h"
#include "library/message_format_ext.h"
#include "library/size_format.h"
#include "library/string_number.h"
#include "ui/widgets/partition_texts.h"

// Turns the engine's queue of pending operations into a linked list of numbered texts with
// weights, and keeps a cursor on it for the commit's progress display. collectPendingOperations
// walks the queue, reads the state before and after an operation, and formats it into a paragraph.
// finishSummaryList then fills in the total count and scales the weights, after which the cursor
// may be placed. The cursor is a set of globals that must change together, so it is moved through
// seekSummary and the step functions.
FXKOperation_list pendingOperationList;

uint32_t summaryCount = 0;
// Divisor applied to the entries' weights by finishSummaryList; 1 leaves them as the engine gave
// them.
uint32_t summaryScale = 1;
uint32_t summaryTotalWeight = 0;
OperationSummary* summaryCurrent = nullptr;
// Position of the cursor counted from 1; 0 means it stands before the first entry and
// summaryCurrent is null.
uint32_t summaryIndex = 0;
// Sum of the scaled weights of the entries before the current one, which is itself not included.
uint32_t summaryWeightBefore = 0;

namespace {

// Stands in the texts for the number of operations, which is unknown until the walk has ended;
// finishSummaryList replaces it.
const char16_t kCountPlaceholder[] = u"%??";
constexpr uint8_t kUserOperation = 48;

// What the summary shows of one side (before or after) of an operation.
struct OperationState {
  uint32_t diskId = 0;
  uint8_t letter = 0;  // kept only for hard-disk letters
  FXWString letterText;
  uint8_t kind = 0;
  FXWString fsName;
  FXWString label;
  uint32_t startCylinder = 0;
  uint32_t endCylinder = 0;
  uint32_t diskNumber = 0;
  uint64_t size = 0;
  bool archiveSource = false;
  uint64_t clusterSize = 0;
  uint32_t fatCount = 0;
  uint32_t spacePerInode = 0;
  uint32_t rootEntries = 0;
  uint8_t type = 0;
  FXWString typeName;
  uint32_t hiding = 0;
  // Both ends are included, so 10 to 19 is 10 cylinders.
  uint32_t cylinders() const { return endCylinder - startCylinder + 1; }
};

uint32_t cylinderOf(uint32_t lba, const volcore::ChsAddress& geometry) {
  return volcore::LbaToChs(lba, geometry).cylinder;
}

// The engine's selection is saved around the geometry look-up, so the walk
// over the pending operations stays where it was.
void readCylinders(OperationState& s) {
  // Start and length belong to the side being read, so they are fetched before another disk is
  // selected.
  const uint32_t start = static_cast<uint32_t>(engineQuery(56));
  const uint32_t last = start + static_cast<uint32_t>(engineQuery(70)) - 1;
  engineCommand(44, 103);
  engineCommand(44, 30);
  engineCommand(30, s.diskId);
  volcore::ChsAddress geometry;
  geometry.cylinder = static_cast<uint32_t>(engineQuery(190));
  geometry.head = static_cast<uint8_t>(engineQuery(192));
  geometry.sector = static_cast<uint8_t>(engineQuery(193));
  // Without a sector count no address can be converted; the cylinders carried over from the
  // previous state then stay.
  if (geometry.sector != 0) {
    s.startCylinder = cylinderOf(start, geometry);
    s.endCylinder = cylinderOf(last, geometry);
  }
  engineCommand(43, 103);
}

// Reads the selected side. `previous` carries the cylinders over a side
// without a partition.
OperationState readState(uint32_t side, const OperationState& previous) {
  // Selects the side, 0 for before and 1 for after, that the queries below answer for, so it has
  // to come first.
  engineCommand(92, side);
  OperationState s;
  s.startCylinder = previous.startCylinder;
  s.endCylinder = previous.endCylinder;
  s.diskId = static_cast<uint32_t>(engineQuery(54));
  const uint8_t letter = static_cast<uint8_t>(engineQuery(39));
  // Any other letter leaves the field at 0 and shows a dash, so two such sides compare as having
  // the same letter.
  if (isHardDiskLetter(letter)) {
    s.letter = letter;
    s.letterText = FXWString(static_cast<char16_t>(letter));
    s.letterText += u':';
  } else {
    s.letterText = FXWString(u"-");
  }
  s.kind = static_cast<uint8_t>(engineQuery(62));
  s.fsName = FXWString(fileSystemName(s.kind, 0));
  s.label = volumeTextToString(nullptr, s.kind);
  const uint64_t sectors = engineQuery(70);
  s.fatCount = static_cast<uint32_t>(engineQuery(61));
  // Rounds to the nearest multiple of 512 and counts in that unit: 700 gives 1, 800 gives 2.
  s.spacePerInode = static_cast<uint32_t>((engineQuery(63) + 256) / 512);
  // Only FAT12/16 has a fixed root directory; the same record field holds
  // other counts (free i-nodes on ext2/ext3) for the other kinds.
  if (s.kind == volcore::kFsFat16) s.rootEntries = static_cast<uint32_t>(engineQuery(69));
  s.type = static_cast<uint8_t>(engineQuery(46));
  s.typeName = partitionTypeString(s.type);
  s.hiding = static_cast<uint32_t>(engineQuery(34));
  const uint64_t clusterSectors = engineQuery(58);
  if (s.diskId != 0) readCylinders(s);
  // The disk becomes current here, with its computer: sizes are in its
  // sectors, and whether the state lies in an archive is its computer's.
  engineCommand(30, s.diskId);
  // Asked for the before side alone; the after side keeps false.
  if (side == 0) s.archiveSource = engineQuery(5) != 0;
  s.diskNumber = static_cast<uint32_t>(engineQuery(31));
  const uint64_t sectorSize = engineQuery(207);
  // Sizes wait until here because the sector size is that of the disk just made current, while the
  // sector count was read under the side's own selection.
  s.size = sectors * sectorSize;
  s.clusterSize = clusterSectors * sectorSize;
  return s;
}

// Picks the message that names the operation; 0, for a code not listed, leaves the name empty.
uint32_t operationName(uint8_t code, const OperationState& before, const OperationState& after) {
  const bool hasFs = after.kind != 0;
  switch (code) {
    case 2: return 930;
    case 3: return 934;
    case 7:
      // The start is compared first. From cylinders 10-19, a change to 10-29 gives 938, a shift to
      // 30-39 gives 935 or 937, and a change to 20-24 gives 936.
      if (before.startCylinder == after.startCylinder) return 938;
      if (before.cylinders() == after.cylinders()) return hasFs ? 935 : 937;
      return 936;
    case 8:
    case 52:
      if (before.archiveSource) return hasFs ? 958 : 960;
      return hasFs ? 939 : 941;
    case 9: return 942;
    case 10: return 943;
    case 28: return before.archiveSource ? 959 : 940;
    case 34: return after.hiding == 2 ? 948 : after.hiding != 0 ? 947 : 949;
    case 37: return 951;
    case 38: return after.type != 0 ? 953 : 952;
    case 46: return 961;
    case 50: return 950;
    case 53: return 946;
    case 71: return 962;
    case 76: return 931;
    case 78: return 932;
    case 81: return 933;
    default: return 0;
  }
}

// The pattern chosen here fixes the argument list: 460 takes the 48 values of partitionText, 461
// takes three and 462 a fourth, the disk number. A code moved to another group must suit that
// pattern's arguments.
uint32_t textMessage(uint8_t code) {
  switch (code) {
    case 3:
    case 28:
    case 38:
    case 78: return 462;
    case 48:
    case 76: return 461;
    default: return 460;
  }
}

FXWString format(uint32_t message, const FXFormattable* arguments, int32_t count) {
  FXWString text;
  UErrorCode status = U_ZERO_ERROR;
  MessageFormatExt().format(FXWString(messageText(message)), arguments, count, text, status);
  return text;
}

int64_t flag(bool value) { return value ? 1 : 0; }

// The array positions are a contract with message 460, whose pattern refers to arguments by index;
// inserting one in the middle would shift the rest. Most values come as a before and after pair
// followed by a 0 or 1 telling whether they differ.
FXWString partitionText(uint32_t number, const FXWString& name, const OperationState& s0,
                        const OperationState& s1) {
  const bool hasFs = s1.kind != 0;
  // One unit serves both sizes, so that they can be compared as texts further down.
  const int sizeUnit = chooseSizeUnit(static_cast<double>(s1.size), chooseSizeUnit(static_cast<double>(s0.size), 0));
  const FXWString size0 = formatSize(static_cast<double>(s0.size), sizeUnit, -1);
  const FXWString size1 = formatSize(static_cast<double>(s1.size), sizeUnit, -1);
  const bool typesAgree = volcore::partitionTypeMatchesFsKind(s0.kind, s0.type) &&
                          volcore::partitionTypeMatchesFsKind(s1.kind, s1.type);
  const bool windows0 = volcore::fsKindIsWindows(s0.kind);
  FXFormattable a[48];
  a[0] = FXFormattable(number);
  a[1] = FXFormattable(kCountPlaceholder);
  a[2] = FXFormattable(name);
  // For a restore from an archive, the target's disk number takes the place of the source's.
  a[3] = FXFormattable(s0.archiveSource ? s1.diskNumber : s0.diskNumber);
  a[4] = FXFormattable(int64_t{0});
  a[5] = FXFormattable(s1.diskNumber);
  a[6] = FXFormattable(int64_t{1});
  a[7] = FXFormattable(int64_t{0});
  // Coming out of an archive does not count as a change of disk.
  a[8] = FXFormattable(flag(s0.diskId != s1.diskId && !s0.archiveSource));
  a[9] = FXFormattable(uint32_t{s0.type});
  a[10] = FXFormattable(s0.typeName);
  a[11] = FXFormattable(flag(!s0.typeName.isEmpty()));
  a[12] = FXFormattable(uint32_t{s1.type});
  a[13] = FXFormattable(s1.typeName);
  a[14] = FXFormattable(flag(!s1.typeName.isEmpty()));
  a[15] = FXFormattable(flag(s0.type != s1.type));
  a[16] = FXFormattable(s0.fsName);
  a[17] = FXFormattable(s1.fsName);
  // When the after side has no file system, neither its name nor its label is reported as changed.
  a[18] = FXFormattable(flag(hasFs && s0.fsName != s1.fsName));
  a[19] = FXFormattable(s0.label);
  a[20] = FXFormattable(s1.label);
  a[21] = FXFormattable(flag(hasFs && s0.label != s1.label));
  a[22] = FXFormattable(s0.startCylinder);
  a[23] = FXFormattable(s1.startCylinder);
  a[24] = FXFormattable(flag(s0.diskId == s1.diskId && s0.startCylinder != s1.startCylinder));
  a[25] = FXFormattable(size0);
  a[26] = FXFormattable(size1);
  a[27] = FXFormattable(flag(s0.cylinders() != s1.cylinders() && size0 != size1));
  a[28] = FXFormattable(formatSize(static_cast<double>(s0.clusterSize), kSizeKB, -1));
  a[29] = FXFormattable(formatSize(static_cast<double>(s1.clusterSize), kSizeKB, -1));
  a[30] = FXFormattable(flag(s0.clusterSize != s1.clusterSize));
  a[31] = FXFormattable(flag(windows0));
  // Cylinder numbers of different disks are not comparable, so a move between disks does not raise
  // this flag.
  a[32] = FXFormattable(s0.fatCount);
  a[33] = FXFormattable(s1.fatCount);
  a[34] = FXFormattable(flag(s0.fatCount != s1.fatCount));
  // Both tests are needed: a difference too small to show in the rounded texts would otherwise
  // print the same size twice.
  a[35] = FXFormattable(s0.spacePerInode);
  a[36] = FXFormattable(s1.spacePerInode);
  a[37] = FXFormattable(flag(s0.spacePerInode != s1.spacePerInode));
  a[38] = FXFormattable(s0.rootEntries);
  a[39] = FXFormattable(s1.rootEntries);
  a[40] = FXFormattable(flag(s0.rootEntries != 0 && s1.rootEntries != 0 && s0.rootEntries != s1.rootEntries));
  a[41] = FXFormattable(flag(!(hasFs && typesAgree)));
  a[42] = FXFormattable(volcore::fsKindLabelLength(s0.kind));
  a[43] = FXFormattable(flag(volcore::fsKindHasLabel(s0.kind)));
  a[44] = FXFormattable(s0.letterText);
  a[45] = FXFormattable(s1.letterText);
  a[46] = FXFormattable(flag(s0.letter != s1.letter));
  a[47] = FXFormattable(flag(windows0 || s0.letter != 0 || s1.letter != 0));
  // readState fills the count for FAT12/16 alone, so a zero on either side means there is nothing
  // to compare.
  return format(460, a, 48);
}

// The paragraph of the operation the engine's listing is on.
FXWString describeCurrentOperation(uint32_t number, uint8_t code, OperationState& carried) {
  if (code == kUserOperation) {
    engineCommand(92, 0);
    engineQuery(48);
    engineCommand(92, 1);
    FXWString name;
    // When no object has this number, the name stays empty and the paragraph is still made. The
    // carried state is left alone for the next operation.
    if (FXKUserDAOperation* op = FXKUserDAOperation::findByNumber(static_cast<uint32_t>(engineQuery(48))))
      op->describe(name);
    const FXFormattable a[3] = {FXFormattable(number), FXFormattable(kCountPlaceholder), FXFormattable(name)};
    return format(461, a, 3);
  }
  const OperationState before = readState(0, carried);
  // The before side hands its cylinders to the after side, and that one to the next operation, so
  // a side without a disk still has a position to compare.
  const OperationState after = readState(1, before);
  carried = after;
  const uint32_t nameId = operationName(code, before, after);
  const FXWString name = nameId != 0 ? FXWString(messageText(nameId)) : FXWString();
  const uint32_t message = textMessage(code);
  if (message == 460) return partitionText(number, name, before, after);
  const FXFormattable a[4] = {FXFormattable(number), FXFormattable(kCountPlaceholder), FXFormattable(name),
                              FXFormattable(after.diskNumber)};
  return format(message, a, message == 462 ? 4 : 3);
}

}  // namespace

FXKOperation_list::~FXKOperation_list() { clearOperationSummaryList(*this); }

// Empties the list from the front and deletes the entries, so pointers to them held elsewhere
// become invalid.
void clearOperationSummaryList(FXKOperation_list& list) {
  while (OperationSummary* entry = list.first) {
    unlinkSummary(list, entry);
    // The commit's cursor must never be left on a deleted entry.
    if (entry == summaryCurrent) {
      summaryCurrent = nullptr;
      summaryIndex = 0;
      summaryWeightBefore = 0;
    }
    delete entry;
  }
}

// Appends at the tail, which keeps the list in the order of the engine's walk; the list owns the
// entry from then on.
void insertSummaryAfter(FXKOperation_list& list, OperationSummary* entry) {
  entry->next = nullptr;
  entry->previous = list.last;
  if (list.last != nullptr) list.last->next = entry;
  else list.first = entry;
  list.last = entry;
}

// Takes the entry out without deleting it, and leaves the cursor and the count as they are. The
// entry must belong to this list, because a missing neighbour makes its first or last pointer
// change.
void unlinkSummary(FXKOperation_list& list, OperationSummary* entry) {
  if (entry->previous != nullptr) entry->previous->next = entry->next;
  else list.first = entry->next;
  if (entry->next != nullptr) entry->next->previous = entry->previous;
  else list.last = entry->previous;
  entry->next = nullptr;
  entry->previous = nullptr;
}

void finishSummaryList(uint64_t weightSum) {
  // Brings the given sum down to at most 65535: 65535 keeps scale 1, 65536 gives 2, and 200000
  // gives 4, which leaves 50000. A single weight smaller than the scale becomes 0.
  summaryScale = weightSum > 65535 ? static_cast<uint32_t>(weightSum / 65535 + 1) : 1;
  summaryTotalWeight = 0;
  const FXWString count = uintToString(summaryCount);
  for (OperationSummary* e = pendingOperationList.first; e != nullptr; e = e->next) {
    e->text.findAndReplace(FXWString(kCountPlaceholder), count);
    e->weight /= summaryScale;
    // Added up after the rounding, so the total matches what the cursor gathers entry by entry.
    summaryTotalWeight += e->weight;
  }
}

void collectPendingOperations(uint32_t start, bool create) {
  // Clearing comes first because it also takes the cursor off the entries about to be deleted.
  clearOperationSummaryList(pendingOperationList);
  // The same command with 0 at the end closes what this opens, so a new early return in between
  // would have to send it too.
  engineCommand(create ? 79 : 90, 1);
  engineCommand(91, 0);
  summaryCount = 0;
  // 64 bits wide, so that adding many 32-bit weights does not wrap before the scale is worked out.
  uint64_t weightSum = 0;
  OperationState carried;
  while (engineQuery(91) != 0) {
    const uint32_t number = ++summaryCount;
    const uint8_t code = static_cast<uint8_t>(engineQuery(199));
    const uint32_t weight = static_cast<uint32_t>(engineQuery(200));
    auto* entry = new OperationSummary;
    entry->text = describeCurrentOperation(number, code, carried);
    entry->weight = weight;
    insertSummaryAfter(pendingOperationList, entry);
    if (code != kUserOperation) weightSum += weight;
    engineCommand(91, 1);
  }
  finishSummaryList(weightSum);
  // Placed after the scaling, since the steps add up scaled weights.
  seekSummary(start);
  engineCommand(create ? 79 : 90, 0);
}

// Puts the cursor on entry n, counted from 1, or before the first for 0. Past the end it stops at
// the last entry: with three entries, 5 leaves it on the third.
void seekSummary(uint32_t n) {
  if (n == 0) {
    summaryCurrent = nullptr;
    summaryIndex = 0;
    summaryWeightBefore = 0;
    return;
  }
  if (n == 1) {
    summaryCurrent = pendingOperationList.first;
    summaryIndex = summaryCurrent != nullptr ? 1 : 0;
    summaryWeightBefore = 0;
    return;
  }
  while (summaryIndex > n) stepSummaryBack();
  while (summaryIndex < n && summaryIndex < summaryCount) stepSummaryForward();
}

// With weights 10, 20 and 30, successive calls give index 1 with 0 before it, 2 with 10, and 3
// with 30. A further call changes nothing, so the last entry stays current.
void stepSummaryForward() {
  if (summaryIndex >= summaryCount) return;
  if (summaryCurrent == nullptr) {
    if (pendingOperationList.first == nullptr) return;
    summaryCurrent = pendingOperationList.first;
    summaryWeightBefore = 0;
  } else {
    if (summaryCurrent->next == nullptr) return;
    summaryWeightBefore += summaryCurrent->weight;
    summaryCurrent = summaryCurrent->next;
  }
  ++summaryIndex;
}

// Stops at the first entry and does not go back to the position before it, which seekSummary(0)
// sets.
void stepSummaryBack() {
  if (summaryIndex < 2 || summaryCurrent == nullptr || summaryCurrent->previous == nullptr) return;
  summaryCurrent = summaryCurrent->previous;
  --summaryIndex;
  // Subtracts the weight of the entry just stepped onto, so this must follow the move: from the
  // third entry above, 30 less 20 gives 10.
  summaryWeightBefore -= summaryCurrent->weight;
}
