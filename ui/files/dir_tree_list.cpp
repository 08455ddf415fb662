// dir_tree_list.cpp --- the folder tree: lazy folders, idle refinement, following the browser
//
// Notes:
// - The tree is its own target, with an id of its own: the toolkit's
//   SEL_EXPANDED, SEL_COLLAPSED, SEL_SELECTED and SEL_DESELECTED come back
//   here. With id 0 the toolkit's forwarding handlers (SEL_CLICKED,
//   SEL_COMMAND) would hand the message back to themselves for ever.
// - Refinement asks the slow questions (shell names, icons) one item per
//   idle chore, so that a folder of thousands of subfolders shows at once.
// - A folder keeps its expander until it is opened: whether it holds
//   anything is learnt by listing it, and listing every subfolder of a
//   large folder (a temporary folder with thousands of them) only to draw
//   the boxes costs seconds. Opening an empty folder takes its box away.
#include "ui/files/dir_tree_list.h"

#include <fxkeys.h>

#include <algorithm>

#include "library/fxwstring_fox.h"
#include "ui/look/scroll_bar.h"

using namespace FX;

namespace {

// Shows the browser's folders as a tree whose items hold their own copies of the browser entries.
// Expanding an item lists its folder through fillChildren(), and collapsing it deletes the
// children again. A selection goes to the browser as SEL_SELECTED, while the browser's SEL_CHANGED
// comes back through onBrowserChanged() to selectEntry(), which selects without notifying and so
// starts no loop. New items also wait in pending_ for onRefineChore(); the queue holds plain
// pointers, so items have to be removed through removeTreeItem().
FXKDirTreeItem* asDirItem(FXTreeItem* item) { return static_cast<FXKDirTreeItem*>(item); }

// Folders sort before files whatever their labels; two of the same sort are compared by the label
// now shown.
FXint compareTreeItems(const FXTreeItem* a, const FXTreeItem* b) {
  auto* x = static_cast<const FXKDirTreeItem*>(a);
  auto* y = static_cast<const FXKDirTreeItem*>(b);
  bool fx = x->entry.isFolder(), fy = y->entry.isFolder();
  if (fx != fy) return fx ? -1 : 1;
  return FXKFileBrowser::compareTexts(fromFXString(x->getText()), fromFXString(y->getText()));
}

}  // namespace

FXIMPLEMENT(FXKDirTreeItem, FXTreeItem, nullptr, 0)

FXKDirTreeItem::FXKDirTreeItem(const FXString& text, FXKFileBrowserItem* source)
    : FXTreeItem(text), entry(*source) {}

// The icon is created first because the tree may already be on the display and draw it at once. A
// null icon is passed on to clear the picture.
void FXKDirTreeItem::setOpenIcon(FXIcon* icon, FXbool owned) {
  if (icon != nullptr) icon->create();
  FXTreeItem::setOpenIcon(icon, owned);
}

void FXKDirTreeItem::setClosedIcon(FXIcon* icon, FXbool owned) {
  if (icon != nullptr) icon->create();
  FXTreeItem::setClosedIcon(icon, owned);
}

// Id 0 entries serve window events and the browser; ID_SELF entries serve what the tree sends
// itself. A SEL_CHANGED from the toolkit carries ID_SELF and therefore misses onBrowserChanged().
FXDEFMAP(FXKDirTreeList) FXKDirTreeListMap[] = {
    FXMAPFUNC(SEL_UPDATE, 0, FXKDirTreeList::onUpdate),
    FXMAPFUNC(SEL_KEYPRESS, 0, FXKDirTreeList::onKeyPress),
    FXMAPFUNC(SEL_EXPANDED, FXKDirTreeList::ID_SELF, FXKDirTreeList::onExpanded),
    FXMAPFUNC(SEL_COLLAPSED, FXKDirTreeList::ID_SELF, FXKDirTreeList::onCollapsed),
    FXMAPFUNC(SEL_SELECTED, FXKDirTreeList::ID_SELF, FXKDirTreeList::onSelected),
    FXMAPFUNC(SEL_DESELECTED, FXKDirTreeList::ID_SELF, FXKDirTreeList::onDeselected),
    FXMAPFUNC(SEL_CHANGED, 0, FXKDirTreeList::onBrowserChanged),
    FXMAPFUNC(SEL_CHORE, FXKDirTreeList::ID_REFINE, FXKDirTreeList::onRefineChore),
    FXMAPFUNC(SEL_RIGHTBUTTONPRESS, 0, FXKDirTreeList::onRightBtnPress),
    FXMAPFUNC(SEL_RIGHTBUTTONRELEASE, 0, FXKDirTreeList::onRightBtnRelease),
};
FXIMPLEMENT(FXKDirTreeList, FXTreeList, FXKDirTreeListMap, ARRAYNUMBER(FXKDirTreeListMap))

