// list_view.cpp --- FXKListView: layout, widths, sorting, selection, reload and cell tips
#include "ui/widgets/list_view.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "library/fxwstring_fox.h"
#include "ui/look/scroll_bar.h"
#include "ui/look/header.h"
#include "ui/widgets/list_header.h"
#include "ui/widgets/list_tooltip.h"

using namespace FX;

// Puts a column header and a row list inside one scroll area that does the scrolling for both. The
// header items hold the column descriptions, from which widths, sorting, arrows and cell tips are
// worked out. On creation the derived class adds its columns before they are measured; each layout
// then shares out the width and places the children. A header click ends in a reordering of the
// inner list's own item array, while the list's selection events go on to the view's target. Rows
// must be FXKListViewItem objects, because they are cast to that type statically.
static_assert(((LISTVIEW_NOHEADER | LISTVIEW_PLAINHEADER | LISTVIEW_BUTTONHEADER | LISTVIEW_NOSELECT | 0x70000000u) &
               (0x0000FFFFu | HSCROLLER_ALWAYS | HSCROLLER_NEVER | VSCROLLER_ALWAYS | VSCROLLER_NEVER |
                SCROLLERS_DONT_TRACK | LISTVIEW_SELECTION_MODES)) == 0,
              "the list view's options stay clear of the scroll area's, the frame's, the layout's and the list's bits");

// ---------------------------------------------------------------------------
// FXKList

FXDEFMAP(FXKList) FXKListMap[] = {
    FXMAPFUNC(SEL_QUERY_TIP, 0, FXKList::onQueryTip),
    FXMAPFUNC(SEL_MOTION, 0, FXKList::onMotion),
};
FXIMPLEMENT(FXKList, FXList, FXKListMap, ARRAYNUMBER(FXKListMap))

FXKList::FXKList(FXKListView* view, FXuint options)
    : FXList(view, view, FXKListView::ID_LIST, (options & LISTVIEW_SELECTION_MODES) | HSCROLLING_OFF | VSCROLLING_OFF),
      view_(view) {
  setNumVisible(255);
}

// Passes the sender on unchanged, because the view answers its own cell tip differently from the
// toolkit's tooltip.
long FXKList::onQueryTip(FXObject* sender, FXSelector, void* ptr) {
  if (view_ == nullptr || view_->handle(sender, FXSEL(SEL_COMMAND, FXKListView::ID_QUERY_TIP), ptr)) {
    flags |= FLAG_TIP;
    return 1;
  }
  return 0;
}

// The toolkit's own motion handling (drag selection, its tip timer) is kept;
// the view hears of the motion as well.
long FXKList::onMotion(FXObject* sender, FXSelector sel, void* ptr) {
  flags &= ~FLAG_TIP;
  // This view maps no handler for ID_MOTION, so a derived view can add one; a non-zero answer from
  // either side counts as handled.
  const long viewAnswer = view_ != nullptr ? view_->handle(this, FXSEL(SEL_COMMAND, FXKListView::ID_MOTION), ptr) : 0;
  return FXList::onMotion(sender, sel, ptr) | viewAnswer;
}

// Current, anchor and extent are indices, so the items behind them are remembered before the sort
// and looked up again afterwards. Selection needs no such care, as each item carries its own
// state.
void FXKList::sortRows(int column, int direction) {
  const int n = items.no();
  if (n < 2) return;
  FXListItem* currentItem = current >= 0 ? items[current] : nullptr;
  FXListItem* anchorItem = anchor >= 0 ? items[anchor] : nullptr;
  FXListItem* extentItem = extent >= 0 ? items[extent] : nullptr;
  std::vector<FXKListViewItem*> rows(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) rows[static_cast<size_t>(i)] = static_cast<FXKListViewItem*>(items[i]);
  // With direction 1 a comparison of 5 becomes -5, so the larger row goes first; every other
  // direction, 0 included, sorts ascending. std::sort is not stable, so rows that compare equal
  // may change places.
  std::sort(rows.begin(), rows.end(), [&](FXKListViewItem* a, FXKListViewItem* b) {
    return a->compare(*b, column) * (direction == 1 ? -1 : 1) < 0;
  });
  auto indexOf = [&](FXListItem* item) {
    for (int i = 0; i < n; ++i)
      if (rows[static_cast<size_t>(i)] == item) return i;
    return -1;
  };
  // Only pointers are written back, so no item is deleted or inserted and no notification goes
  // out.
  for (int i = 0; i < n; ++i) items[i] = rows[static_cast<size_t>(i)];
  if (currentItem != nullptr) current = indexOf(currentItem);
  if (anchorItem != nullptr) anchor = indexOf(anchorItem);
  if (extentItem != nullptr) extent = indexOf(extentItem);
  recalc();
  update();
}

