// partition_item.cpp --- filling the partition snapshot from the engine, its type text and identity
#include "ui/widgets/partition_item.h"

#include "engine/command/labels.h"
#include "engine/command/session.h"
#include "library/size_format.h"
#include "ui/app/ui_texts.h"
#include "ui/widgets/partition_texts.h"

namespace {

// Copies the engine's current object into a snapshot and derives its type text and identity. fill
// asks for one value at a time, so the wanted object must be current before the call and stay so
// throughout. The type text and a row's identity come from the stored fields, while
// currentPartitionItemId asks the engine directly, and equals matches the two.
uint32_t query32(uint8_t code) { return static_cast<uint32_t>(engineQuery(code)); }

}  // namespace

void FXKPartitionItem::fill(bool alternate) {
  object = engineQuery(35);
  disk = static_cast<int>(query32(30));
  number = static_cast<int>(query32(29));
  type = static_cast<uint8_t>(engineQuery(46));
  fsKind = static_cast<uint8_t>(engineQuery(62));
  sectorSize = query32(207);
  start = query32(alternate ? 166 : 56);
  size = query32(alternate ? 167 : 70);
  // Multiplied in double because the product outgrows 32 bits: 8388608 sectors of 512 bytes are
  // 2^32 bytes. The unit must be chosen before the decimals, which depend on it.
  const double bytes = static_cast<double>(size) * sectorSize;
  unit = static_cast<uint8_t>(chooseSizeUnit(bytes, 0));
  decimals = sizeDecimals(bytes, unit, 1000);
  newSize = query32(195);
  newStart = query32(194);
  const uint32_t letter = query32(39) & 0xFFFF;
  // Only the capitals A to Z count as a letter; any other answer is stored as 0, for none.
  driveLetter = letter >= 'A' && letter <= 'Z' ? static_cast<char16_t>(letter) : 0;
  freeSectors = query32(158);
  inUse = engineQuery(20) != 0 || engineQuery(47) != 0;
  kinds = 0;
  if (engineQuery(181)) kinds |= PARTITION_VOLUME;
  if (engineQuery(68)) kinds |= PARTITION_PRIMARY;
  if (engineQuery(2)) kinds |= PARTITION_ACTIVE;
  if (engineQuery(34)) kinds |= PARTITION_HIDDEN;
  // A row without an object skips this query and the next, so it is never marked unallocated or
  // checked.
  if (object != 0 && engineQuery(177)) kinds |= PARTITION_UNALLOCATED;
  if (object != 0 && engineQuery(17)) kinds |= PARTITION_CHECKED;
  if (engineQuery(178)) kinds |= PARTITION_SPACE_KNOWN;
  if (engineQuery(180)) kinds |= PARTITION_MBR;
  if (engineQuery(183)) kinds |= PARTITION_TYPE_SHOWN;
  // Cleared first, so that refilling an item with something that is not volume-like keeps no old
  // values. isVolumeLike reads object and kinds, which must be set by now.
  label.remove();
  objectNumber = 0;
  errorCode = 0;
  fsSectors = 0;
  if (isVolumeLike()) {
    label = volumeTextToString(nullptr, 0);
    objectNumber = static_cast<int>(query32(36));
    errorCode = static_cast<int>(query32(162));
    // Widened to 64 bits before multiplying and subtracting, so the product does not wrap and the
    // result may be negative.
    fsSectors = static_cast<int64_t>(query32(165)) - static_cast<int64_t>(query32(113)) * query32(58);
  }
  diskMarker = static_cast<uint8_t>(engineQuery(152));
}

FXWString FXKPartitionItem::getTypeText() const {
  // The first match wins: the MBR and the disk markers come before the volume test and so replace
  // a volume's own kind text.
  if (object == 0) return FXWString(fileSystemName(fsKind, 16));
  if (has(PARTITION_MBR)) return uiText(UiText::AreaMbr);
  switch (diskMarker) {
    case 'B': return uiText(UiText::DiskDynamic);
    case 'T': return uiText(UiText::DiskOntrack);
    case 'U': return uiText(UiText::DiskEzBios);
    default: break;
  }
  if (has(PARTITION_VOLUME)) return partitionKindText(type, fsKind);
  if (has(PARTITION_UNALLOCATED)) return uiText(UiText::AreaUnallocated);
  return partitionTypeString(type);
}

bool FXKPartitionItemId::equals(const FXKListViewItemId& other) const {
  // The kind must be checked before the cast, which does not verify the class itself.
  if (other.kind() != 1) return false;
  const auto& id = static_cast<const FXKPartitionItemId&>(other);
  return id.disk == disk && id.value == value && id.isObject == isObject;
}

// isObject is stored beside the value because object number 63 and start sector 63 on one disk
// would otherwise be equal. The new identifier is not kept here; it passes to the caller.
FXKPartitionItemId* makePartitionItemId(bool isObject, int objectNumber, int disk, uint32_t start) {
  return new FXKPartitionItemId(isObject ? objectNumber : static_cast<int>(start), isObject, disk);
}

FXKPartitionItemId* makePartitionItemId(const FXKPartitionItem& item) {
  return makePartitionItemId(item.isVolumeLike(), item.objectNumber, item.disk, item.start);
}

FXKPartitionItemId currentPartitionItemId() {
  const bool isObject = engineQuery(181) != 0;
  const int disk = static_cast<int>(engineQuery(30));
  // The same queries that fill uses without `alternate`, so the value can match that of a listed
  // row.
  const int value = static_cast<int>(engineQuery(isObject ? 36 : 56));
  return FXKPartitionItemId(value, isObject, disk);
}