FXKDirTreeList::FXKDirTreeList(FXComposite* parent, FXKFileBrowser* browser, FXuint options, FXint x, FXint y,
                               FXint w, FXint h)
    : FXTreeList(parent, nullptr, 0, options, x, y, w, h), browser_(browser) {
  useSkinnedScrollBars(this, horizontal, vertical);
  target = this;
  message = ID_SELF;
  // Must be set before rebuildTree(), which sorts the children it reads.
  setSortFunc(compareTreeItems);
  // Virtual calls made from a constructor stay in this class: a derived createItem() or
  // rebuildTree() is not used for this first tree.
  rebuildTree();
  selectEntry(browser_ != nullptr ? browser_->getCurrentItem() : nullptr, true);
  // The window has no final size yet, so scrolling to the current item is repeated by onUpdate()
  // after the first layout.
  revealPending_ = true;
}

FXKDirTreeList::~FXKDirTreeList() {
  // A chore left behind would call into a deleted object.
  getApp()->removeChore(this, ID_REFINE);
  pending_.clear();
}

void FXKDirTreeList::create() {
  // Attaches the tree as a view; from now on the browser sends it SEL_CHANGED. destroy() is the
  // counterpart that detaches it.
  if (browser_ != nullptr) browser_->handle(this, FXSEL(SEL_CREATE, 0), nullptr);
  FXTreeList::create();
}

void FXKDirTreeList::destroy() {
  getApp()->removeChore(this, ID_REFINE);
  if (browser_ != nullptr) browser_->handle(this, FXSEL(SEL_DESTROY, 0), nullptr);
  FXTreeList::destroy();
}

FXTreeItem* FXKDirTreeList::createItem(const FXString&, FXIcon*, FXIcon*, void*) { return nullptr; }

void FXKDirTreeList::scheduleRefine() {
  // At most one refine chore is queued, however many items are waiting.
  if (!getApp()->hasChore(this, ID_REFINE)) getApp()->addChore(this, ID_REFINE);
}

FXKDirTreeItem* FXKDirTreeList::createItem(rio_dir* dir, i_dir::iterator* position) {
  FXKDirTreeItem* item;
  if (position != nullptr) {
    // This entry is only a temporary: the item copies it, and the icon calls below use the item's
    // own copy.
    FXKFileBrowserItem entry(dir, position);
    const char16_t* shown = position->display_name();
    item = new FXKDirTreeItem(toFXString(FXWString(shown)), &entry);
  } else {
    FXKFileBrowserItem entry(dir);
    item = new FXKDirTreeItem(toFXString(entry.name), &entry);
  }
  if (item->entry.isFolder()) {
    item->setClosedIcon(browser_->getClosedIcon(&item->entry));
    item->setOpenIcon(browser_->getOpenIcon(&item->entry));
    // Gives every folder an expander without listing it; fillChildren() corrects this when the
    // folder turns out to be empty.
    item->setHasItems(TRUE);
  } else {
    item->setClosedIcon(browser_->getIcon(ICON_DOCUMENT));
    item->setOpenIcon(browser_->getIcon(ICON_DOCUMENT));
  }
  pending_.push_back(item);
  scheduleRefine();
  return item;
}