// ---------------------------------------------------------------------------
// FXKListView

FXDEFMAP(FXKListView) FXKListViewMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXKListView::ID_HEADER, FXKListView::onCmdHeader),
    FXMAPFUNC(SEL_CHANGED, FXKListView::ID_HEADER, FXKListView::onChgHeader),
    FXMAPFUNC(SEL_UPDATE, FXKListView::ID_HEADER, FXKListView::onUpdHeader),
    FXMAPFUNC(SEL_COMMAND, FXKListView::ID_QUERY_TIP, FXKListView::onQueryTip),
    FXMAPFUNC(SEL_SELECTED, FXKListView::ID_LIST, FXKListView::onListForward),
    FXMAPFUNC(SEL_DESELECTED, FXKListView::ID_LIST, FXKListView::onListForward),
    FXMAPFUNC(SEL_CHANGED, FXKListView::ID_LIST, FXKListView::onListForward),
    FXMAPFUNC(SEL_COMMAND, FXKListView::ID_POPUP, FXKListView::onCmdPopup),
};
FXIMPLEMENT(FXKListView, FXScrollArea, FXKListViewMap, ARRAYNUMBER(FXKListViewMap))

namespace {

FXuint headerOptions(FXuint options) {
  // Tracking reports size changes while a divider is still being dragged, which lets onChgHeader
  // redraw the rows at once.
  FXuint header = HEADER_HORIZONTAL | HEADER_TRACKING | HEADER_RESIZE | FRAME_RIDGE;
  // Only a header of buttons reports clicks, and so sorts.
  if (!(options & LISTVIEW_PLAINHEADER) || (options & LISTVIEW_BUTTONHEADER)) header |= HEADER_BUTTON;
  return header;
}

}  // namespace

FXKListView::FXKListView(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options, FXint x,
                         FXint y, FXint w, FXint h)
    : FXScrollArea(parent, options, x, y, w, h) {
  useSkinnedScrollBars(this, horizontal, vertical);
  this->target = target;
  message = selector;
  // The list must exist before the tip, whose constructor takes its background colour from it.
  list_ = new FXKList(this, options);
  tooltip_ = new FXKListTooltip(getApp(), list_);
  header_ = new FXKHeader(this, this, ID_HEADER, headerOptions(options), 0, 0, 0, 0, 2, 2, 2, 2);
  flags |= FLAG_ENABLED;
}

FXKListView::~FXKListView() {
  // The tip is a top-level window, not a child of this view, so it is deleted here and created and
  // destroyed by hand; the list and header go with the base class.
  delete tooltip_;
  tooltip_ = reinterpret_cast<FXKListTooltip*>(-1L);
}

void FXKListView::create() {
  FXScrollArea::create();
  // Columns are added after the base create, when the fonts are ready for measuring captions.
  addColumns();
  measureColumns();
  // The tip covers the cell, so it needs the same font for its text to match.
  tooltip_->setFont(list_->getFont());
  tooltip_->create();
}

void FXKListView::destroy() {
  tooltip_->destroy();
  FXScrollArea::destroy();
}

// Answers null outside the list, so a -1 from getItemAt can be passed straight in.
FXKListViewItem* FXKListView::row(FXint index) const {
  if (index < 0 || index >= list_->getNumItems()) return nullptr;
  return static_cast<FXKListViewItem*>(list_->getItem(index));
}

