// partition_cells.cpp --- texts and order of the partition list's cells
#include "ui/widgets/partition_cells.h"

#include "library/locale_format.h"
#include "library/size_format.h"
#include "ui/app/ui_texts.h"

namespace {

// Turns a partition snapshot into the text of a list cell and orders two snapshots by a column.
// partitionCellText chooses by column id and formats through sizeText, percentText or the locale's
// number format; an empty text stands for a value that is unknown or does not apply.
// comparePartitionCells works on the stored fields and not on the texts, so rounding for display
// does not change the order.
FXWString sizeText(const FXKPartitionItem& item, double sectors) {
  return formatSize(sectors * item.sectorSize, item.unit, item.decimals);
}

// trunc(part x 100 / size) over the byte values; "<1" when that is 0; empty
// for a size of 0, which has no share to show.
FXWString percentText(const FXKPartitionItem& item, double partSectors) {
  const double whole = static_cast<double>(item.size) * item.sectorSize;
  if (whole <= 0) return FXWString();
  // The cast to an integer cuts the fraction off: 999 of 1000 sectors shows 99, and 5 of 1000
  // becomes 0 and so shows "<1".
  const double percent = static_cast<double>(static_cast<int64_t>(partSectors * item.sectorSize * 100 / whole));
  if (percent == 0) return FXWString(u"<1");
  return formatDouble(percent, numberFormat());
}

// Compares instead of subtracting, because the difference of two unsigned sector counts could
// wrap.
template <typename T>
int order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

FXWString partitionCellText(const FXKPartitionItem& item, uint32_t column) {
  const bool spaceKnown = item.has(PARTITION_SPACE_KNOWN);
  const double size = item.size;
  // Computed in double, so a free count above the size cannot wrap around. It is shown only when
  // the space is known.
  const double used = size - item.freeSectors;
  switch (column) {
    case PARTCOL_PARTITION:
      if (item.driveLetter == 0) return FXWString();
      return FXWString(item.driveLetter) + u':';
    case PARTCOL_FLAGS: {
      FXWString flags;
      auto add = [&](UiText text) {
        // The comma goes in front of the second and later flags, so a single flag has none.
        if (!flags.isEmpty()) flags.append(u',');
        flags.append(uiText(text));
      };
      if (item.has(PARTITION_PRIMARY)) add(UiText::FlagPrimary);
      if (item.has(PARTITION_ACTIVE)) add(UiText::FlagActive);
      if (item.has(PARTITION_HIDDEN)) add(UiText::FlagHidden);
      return flags;
    }
    case PARTCOL_LABEL: return item.label;
    case PARTCOL_CAPACITY:
      // Rows that are neither volume-like nor unallocated leave the capacity blank.
      if (!item.isVolumeLike() && !item.has(PARTITION_UNALLOCATED)) return FXWString();
      return sizeText(item, size);
    case PARTCOL_FREE: return spaceKnown ? sizeText(item, item.freeSectors) : FXWString();
    case PARTCOL_FREE_PERCENT: return spaceKnown ? percentText(item, item.freeSectors) : FXWString();
    case PARTCOL_USED: return spaceKnown ? sizeText(item, used) : FXWString();
    case PARTCOL_USED_PERCENT: return spaceKnown ? percentText(item, used) : FXWString();
    case PARTCOL_TYPE: return item.getTypeText();
    case PARTCOL_TYPE_NUMBER: {
      if (!item.has(PARTITION_VOLUME) && !item.has(PARTITION_TYPE_SHOWN)) return FXWString();
      FXWString text;
      // A leading 0 when the first hex digit is a letter: 0Bh, 0A5h.
      text.format(item.type >= 0xA0 || (item.type >= 0x0A && item.type < 0x10) ? u"0%Xh" : u"%Xh",
                  static_cast<unsigned>(item.type));
      return text;
    }
    case PARTCOL_NUMBER: return item.number != 0 ? formatDouble(item.number, numberFormat()) : FXWString();
    case PARTCOL_START: return formatDouble(item.start, numberFormat());
    // The last sector itself, not the one after it: start 2048 and size 1000 give 3047. Adding in
    // double keeps the sum from wrapping at 32 bits.
    case PARTCOL_END: return formatDouble(static_cast<double>(item.start) + size - 1, numberFormat());
    default: return FXWString();
  }
}

int comparePartitionCells(const FXKPartitionItem& a, const FXKPartitionItem& b, uint32_t column) {
  switch (column) {
    case PARTCOL_PARTITION: return order(a.driveLetter, b.driveLetter);
    // order takes both arguments as one type, hence the typed zero beside the comparison result.
    case PARTCOL_LABEL: return order(a.label.compare(b.label), int8_t{0});
    case PARTCOL_CAPACITY: return order(a.size, b.size);
    case PARTCOL_FREE: return order(a.freeSectors, b.freeSectors);
    case PARTCOL_TYPE: return order(a.type, b.type);
    default: return 0;
  }
}