void FXKDirTreeList::fillChildren(FXKDirTreeItem* item) {
  // Existing children mean the folder has been read, so repeated calls cost nothing. To read it
  // anew, the children must be removed first, as onCollapsed() does.
  if (item == nullptr || !item->entry.isFolder() || item->getFirst() != nullptr) return;
  std::unique_ptr<i_dir::iterator> listing(item->entry.openListing());
  rio_dir* dir = item->entry.getDirectory();
  for (; listing && listing->status == status_ok; listing->next())
    if (browser_->acceptEntry(dir, listing.get())) appendItem(item, createItem(dir, listing.get()));
  listing.reset();
  // The expander's former state is kept so that the row is redrawn only when its box appears or
  // disappears.
  const bool had = item->hasItems();
  if (item->getFirst() != nullptr) {
    item->setHasItems(TRUE);
    if (!had) updateItem(item);
    sortChildItems(item);
  } else {
    item->setHasItems(FALSE);
    if (had) updateItem(item);
  }
}

void FXKDirTreeList::forgetPending(FXTreeItem* item) {
  // Children go first because the toolkit deletes them along with their parent. Each item searches
  // the whole queue, so removing a large folder costs its item count times the queue length.
  for (FXTreeItem* child = item->getFirst(); child != nullptr; child = child->getNext()) forgetPending(child);
  pending_.erase(std::remove(pending_.begin(), pending_.end(), asDirItem(item)), pending_.end());
}

void FXKDirTreeList::removeTreeItem(FXTreeItem* item) {
  if (item == nullptr) return;
  forgetPending(item);
  // The queue must be free of the item by now, since this call deletes it and its children. FALSE
  // keeps the removal from sending notifications.
  FXTreeList::removeItem(item, FALSE);
}

bool FXKDirTreeList::restoreState(FXKDirTreeItem* newItem, FXKDirTreeItem* oldItem) {
  // False tells the caller's loop to try the next sibling; true ends its search for this old
  // child.
  if (!(newItem->entry.name == oldItem->entry.name)) return false;
  newItem->state = oldItem->state;
  newItem->openIcon = oldItem->openIcon;
  newItem->closedIcon = oldItem->closedIcon;
  // The new item is not queued twice: the old one's look is already refined.
  pending_.erase(std::remove(pending_.begin(), pending_.end(), newItem), pending_.end());
  if (oldItem->isExpanded()) {
    // The copied state already says expanded, though the new item has no children yet. It is
    // closed while they are read and opened again once they are there.
    newItem->setExpanded(FALSE);
    fillChildren(newItem);
    newItem->setExpanded(TRUE);
    for (FXTreeItem* oldChild = oldItem->getFirst(); oldChild != nullptr; oldChild = oldChild->getNext())
      for (FXTreeItem* newChild = newItem->getFirst(); newChild != nullptr; newChild = newChild->getNext())
        if (restoreState(asDirItem(newChild), asDirItem(oldChild))) break;
  }
  return true;
}

void FXKDirTreeList::rebuildTree() {
  if (browser_ == nullptr || browser_->getBaseItem() == nullptr) return;
  getApp()->beginWaitCursor();
  // The old root stays in the tree while the new one is built beside it, because restoreState()
  // reads names and states from it. The new root is appended last, so the loop at the end removes
  // whatever stands before it.
  FXTreeItem* old = getFirstItem();
  FXKDirTreeItem* root = createItem(browser_->getBaseItem()->getDirectory(), nullptr);
  appendItem(nullptr, root);
  fillChildren(root);
  if (old != nullptr) restoreState(root, asDirItem(old));
  // Selection and focus flags were taken over with the state: only the new root stays current.
  while (getFirstItem() != root) removeTreeItem(getFirstItem());
  getApp()->endWaitCursor();
}

void FXKDirTreeList::reveal(FXTreeItem* item) {
  if (item == nullptr) return;
  // The last child is scrolled to first and the item itself second, so if both do not fit, the
  // item wins.
  if (item->getLast() != nullptr && item->isExpanded()) makeItemVisible(item->getLast());
  makeItemVisible(item);
}