int FXKListView::headerHeight() { return (options & LISTVIEW_NOHEADER) ? 0 : header_->getDefaultHeight(); }

FXint FXKListView::getContentWidth() {
  FXint w = header_->getDefaultWidth();
  // Columns that fit beside the vertical bar never bring up the horizontal one.
  if (vertical->shown() && !horizontal->shown()) w -= vertical->getDefaultWidth();
  return w;
}

FXint FXKListView::getContentHeight() { return list_->getContentHeight() + headerHeight(); }

// Sideways both children move, but up and down only the list does: with y -40 and a header 20
// high, the list goes to -20 and the header stays at 0.
void FXKListView::moveContents(FXint x, FXint y) {
  const FXint hh = headerHeight();
  header_->move(x, 0);
  list_->move(x, y + hh);
  pos_x = x;
  pos_y = y;
}

void FXKListView::distributeWidth() {
  const int available = width - (vertical->shown() ? vertical->getDefaultWidth() : 0);
  std::vector<ColumnWidth> widths;
  for (int i = 0; i < header_->getNumItems(); ++i) {
    const ColumnInfo& info = headerColumn(header_, i)->info();
    widths.push_back({header_->getItemSize(i), info.minWidth, (info.flags & COLUMN_STRETCH) != 0});
  }
  // The width is remembered only when a distribution ran. Column sizes the user dragged therefore
  // survive later layouts until the available width changes.
  if (distributeWidths(widths, available, lastWidth_)) {
    for (int i = 0; i < header_->getNumItems(); ++i) header_->setItemSize(i, widths[static_cast<size_t>(i)].size);
    lastWidth_ = available;
  }
}

void FXKListView::placeChildren() {
  const FXint hh = headerHeight();
  // The header is hidden rather than removed, because its items still hold the columns and their
  // sizes.
  if (options & LISTVIEW_NOHEADER) header_->hide();
  else header_->show();
  distributeWidth();
  const FXint contentW = header_->getDefaultWidth();
  header_->position(pos_x, 0, contentW, hh);
  // Tall enough to paint the background below the last row as well.
  const FXint listH = std::max(list_->getContentHeight(), height - hh);
  list_->position(pos_x, pos_y + hh, std::max(contentW, width), listH);
  // One line step of the bar is one row; row 0 gives the height, so the list must not be empty.
  if (list_->getNumItems() > 0) vertical->setLine(std::max(1, list_->getItemHeight(0)));
}

void FXKListView::layout() {
  const bool verticalShown = vertical->shown();
  placeChildren();
  FXScrollArea::layout();
  // The vertical bar takes width from the columns: once more when it came or went.
  if (vertical->shown() != verticalShown) {
    // At most one repeat, so a bar that comes and goes cannot keep the layout running.
    placeChildren();
    FXScrollArea::layout();
  }
  // A scrolled list reaches up behind the header, so the header and then the bars must be stacked
  // above it.
  header_->raise();
  horizontal->raise();
  vertical->raise();
  flags &= ~FLAG_DIRTY;
}

FXKListViewItem* FXKListView::createItem(const FXString& text, FXIcon* icon, void* data) {
  auto* item = new FXKListViewItem(text, icon, data);
  item->setHeader(header_);
  return item;
}

// By default a view has no columns and no rows; while getColumnInfo answers false, addColumn
// leaves the column out.
bool FXKListView::getColumnInfo(ColumnInfo&) { return false; }
void FXKListView::fillItems() {}
void FXKListView::addColumns() {}

void FXKListView::insertColumn(const ColumnInfo& info) { header_->appendItem(new FXKHeaderItem(info)); }

void FXKListView::addColumn(int id) {
  ColumnInfo info;
  info.id = id;
  if (getColumnInfo(info)) insertColumn(info);
}

void FXKListView::removeItem(FXint index, bool notify) { list_->removeItem(index, notify); }

void FXKListView::appendItem(FXKListViewItem* row) {
  // Set here too, since a row need not come from createItem.
  row->setHeader(header_);
  list_->appendItem(row, false);
}

