// partition_list.cpp --- FXKPartitionList: columns, the walk over the listed disk, following the engine
#include "ui/widgets/partition_list.h"

#include "engine/command/session.h"
#include "library/fxwstring_fox.h"
#include "ui/app/ui_texts.h"
#include "ui/widgets/engine_position.h"
#include "ui/widgets/strip_icon.h"

using namespace FX;

namespace {

// Shows the listed disk's partitions as rows and keeps the selection in step with the engine.
// fillItems walks the engine's objects and gives each row its own snapshot, from which the row
// takes its texts, icon and order. An engine change reloads the rows if the listed disk differs,
// then finds the current partition by identity. The columns shown are bits of columns_; kColumns
// ties each bit to its texts, flags and menu entry, and the header's popup menu toggles them. All
// lists share one set of icons, counted by listsHoldingIcons.
PartitionIcons sharedIcons;
int listsHoldingIcons = 0;

// One column: caption heads it, menu names its check entry in the popup, and flags reach the
// header through getColumnInfo.
struct ColumnRow {
  FXuint id;
  UiText caption;
  UiText menu;
  FXuint flags;
};
// By menu entry: entry k stands for column bit 1 << k (entry 1 for none).
const ColumnRow kColumns[] = {
    {PARTCOL_PARTITION, UiText::ColPartition, UiText::MenuPartition, COLUMN_STRETCH},
    {0, UiText::ColPartition, UiText::MenuPartition, 0},
    {PARTCOL_FLAGS, UiText::ColFlags, UiText::MenuFlags, COLUMN_SORTABLE | COLUMN_STRETCH | COLUMN_CENTER},
    {PARTCOL_LABEL, UiText::ColLabel, UiText::MenuLabel, COLUMN_DEFAULT},
    {PARTCOL_CAPACITY, UiText::ColCapacity, UiText::MenuCapacity, COLUMN_DEFAULT | COLUMN_RIGHT},
    {PARTCOL_FREE, UiText::ColFreeSpace, UiText::MenuFreeSpace, COLUMN_DEFAULT | COLUMN_RIGHT},
    {PARTCOL_FREE_PERCENT, UiText::ColFreePercent, UiText::MenuFreePercent, COLUMN_DEFAULT | COLUMN_RIGHT},
    {PARTCOL_USED, UiText::ColUsedSpace, UiText::MenuUsedSpace, COLUMN_DEFAULT | COLUMN_RIGHT},
    {PARTCOL_USED_PERCENT, UiText::ColUsedPercent, UiText::MenuUsedPercent, COLUMN_DEFAULT | COLUMN_RIGHT},
    {PARTCOL_TYPE, UiText::ColType, UiText::MenuType, COLUMN_DEFAULT},
    {PARTCOL_TYPE_NUMBER, UiText::ColTypeNumber, UiText::MenuTypeNumber, COLUMN_DEFAULT},
    {PARTCOL_NUMBER, UiText::ColNumber, UiText::MenuNumber, COLUMN_DEFAULT},
    {PARTCOL_START, UiText::ColStart, UiText::MenuStart, COLUMN_DEFAULT},
    {PARTCOL_END, UiText::ColEnd, UiText::MenuEnd, COLUMN_DEFAULT},
};
constexpr int kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);
// Menu ids are turned into table entries by subtraction, so the table and the id range must grow
// together and keep the same order.
static_assert(kColumnCount == FXKPartitionList::ID_LAST - FXKPartitionList::ID_COLUMN_PARTITION);