void FXKDirTreeList::selectEntry(FXKFileBrowserItem* entry, bool notify) {
  if (entry == nullptr || getFirstItem() == nullptr) return;
  auto* current = asDirItem(getCurrentItem());
  // Already current: returning here also ends the echo of a selection that began in this tree.
  if (current != nullptr && current->entry.sameAs(*entry)) return;
  rio_dir* target = entry->getDirectory();
  FXTreeItem* start = getFirstItem();
  bool fromRoot = true;
  // Searching from the current item saves walking down from the root. A current file starts the
  // search at its parent, since a file has nothing below it. A relation of 2 rules the shortcut
  // out.
  if (current != nullptr && target != nullptr && current->entry.getDirectory() != nullptr &&
      current->entry.getDirectory()->relation(target) != 2) {
    start = current->entry.isFolder() ? current : current->getParent();
    fromRoot = start == nullptr;
    if (start == nullptr) start = getFirstItem();
  }
  FXTreeItem* found = nullptr;
  FXTreeItem* item = start;
  while (item != nullptr && found == nullptr && target != nullptr) {
    auto* dirItem = asDirItem(item);
    // Steps over files, items without a folder, and in a search from the root the current item,
    // which was already found to be no way to the target.
    if ((fromRoot && item == current && item != getFirstItem()) || !dirItem->entry.isFolder() ||
        dirItem->entry.getDirectory() == nullptr) {
      item = item->getNext();
      continue;
    }
    int relation = dirItem->entry.getDirectory()->relation(target);
    // The target lies further down: read this folder if needed and go on with its children. On the
    // way from C:\A to C:\A\B\C, A and B both answer 1 and C answers 0.
    if (relation == 1) {
      if (!item->isExpanded()) fillChildren(dirItem);
      item = item->getFirst();
      continue;
    }
    if (relation == 0) {
      if (dirItem->entry.sameAs(*entry)) {
        found = item;
        break;
      }
      if (!item->isExpanded()) fillChildren(dirItem);
      // This is the entry's folder. It stays the result when no child matches, for example when
      // the filter leaves the file out of the tree.
      found = item;
      for (FXTreeItem* child = item->getFirst(); child != nullptr; child = child->getNext())
        if (asDirItem(child)->entry.sameAs(*entry)) {
          found = child;
          break;
        }
      break;
    }
    item = item->getNext();
  }
  if (found == nullptr) return;
  // These three calls pass FALSE, so onSelected() does not run and the browser is not told of a
  // change it may have sent itself.
  killSelection(FALSE);
  setCurrentItem(found, FALSE);
  selectItem(found, FALSE);
  // With TRUE the toolkit sends SEL_EXPANDED, and onExpanded() reads the folder; with FALSE the
  // item opens without being read.
  expandTree(found, notify ? TRUE : FALSE);
  reveal(found);
}

long FXKDirTreeList::onUpdate(FXObject* sender, FXSelector sel, void* data) {
  // A clear FLAG_DIRTY means the layout is done, so positions can be trusted for scrolling.
  if (revealPending_ && (flags & FLAG_DIRTY) == 0) {
    reveal(getCurrentItem());
    revealPending_ = false;
  }
  return FXTreeList::onUpdate(sender, sel, data);
}

long FXKDirTreeList::onKeyPress(FXObject* sender, FXSelector sel, void* data) {
  flags &= ~FLAG_TIP;
  auto* event = static_cast<FXEvent*>(data);
  if (isEnabled() && event != nullptr && event->code == KEY_F5) {
    // A rebuild that keeps the expansion, then the current entry again.
    onBrowserChanged(nullptr, FXSEL(SEL_CHANGED, 0), reinterpret_cast<void*>(BROWSER_REREAD));
    return 1;
  }
  return FXTreeList::onKeyPress(sender, sel, data);
}

long FXKDirTreeList::onExpanded(FXObject*, FXSelector, void* data) {
  auto* item = asDirItem(static_cast<FXTreeItem*>(data));
  getApp()->beginWaitCursor();
  fillChildren(item);
  getApp()->endWaitCursor();
  reveal(item);
  return 1;
}