void FXKListView::reload() {
  FXKListViewReload request;
  // A veto takes both a non-zero answer and a cleared `proceed`; without a target the reload goes
  // ahead.
  if (target != nullptr && target->handle(this, FXSEL(SEL_COMMAND, message), &request) && !request.proceed) return;
  list_->clearItems(false);
  // Rows stay in the order they are filled in; sorting them again takes a separate call to
  // resort().
  fillItems();
  recalc();
}

FXKListViewItemId* FXKListView::getItemId(FXint index) {
  if (index < 0 || index >= list_->getNumItems()) return nullptr;
  // This identifier is built from the position alone; a derived list overrides it to recognise a
  // row that has moved.
  return new FXKListViewItemId(index);
}

void FXKListView::selectItem(FXint index, bool notify) {
  makeItemVisible(index);
  FXKListViewItem* item = row(index);
  // A missing or disabled row, or a view without selection, clears the selection instead of
  // leaving the old one.
  if ((options & LISTVIEW_NOSELECT) || item == nullptr || !item->isEnabled()) {
    list_->killSelection(notify);
    return;
  }
  list_->selectItem(index, notify);
}

// Start with -1 and pass each answer back in: with rows 2 and 5 selected, -1 gives 2, 2 gives 5
// and 5 gives -1.
FXint FXKListView::getNextSelectedItem(FXint index) const {
  for (FXint i = std::max(index + 1, 0); i < list_->getNumItems(); ++i)
    if (list_->isItemSelected(i)) return i;
  return -1;
}

FXint FXKListView::findItem(const FXKListViewItemId& id) {
  for (FXint i = 0; i < list_->getNumItems(); ++i) {
    std::unique_ptr<FXKListViewItemId> rowId(getItemId(i));
    if (rowId && rowId->equals(id)) return i;
  }
  return -1;
}

// Scrolls just far enough, taking all rows to be equally high. With rows of 20 and 100 of height
// below the header, row 7 ends at 160, so the position becomes 100 - 160 = -60.
void FXKListView::makeItemVisible(FXint index) {
  if (!id() || index < 0 || index >= list_->getNumItems()) return;
  const FXint h = getViewportHeight() - headerHeight();
  const FXint rh = list_->getItemHeight(index);
  if (index * rh + pos_y < 0) {
    setPosition(pos_x, -index * rh);
  } else if (pos_y + (index + 1) * rh > h) {
    setPosition(pos_x, h - (index + 1) * rh);
  }
}

void FXKListView::measureColumns() {
  for (int c = 0; c < header_->getNumItems(); ++c) {
    FXKHeaderItem* column = headerColumn(header_, c);
    ColumnInfo& info = column->info();
    // A measured minimum is stored over the -1, so later calls keep it even if wider rows have
    // come in.
    if (info.minWidth == -1) {
      int w = column->naturalWidth(header_);
      for (FXint r = 0; r < list_->getNumItems(); ++r) {
        FXKListViewItem::SubitemInfo cell;
        // The huge width keeps the cell from being shortened, so its natural width comes out.
        row(r)->layoutSubitem(cell, info, list_, 0, 0, 1 << 20, list_->getItemHeight(r));
        w = std::max(w, cell.naturalWidth);
      }
      info.minWidth = w;
    }
    if (info.width == -1) header_->setItemSize(c, info.minWidth);
  }
}

// A column's first sort is ascending (-1), and further clicks on it alternate 1 and -1. Coming
// back from another column keeps the direction it last had.
void FXKListView::sortByColumn(ColumnInfo& info) {
  if (info.id == sortColumn_) {
    info.sortDirection = info.sortDirection == 1 ? -1 : 1;
  } else if (info.sortDirection == 0) {
    info.sortDirection = -1;
  }
  sortColumn_ = info.id;
  resort();
}

// Finds the column by id, not position; with no match, as before the first sort, the rows keep
// their order.
void FXKListView::resort() {
  for (int c = 0; c < header_->getNumItems(); ++c) {
    const ColumnInfo& info = headerColumn(header_, c)->info();
    if (info.id != sortColumn_) continue;
    list_->sortRows(info.id, info.sortDirection);
    return;
  }
}

