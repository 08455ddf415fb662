// dir_tree_list.h --- FXKDirTreeList: the folder tree view of a file browser
//
// Items are the browser's folders (and the files of its filter line), from
// the folder the browser was made for. A folder is read when it is expanded
// and forgotten when it collapses. New items show the listing's name at
// once; their label, icons and expander are refined one item per idle chore.
#pragma once

#include <fx.h>

#include <deque>

#include "ui/files/file_browser.h"

class FXKDirTreeItem : public FX::FXTreeItem {
  FXDECLARE(FXKDirTreeItem)
  friend class FXKDirTreeList;

 public:
  FXKDirTreeItem(const FX::FXString& text, FXKFileBrowserItem* entry);
  // Icons are made on the display as they are set.
  void setOpenIcon(FX::FXIcon* icon, FX::FXbool owned = FALSE) override;
  void setClosedIcon(FX::FXIcon* icon, FX::FXbool owned = FALSE) override;

  FXKFileBrowserItem entry;

 protected:
  FXKDirTreeItem() = default;
};

class FXKDirTreeList : public FX::FXTreeList {
  FXDECLARE(FXKDirTreeList)

 public:
  // ID_SELF: the id of the toolkit's notifications, which the tree sends to itself.
  enum { ID_REFINE = FX::FXTreeList::ID_LAST, ID_SELF, ID_LAST };

  FXKDirTreeList(FX::FXComposite* parent, FXKFileBrowser* browser, FX::FXuint options = FX::TREELIST_NORMAL,
                 FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0);
  ~FXKDirTreeList() override;

  void create() override;
  void destroy() override;

  // A new item for a listing position of `dir`, or for `dir` itself without
  // a position; queued for refinement.
  virtual FXKDirTreeItem* createItem(rio_dir* dir, i_dir::iterator* position);
  // Builds the tree again from the browser's base folder, keeping expanded
  // folders expanded where their names are unchanged.
  virtual void rebuildTree();
  // Finds, selects, expands and shows the item of `entry`.
  void selectEntry(FXKFileBrowserItem* entry, bool notify);
  // Reads a folder item's children (once, until it collapses).
  void fillChildren(FXKDirTreeItem* item);
  // Removes an item and its children, taking them out of the refinement queue.
  void removeTreeItem(FX::FXTreeItem* item);

  FXKFileBrowser* getBrowser() const { return browser_; }
  size_t pendingCount() const { return pending_.size(); }

  long onUpdate(FX::FXObject*, FX::FXSelector, void*);
  long onKeyPress(FX::FXObject*, FX::FXSelector, void*);
  long onExpanded(FX::FXObject*, FX::FXSelector, void*);
  long onCollapsed(FX::FXObject*, FX::FXSelector, void*);
  long onSelected(FX::FXObject*, FX::FXSelector, void*);
  long onDeselected(FX::FXObject*, FX::FXSelector, void*);
  long onBrowserChanged(FX::FXObject*, FX::FXSelector, void*);
  long onRefineChore(FX::FXObject*, FX::FXSelector, void*);
  long onRightBtnPress(FX::FXObject*, FX::FXSelector, void*);
  long onRightBtnRelease(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKDirTreeList() = default;
  // The toolkit's own item factory: items are made by createItem above only.
  FX::FXTreeItem* createItem(const FX::FXString& text, FX::FXIcon* oi, FX::FXIcon* ci, void* ptr) override;

 private:
  bool restoreState(FXKDirTreeItem* newItem, FXKDirTreeItem* oldItem);
  void forgetPending(FX::FXTreeItem* item);
  void scheduleRefine();
  void reveal(FX::FXTreeItem* item);

  FXKFileBrowser* browser_ = nullptr;
  std::deque<FXKDirTreeItem*> pending_;
  bool revealPending_ = false;
};