long FXKDirTreeList::onCollapsed(FXObject*, FXSelector, void* data) {
  auto* item = static_cast<FXTreeItem*>(data);
  while (item != nullptr && item->getFirst() != nullptr) removeTreeItem(item->getFirst());
  return 1;
}

long FXKDirTreeList::onSelected(FXObject*, FXSelector, void* data) {
  auto* item = asDirItem(static_cast<FXTreeItem*>(data));
  if (item == nullptr || browser_ == nullptr) return 1;
  // The folder changes silently; the SEL_SELECTED sent below tells the other views once for both
  // changes.
  browser_->changeDirectory(item->entry.getDirectory(), false);
  FXKFileBrowserItem* current = browser_->getCurrentItem();
  // Applies to a typed name that is not an existing folder, when the item chosen is not a file.
  // With "new.img" typed, choosing folder D makes D\new.img the current entry. The local entry may
  // go out of scope because the browser keeps a clone.
  if (current != nullptr && (current->flags & ENTRY_TYPED) != 0 && !current->name.isEmpty() &&
      !(current->exists() && current->isFolder()) && !item->entry.isFile()) {
    // The typed file name moves into the folder chosen now.
    FXKFileBrowserItem moved(item->entry.getDirectory(), current->name);
    moved.flags |= ENTRY_TYPED;
    browser_->handle(this, FXSEL(SEL_SELECTED, 0), &moved);
  } else {
    browser_->handle(this, FXSEL(SEL_SELECTED, 0), &item->entry);
  }
  return 1;
}

long FXKDirTreeList::onDeselected(FXObject*, FXSelector, void* data) {
  // In single and browse selection nothing is passed on. In the other mode the browser clears its
  // current entry if it is this one.
  const FXuint mode = options & (TREELIST_SINGLESELECT | TREELIST_BROWSESELECT);
  auto* item = asDirItem(static_cast<FXTreeItem*>(data));
  if (mode == 0 && item != nullptr && browser_ != nullptr)
    browser_->handle(this, FXSEL(SEL_DESELECTED, 0), &item->entry);
  return 1;
}

long FXKDirTreeList::onBrowserChanged(FXObject* sender, FXSelector, void* data) {
  if (sender == this) return 1;
  const auto code = reinterpret_cast<FXival>(data);
  // Only codes with bit 0x02 read the folders again; for the others it is enough to follow the
  // current entry.
  if ((code & 0x02) != 0) rebuildTree();
  if (browser_ != nullptr) selectEntry(browser_->getCurrentItem(), true);
  return 1;
}

long FXKDirTreeList::onRefineChore(FXObject*, FXSelector, void*) {
  if (pending_.empty()) return 1;
  // Items are refined in the order they were made, one per call, and the chore queues itself again
  // until none is left. The pointer is good because removed items leave the queue first.
  FXKDirTreeItem* item = pending_.front();
  pending_.pop_front();
  FXKFileBrowserItem& entry = item->entry;
  item->setClosedIcon(browser_->getClosedIcon(&entry));
  item->setOpenIcon(browser_->getOpenIcon(&entry));
  item->setText(toFXString(browser_->getDisplayName(&entry)));
  updateItem(item);
  if (!pending_.empty()) scheduleRefine();
  return 1;
}

long FXKDirTreeList::onRightBtnPress(FXObject* sender, FXSelector, void* data) {
  // Handled as a left press first, so that the item under the pointer becomes current before the
  // menu is shown for it.
  FXTreeList::onLeftBtnPress(sender, FXSEL(SEL_LEFTBUTTONPRESS, 0), data);
  if (auto* item = asDirItem(getCurrentItem()))
    if (browser_ != nullptr) browser_->showContextMenu(&item->entry, this, 0, 0);
  return 1;
}

long FXKDirTreeList::onRightBtnRelease(FXObject* sender, FXSelector, void* data) {
  // Ends the left press that onRightBtnPress() began in the base class.
  return FXTreeList::onLeftBtnRelease(sender, FXSEL(SEL_LEFTBUTTONRELEASE, 0), data);
}
