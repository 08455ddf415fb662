// drive_list.cpp --- FXKDriveList: one unit for all capacities, then one row per disk
#include "ui/widgets/drive_list.h"

#include <algorithm>

#include "engine/command/session.h"
#include "library/locale_format.h"
#include "library/size_format.h"
#include "ui/app/ui_texts.h"
#include "ui/widgets/engine_position.h"
#include "ui/widgets/strip_icon.h"

using namespace FX;

namespace {

// Made by the first list, kept for the life of the program.
FXIcon* driveIcon = nullptr;

// Three-way comparison that needs nothing but <: order(2, 5) is -1, order(5, 2) is 1 and equal
// values give 0. Nothing is subtracted, so no difference can overflow or wrap.
template <typename T>
int order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

FXIMPLEMENT(FXKDriveListItem, FXKListViewItem, nullptr, 0)

bool FXKDriveListItem::getSubitemText(int column, FXWString& text, int) {
  switch (column) {
    case FXKDriveList::COLUMN_DRIVE: text = formatDouble(drive_.diskIndex, numberFormat()); break;
    case FXKDriveList::COLUMN_CAPACITY: text = formatSize(drive_.bytes(), drive_.sizeUnit, drive_.sizeDecimals); break;
    case FXKDriveList::COLUMN_VOLUMES: text = drive_.letters; break;
    default: text.remove(); break;
  }
  return !text.isEmpty();
}

bool FXKDriveListItem::getSubitemIcon(int column, FXIcon*& icon) {
  // icon_ points at the shared driveIcon variable, not at an icon, so the row shows whatever that
  // variable holds at the time of the call.
  icon = column == FXKDriveList::COLUMN_DRIVE && icon_ != nullptr ? *icon_ : nullptr;
  return icon != nullptr;
}

int FXKDriveListItem::compare(const FXKListViewItem& other, int column) {
  // The cast needs `other` to be a row of this class, as createItem makes them.
  const FXKDriveItem& o = static_cast<const FXKDriveListItem&>(other).drive_;
  switch (column) {
    case FXKDriveList::COLUMN_DRIVE: return order(drive_.diskIndex, o.diskIndex);
    case FXKDriveList::COLUMN_CAPACITY: return order(drive_.bytes(), o.bytes());
    // Ordering the comparison's result against zero reduces it to -1, 0 or 1. The zero is an
    // int8_t because the template needs the same type on both sides.
    case FXKDriveList::COLUMN_VOLUMES: return order(drive_.letters.compare(o.letters), int8_t{0});
    default: return 0;
  }
}

FXIMPLEMENT(FXKDriveList, FXKListView, nullptr, 0)

FXKDriveList::FXKDriveList(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options, FXint x,
                           FXint y, FXint w, FXint h)
    : FXKListView(parent, target, selector, options, x, y, w, h) {
  // A null result is not remembered as final: the next list tries to load the icon again.
  if (driveIcon == nullptr) driveIcon = stripIcon(getApp(), "list-disk.png", 16);
}

void FXKDriveList::create() {
  FXKListView::create();
  if (driveIcon != nullptr) driveIcon->create();
}

FXKListViewItem* FXKDriveList::createItem(const FXString&, FXIcon*, void*) {
  auto* item = new FXKDriveListItem(&driveIcon);
  item->setHeader(header());
  return item;
}

bool FXKDriveList::getColumnInfo(ColumnInfo& info) {
  switch (info.id) {
    case COLUMN_DRIVE:
      info.text = uiText(UiText::DriveColDrive);
      info.width = 40;
      info.flags = COLUMN_SORTABLE;
      break;
    case COLUMN_CAPACITY:
      info.text = uiText(UiText::DriveColCapacity);
      info.width = 6;
      info.flags = COLUMN_SORTABLE | COLUMN_STRETCH | COLUMN_RIGHT;
      break;
    case COLUMN_VOLUMES:
      info.text = uiText(UiText::DriveColVolumes);
      info.width = 10;
      info.flags = COLUMN_STRETCH;
      break;
    default: break;
  }
  return true;
}

void FXKDriveList::addColumns() {
  for (int id : {COLUMN_DRIVE, COLUMN_CAPACITY, COLUMN_VOLUMES}) addColumn(id);
}

void FXKDriveList::fillItems() {
  // Selecting a disk drops the current object: the object is put back last.
  EnginePosition keep({35, 30, 97});
  const auto count = static_cast<uint32_t>(engineQuery(153));
  // One unit and one decimal count for the whole list. Disks are taken by
  // their place in the current computer (command 31): their numbers need not
  // run from 1.
  int unit = kSizeBytes;
  int decimals = -1;  // no limit yet
  for (uint32_t i = 1; i <= count; ++i) {
    engineCommand(31, i);
    // The 1 is added in double, after the cast, so a value of 4294967295 gives 4294967296 instead
    // of wrapping to 0.
    const double bytes = (static_cast<double>(static_cast<uint32_t>(engineQuery(149))) + 1) *
                         static_cast<uint32_t>(engineQuery(207));
    // The unit found so far goes back in as the starting point for the next disk, which is how one
    // unit is carried through the whole list.
    unit = chooseSizeUnit(bytes, unit);
    const int d = sizeDecimals(bytes, unit, 1000);
    // The first disk sets the count and later ones can only lower it: 2, 0 and 1 decimals end as
    // 0.
    decimals = decimals < 0 ? d : std::min(decimals, d);
  }
  // A second pass is needed because the unit and the decimals are final only once the last disk
  // has been measured.
  for (uint32_t i = 1; i <= count; ++i) {
    engineCommand(31, i);
    auto* item = static_cast<FXKDriveListItem*>(createItem(FXString(), nullptr, nullptr));
    item->drive().fill();
    // Written after fill(), which sets a unit and decimals for this disk alone; the other order
    // would lose the common ones.
    item->drive().sizeUnit = unit;
    item->drive().sizeDecimals = decimals;
    appendItem(item);
    item->setEnabled(!item->drive().selected);
  }
  recalc();
}

FXKListViewItemId* FXKDriveList::getItemId(FXint index) {
  FXKDriveListItem* item = driveRow(index);
  // The id carries the disk number, not the row index, since sorting or a reload can move the row.
  // Each call allocates a new object; an index without a row gives null.
  return item != nullptr ? new FXKListViewItemId(static_cast<int>(item->drive().diskIndex)) : nullptr;
}
