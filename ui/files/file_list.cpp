// file_list.cpp --- the folder's rows, refined in idle chores, following the browser
#include "ui/files/file_list.h"

#include <algorithm>

#include "library/fxwstring_fox.h"
#include "library/message_catalog.h"
#include "ui/files/file_browser_texts.h"

using namespace FX;

// Fills the list with the visible entries of the browser's folder and keeps rows and browser in
// step. reload() makes the rows with provisional icons and queues them in pending_, from which
// onRefineChore() takes one per idle chore to fetch its final icon, display name and type.
// pending_ holds bare pointers to rows of the list, so code that takes rows away must take them
// out of pending_ too. Selection runs both ways: onRowSelected() hands a row's entry to the
// browser, and onBrowserChanged() reselects or reloads.
FXIMPLEMENT(FXKFileListItem, FXKListViewItem, nullptr, 0)

FXKFileListItem::FXKFileListItem(const FXString& text, FXKFileBrowser* browser, FXKFileBrowserItem* source)
    : FXKListViewItem(text), browser(browser), entry(source->clone()) {}

FXKFileListItem::~FXKFileListItem() = default;

// Column 1 is empty until the refine chore has filled typeText for this row; column 0 has text
// from the start.
bool FXKFileListItem::getSubitemText(int column, FXWString& text, int) {
  if (column == 0) text = fromFXString(getText());
  else if (column == 1) text = typeText;
  else return false;
  return true;
}

bool FXKFileListItem::getSubitemIcon(int column, FXIcon*& icon) {
  if (column != 0) return false;
  icon = getIcon();
  return icon != nullptr;
}

// The browser decides the order from the entries and the texts now shown; the column is ignored.
// The cast needs `other` to be a file row too.
int FXKFileListItem::compare(const FXKListViewItem& other, int) {
  auto& that = static_cast<const FXKFileListItem&>(other);
  return browser->compareEntries(entry.get(), fromFXString(getText()), that.entry.get(), fromFXString(that.getText()));
}

void FXKFileListItem::setIcon(FXIcon* icon, FXbool owned) {
  if (icon != nullptr) icon->create();
  FXKListViewItem::setIcon(icon, owned);
}

FXDEFMAP(FXKFileList) FXKFileListMap[] = {
    FXMAPFUNC(SEL_CHANGED, 0, FXKFileList::onBrowserChanged),
    FXMAPFUNC(SEL_SELECTED, FXKListView::ID_LIST, FXKFileList::onRowSelected),
    FXMAPFUNC(SEL_CHORE, FXKFileList::ID_REFINE, FXKFileList::onRefineChore),
};
FXIMPLEMENT(FXKFileList, FXKListView, FXKFileListMap, ARRAYNUMBER(FXKFileListMap))

FXKFileList::FXKFileList(FXComposite* parent, FXKFileBrowser* browser, FXuint options, FXint x, FXint y, FXint w,
                         FXint h)
    : FXKListView(parent, nullptr, 0, options, x, y, w, h), browser_(browser) {}

FXKFileList::~FXKFileList() {
  getApp()->removeChore(this, ID_REFINE);
  pending_.clear();
}

void FXKFileList::create() {
  if (browser_ != nullptr) browser_->handle(this, FXSEL(SEL_CREATE, 0), nullptr);
  FXKListView::create();
  reload();
}

// Dropping listedDir_ makes a later browser change reload in full instead of only reselecting.
void FXKFileList::destroy() {
  getApp()->removeChore(this, ID_REFINE);
  if (browser_ != nullptr) browser_->handle(this, FXSEL(SEL_DESTROY, 0), nullptr);
  FXKListView::destroy();
  listedDir_.reset();
}

bool FXKFileList::getColumnInfo(ColumnInfo& info) {
  if (info.id == 0) {
    info.text = FXWString(messageText(kMsgColumnName));
    info.flags = COLUMN_SORTABLE | COLUMN_STRETCH;
  } else if (info.id == 1) {
    info.text = FXWString(messageText(kMsgColumnType));
    info.flags = COLUMN_STRETCH;
  }
  return true;
}

void FXKFileList::addColumns() {
  addColumn(0);
  addColumn(1);
  if ((listViewOptions() & LISTVIEW_PLAINHEADER) == 0 && header()->getNumItems() > 0)
    sortByColumn(headerColumn(header(), 0)->info());
}

void FXKFileList::sortByColumn(ColumnInfo& info) {
  // Folders stay first whichever way the user clicks: always ascending.
  info.sortDirection = info.id == sortColumn() ? 1 : 0;
  FXKListView::sortByColumn(info);
}

// A file row needs an entry to clone, so the generic factory makes none; rows come from the two
// overloads below.
FXKListViewItem* FXKFileList::createItem(const FXString&, FXIcon*, void*) { return nullptr; }