long FXKListView::onCmdHeader(FXObject*, FXSelector, void* ptr) {
  // The message data is the clicked item's index itself, not a pointer to it.
  const auto index = static_cast<FXint>(reinterpret_cast<FXival>(ptr));
  if (index < 0 || index >= header_->getNumItems()) return 1;
  ColumnInfo& info = headerColumn(header_, index)->info();
  if (info.flags & COLUMN_SORTABLE) sortByColumn(info);
  return 1;
}

// A column dragged wider or narrower: the rows are drawn again to the new sizes.
long FXKListView::onChgHeader(FXObject*, FXSelector, void*) {
  list_->recalc();
  list_->update();
  recalc();
  return 1;
}

long FXKListView::onUpdHeader(FXObject*, FXSelector, void*) {
  for (int c = 0; c < header_->getNumItems(); ++c) {
    const ColumnInfo& info = headerColumn(header_, c)->info();
    FXbool arrow = MAYBE;
    if (info.id == sortColumn_) arrow = info.sortDirection == 1 ? FALSE : (info.sortDirection == -1 ? TRUE : MAYBE);
    // Updates come in again and again, so the arrow is set only when it differs, which spares
    // needless repaints.
    if (header_->getArrowDir(c) != arrow) header_->setArrowDir(c, arrow);
  }
  return 1;
}

// Serves two askers: the toolkit's tooltip gets the row's own tip text, while the cell tip is
// filled and placed here, and only if the cell is shortened.
long FXKListView::onQueryTip(FXObject* sender, FXSelector, void*) {
  FXint x, y;
  FXuint buttons;
  list_->getCursorPosition(x, y, buttons);
  const FXint index = list_->getItemAt(x, y);
  FXKListViewItem* item = row(index);
  if (item == nullptr) return 0;
  int left = 0, size = 0;
  const int column = item->columnAt(x, left, size);
  if (column < 0) return 0;
  const ColumnInfo& info = headerColumn(header_, column)->info();
  if (sender != tooltip_) {
    // The toolkit's ordinary tooltip asks: the row's own tip for the cell.
    FXWString tip;
    if (!item->getSubitemTip(info.id, tip)) return 0;
    FXString text = toFXString(tip);
    sender->handle(this, FXSEL(SEL_COMMAND, ID_SETSTRINGVALUE), &text);
    return 1;
  }
  FXWString full;
  item->getSubitemText(info.id, full, size - 8);
  const FXint rh = list_->getItemHeight(index);
  FXKListViewItem::SubitemInfo cell;
  // The text area leaves 4 at each side: a column at 100 of size 80 is laid out from 104 with
  // width 72. The list spans all its rows, so index * rh is the row's top.
  item->layoutSubitem(cell, info, list_, left + 4, index * rh, size - 8, rh);
  if (!cell.shortened) return 0;
  FXint sx, sy;
  // placeOver takes screen coordinates, while the cell was laid out in the list's.
  list_->translateCoordinatesTo(sx, sy, getRoot(), cell.textX, cell.textY);
  tooltip_->setText(toFXString(full));
  tooltip_->placeOver(sx, sy);
  return 1;
}

long FXKListView::onListForward(FXObject*, FXSelector sel, void* ptr) {
  // The event type is kept but the view's own selector replaces ID_LIST. The target runs before
  // the current row is read, so a row it makes current is the one scrolled to.
  const long answer = target != nullptr ? target->handle(this, FXSEL(FXSELTYPE(sel), message), ptr) : 0;
  if (FXSELTYPE(sel) == SEL_CHANGED) makeItemVisible(list_->getCurrentItem());
  return answer;
}

long FXKListView::onCmdPopup(FXObject*, FXSelector, void* ptr) {
  // Non-null data means the click was over a row; this popup is only for the empty area.
  if (ptr != nullptr || popup_ == nullptr) return 1;
  FXint x, y;
  FXuint buttons;
  getRoot()->getCursorPosition(x, y, buttons);
  popup_->popup(nullptr, x, y);
  return 1;
}