const ColumnRow* columnRow(FXuint id) {
  for (const ColumnRow& row : kColumns)
    if (row.id == id && id != 0) return &row;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// FXKPartitionListItem

FXIMPLEMENT(FXKPartitionListItem, FXKListViewItem, nullptr, 0)

bool FXKPartitionListItem::getSubitemText(int column, FXWString& text, int) {
  text = partitionCellText(record_, static_cast<uint32_t>(column));
  return !text.isEmpty();
}

bool FXKPartitionListItem::getSubitemIcon(int column, FXIcon*& icon) {
  icon = nullptr;
  // Only the partition column carries an icon.
  if (column != PARTCOL_PARTITION || icons_ == nullptr) return false;
  const bool hidden = record_.has(PARTITION_HIDDEN);
  if (record_.has(PARTITION_PRIMARY)) {
    // Hidden takes precedence over active, so a primary partition that is both shows the hidden
    // icon.
    icon = hidden ? icons_->primaryHidden : (record_.has(PARTITION_ACTIVE) ? icons_->primaryActive : icons_->primary);
  } else if (record_.isVolumeLike()) {
    icon = hidden ? icons_->otherHidden : icons_->other;
  } else if (record_.has(PARTITION_UNALLOCATED)) {
    icon = icons_->unallocated;
  }
  return icon != nullptr;
}

int FXKPartitionListItem::compare(const FXKListViewItem& other, int column) {
  // The cast relies on both rows being of this class, which holds for rows made by createItem.
  return comparePartitionCells(record_, static_cast<const FXKPartitionListItem&>(other).record_,
                               static_cast<uint32_t>(column));
}

// ---------------------------------------------------------------------------
// FXKPartitionList

FXDEFMAP(FXKPartitionList) FXKPartitionListMap[] = {
    FXMAPFUNC(SEL_CHANGED, 0, FXKPartitionList::onEngineChanged),
    FXMAPFUNC(SEL_RIGHTBUTTONRELEASE, FXKListView::ID_LIST, FXKPartitionList::onListRightRelease),
    FXMAPFUNCS(SEL_UPDATE, FXKPartitionList::ID_COLUMN_PARTITION, FXKPartitionList::ID_COLUMN_END,
               FXKPartitionList::onUpdColumn),
    FXMAPFUNCS(SEL_COMMAND, FXKPartitionList::ID_COLUMN_PARTITION, FXKPartitionList::ID_COLUMN_END,
               FXKPartitionList::onCmdColumn),
};
FXIMPLEMENT(FXKPartitionList, FXKListView, FXKPartitionListMap, ARRAYNUMBER(FXKPartitionListMap))

FXKPartitionList::FXKPartitionList(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options,
                                   FXint x, FXint y, FXint w, FXint h)
    : FXKListView(parent, target, selector, options, x, y, w, h) {
  columnMenu_ = new FXMenuPane(this);
  for (int k = 0; k < kColumnCount; ++k) {
    // The filler gets no menu entry, but k still counts it, so ids stay in line with the bits:
    // PARTCOL_LABEL is 8, or 1 << 3, and has the id ID_COLUMN_PARTITION + 3.
    if (kColumns[k].id == 0) continue;
    new FXMenuCheck(columnMenu_, toFXString(uiText(kColumns[k].menu)), this,
                    static_cast<FXSelector>(ID_COLUMN_PARTITION + k));
  }
  header()->setPopup(columnMenu_);
  // The count is tested before it is raised, so only the first list loads the icons and later ones
  // find them ready.
  if (listsHoldingIcons++ == 0) {
    FXApp* app = getApp();
    sharedIcons.primary = stripIcon(app, "part-primary.png", 16);
    sharedIcons.primaryActive = stripIcon(app, "part-primary-active.png", 16);
    sharedIcons.primaryHidden = stripIcon(app, "part-primary-hidden.png", 16);
    sharedIcons.other = stripIcon(app, "part-other.png", 16);
    sharedIcons.otherHidden = stripIcon(app, "part-other-hidden.png", 16);
    sharedIcons.unallocated = stripIcon(app, "part-unallocated.png", 16);
  }
  holdsIcons_ = true;
}

FXKPartitionList::~FXKPartitionList() {
  // Detached before the menu is deleted, so that the header is not left pointing at it.
  header()->setPopup(nullptr);
  delete columnMenu_;
  columnMenu_ = nullptr;
  // The icons belong to the application's cache; the last list lets go of them.
  if (holdsIcons_ && --listsHoldingIcons == 0) sharedIcons = PartitionIcons();
}

void FXKPartitionList::create() {
  FXKListView::create();
  // Icons need their server-side part before a row can draw them. An icon that is null is passed
  // over.
  for (FXIcon* icon : {sharedIcons.primary, sharedIcons.primaryActive, sharedIcons.primaryHidden, sharedIcons.other,
                       sharedIcons.otherHidden, sharedIcons.unallocated})
    if (icon != nullptr) icon->create();
}

// The shared icons are left alone here, because other lists may still be drawing with them.
void FXKPartitionList::destroy() { FXKListView::destroy(); }

// The arguments are ignored, since a row's contents come from its snapshot. The row needs the
// header to know its columns; without one it would draw no cells.
FXKListViewItem* FXKPartitionList::createItem(const FXString&, FXIcon*, void*) {
  auto* item = new FXKPartitionListItem(&sharedIcons);
  item->setHeader(header());
  return item;
}

bool FXKPartitionList::getColumnInfo(ColumnInfo& info) {
  if (const ColumnRow* row = columnRow(static_cast<FXuint>(info.id))) {
    info.text = uiText(row->caption);
    info.flags = row->flags;
  }
  return true;
}

void FXKPartitionList::addColumns() {
  // Going up through the bits fixes the column order whatever order they were switched on in: a
  // mask of 25 (1 + 8 + 16) gives partition, label, capacity.
  for (FXuint bit = 1; bit != 0 && bit <= PARTCOL_END; bit <<= 1)
    if (columns_ & bit) addColumn(static_cast<int>(bit));
}

void FXKPartitionList::fillItems() {
  // Selecting a disk drops the current object: the object is put back last.
  EnginePosition keep({35, 30});
  // Clearing the object first keeps the walk from depending on whichever one was current. Each
  // pass then issues command 22 and reads the object; 0 ends the walk.
  engineCommand(35, 0);
  for (;;) {
    engineCommand(22, 0);
    if (engineQuery(35) == 0) break;
    auto* item = static_cast<FXKPartitionListItem*>(createItem(FXString(), nullptr, nullptr));
    // Must come before the next command 22, while this row's object is still current, and before
    // isEnabledRow, which reads the record.
    item->record().fill(false);
    appendItem(item);
    // With LISTVIEW_NOSELECT every row is enabled, so none is drawn in the shadow colour of a
    // disabled one.
    item->setEnabled(isEnabledRow(item->record()) || (listViewOptions() & LISTVIEW_NOSELECT));
  }
  recalc();
}

FXKListViewItemId* FXKPartitionList::getItemId(FXint index) {
  FXKPartitionListItem* item = partitionRow(index);
  // An index without a row gives null instead of an identifier.
  return item != nullptr ? makePartitionItemId(item->record()) : nullptr;
}

// Each option admits one sort of row, and a row that none admits is disabled. Primary and logical
// both require a volume-like record, so an area that is neither volume-like nor unallocated is
// never enabled here.
bool FXKPartitionList::isEnabledRow(const FXKPartitionItem& record) const {
  const FXuint options = listViewOptions();
  const bool primary = record.has(PARTITION_PRIMARY);
  if ((options & PARTLIST_ENABLEPRIMARY) && record.isVolumeLike() && primary) return true;
  if ((options & PARTLIST_ENABLEFREE) && record.has(PARTITION_UNALLOCATED)) return true;
  if ((options & PARTLIST_ENABLELOGICAL) && record.isVolumeLike() && !primary) return true;
  return false;
}

FXuint FXKPartitionList::columnOfMenuId(FXSelector id) {
  const int k = static_cast<int>(id) - ID_COLUMN_PARTITION;
  // An id outside the table gives 0, as the filler does; onUpdColumn then shows it unchecked and
  // onCmdColumn ignores it.
  if (k < 0 || k >= kColumnCount) return 0;
  return kColumns[k].id;
}

long FXKPartitionList::onEngineChanged(FXObject*, FXSelector, void*) {
  const int listed = static_cast<int>(engineQuery(97));
  // The reload must come before the search, which needs the new disk's rows. The selection is set
  // even when the disk is unchanged, because another partition on it may have become current.
  if (listed != listedDisk_) {
    listedDisk_ = listed;
    reload();
  }
  selectItem(findItem(currentPartitionItemId()), false);
  return 1;
}

long FXKPartitionList::onListRightRelease(FXObject*, FXSelector, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  // A release after the mouse has moved ends a drag and opens no popup. The popup command receives
  // 1 over a row and 0 over empty space, packed into its pointer argument.
  if (event != nullptr && !event->moved) {
    const bool overRow = list()->getItemAt(event->win_x, event->win_y) >= 0;
    handle(this, FXSEL(SEL_COMMAND, ID_POPUP), reinterpret_cast<void*>(static_cast<FXival>(overRow)));
  }
  return 0;  // the toolkit list's own handling goes on
}

long FXKPartitionList::onUpdColumn(FXObject* sender, FXSelector sel, void*) {
  const FXSelector id = FXSELID(sel);
  sender->handle(this, FXSEL(SEL_COMMAND, (columns_ & columnOfMenuId(id)) ? ID_CHECK : ID_UNCHECK), nullptr);
  // The drive letter's column stays.
  sender->handle(this, FXSEL(SEL_COMMAND, id == ID_COLUMN_PARTITION ? ID_DISABLE : ID_ENABLE), nullptr);
  return 1;
}

long FXKPartitionList::onCmdColumn(FXObject*, FXSelector sel, void*) {
  const FXuint bit = columnOfMenuId(FXSELID(sel));
  // The partition column cannot be switched off, even if the command arrives in spite of the
  // disabled menu entry.
  if (bit == 0 || bit == PARTCOL_PARTITION) return 1;
  columns_ ^= bit;
  // The header is emptied and rebuilt rather than given one more item, so that a column switched
  // on lands in its place by bit order.
  header()->clearItems();
  addColumns();
  measureColumns();
  // What the columns leave of the header's width is shared out evenly.
  const int n = header()->getNumItems();
  if (n > 0) {
    // Relies on the sizes measureColumns has just set. A header of 500 with four columns totalling
    // 380 adds 30 to each; a total of 620 takes 30 from each. Pixels lost in the division stay
    // unshared.
    const int extra = (header()->getWidth() - header()->getTotalSize()) / n;
    for (int i = 0; i < n; ++i) header()->setItemSize(i, header()->getItemSize(i) + extra);
  }
  // A row's width is the header's total size, so the inner list has to be laid out and painted
  // again once the sizes are final.
  list()->recalc();
  list()->update();
  recalc();
  return 1;
}