FXKFileListItem* FXKFileList::queue(FXKFileListItem* row) {
  row->setIcon(row->entry->isFolder() ? browser_->getClosedIcon(row->entry.get()) : browser_->getIcon(ICON_DOCUMENT));
  row->browser = browser_;
  // One chore serves the whole queue, because onRefineChore() adds it again while rows remain.
  if (!getApp()->hasChore(this, ID_REFINE)) getApp()->addChore(this, ID_REFINE);
  pending_.push_back(row);
  return row;
}

FXKFileListItem* FXKFileList::createItem(rio_dir* dir, i_dir::iterator* position) {
  // A local entry is enough, since the row keeps its own clone.
  FXKFileBrowserItem entry(dir, position);
  return queue(new FXKFileListItem(toFXString(FXWString(position->display_name())), browser_, &entry));
}

FXKFileListItem* FXKFileList::createItem(FXKFileBrowserItem* entry) {
  return queue(new FXKFileListItem(toFXString(entry->name), browser_, entry));
}

void FXKFileList::removeItem(FXint index, bool notify) {
  FXKFileListItem* gone = fileRow(index);
  // The row must leave the queue before the base class removes it, or the chore would later refine
  // a row that is gone.
  pending_.erase(std::remove(pending_.begin(), pending_.end(), gone), pending_.end());
  FXKListView::removeItem(index, notify);
}

FXint FXKFileList::findEntryRow(FXKFileBrowserItem* entry) const {
  if (entry == nullptr) return -1;
  for (FXint i = 0; i < getNumItems(); ++i)
    if (fileRow(i)->entry->sameAs(*entry)) return i;
  return -1;
}

// Both calls pass false for notification, so following the browser does not report a selection
// back to it. Without a matching row nothing stays selected.
void FXKFileList::selectCurrent() {
  list()->killSelection(false);
  FXint index = findEntryRow(browser_->getCurrentItem());
  if (index >= 0) selectItem(index, false);
}

void FXKFileList::reload() {
  getApp()->removeChore(this, ID_REFINE);
  // The queue is emptied before the rows it points to are cleared.
  pending_.clear();
  list()->clearItems(false);
  listedDir_.reset(copyDirectory(browser_ != nullptr ? browser_->getDirectory(false) : nullptr));
  if (browser_ == nullptr) return;
  getApp()->beginWaitCursor();
  bool restart = true;
  while (FXKFileBrowserItem* entry = browser_->nextVisibleEntry(restart)) {
    restart = false;
    FXKFileListItem* row = createItem(entry);
    // The browser hands over each entry; the row has cloned it by now.
    delete entry;
    // Taken before the append, this is the row's place in the listing: 0 for the first row, 1 for
    // the second. It stays with the row when sorting moves it.
    row->setData(reinterpret_cast<void*>(static_cast<FXival>(getNumItems())));
    appendItem(row);
  }
  resort();
  recalc();
  selectCurrent();
  getApp()->endWaitCursor();
}

long FXKFileList::onBrowserChanged(FXObject* sender, FXSelector, void* data) {
  if (sender == this || browser_ == nullptr) return 1;
  const auto code = reinterpret_cast<FXival>(data);
  rio_dir* now = browser_->getDirectory(false);
  // A relation of 0 counts as the same folder, where moving the selection is enough. A filter
  // change reloads even then, because other entries become visible.
  if (code != BROWSER_FILTER_CHANGED && listedDir_ && now != nullptr && listedDir_->relation(now) == 0) {
    selectCurrent();
    return 1;
  }
  reload();
  return 1;
}

long FXKFileList::onRowSelected(FXObject* sender, FXSelector sel, void* data) {
  const auto index = static_cast<FXint>(reinterpret_cast<FXival>(data));
  // An index outside the rows skips the browser, but the message is still forwarded.
  if (browser_ != nullptr && index >= 0 && index < getNumItems())
    browser_->handle(this, FXSEL(SEL_SELECTED, 0), fileRow(index)->entry.get());
  return onListForward(sender, sel, data);
}

long FXKFileList::onRefineChore(FXObject*, FXSelector, void*) {
  if (pending_.empty()) return 1;
  FXKFileListItem* refined = pending_.front();
  pending_.pop_front();
  FXKFileBrowserItem* entry = refined->entry.get();
  refined->setIcon(browser_->getClosedIcon(entry));
  refined->setText(toFXString(browser_->getDisplayName(entry)));
  refined->typeText = browser_->getTypeName(entry);
  // Sorting may have moved the row since it was queued, so its index is looked up before its line
  // is redrawn.
  for (FXint i = 0; i < getNumItems(); ++i)
    if (row(i) == refined) list()->updateItem(i);
  if (!pending_.empty()) getApp()->addChore(this, ID_REFINE);
  return 1;
}
