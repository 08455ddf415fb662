// file_list.h --- FXKFileList: the flat list of a file browser's current folder
//
// Two columns, "Name" and "Type"; folders first. Rows show the listing's
// names at once; icons and the shell's names and types are refined one row
// per idle chore, in the order the rows were made.
#pragma once

#include <deque>
#include <memory>

#include "ui/files/file_browser.h"
#include "ui/widgets/list_view.h"

class FXKFileListItem : public FXKListViewItem {
  FXDECLARE(FXKFileListItem)

 public:
  FXKFileListItem(const FX::FXString& text, FXKFileBrowser* browser, FXKFileBrowserItem* entry);
  ~FXKFileListItem() override;

  bool getSubitemText(int column, FXWString& text, int width) override;
  bool getSubitemIcon(int column, FX::FXIcon*& icon) override;
  int compare(const FXKListViewItem& other, int column) override;
  // Sets the row icon, made on the display first.
  void setIcon(FX::FXIcon* icon, FX::FXbool owned = FALSE) override;

  FXKFileBrowser* browser = nullptr;
  std::unique_ptr<FXKFileBrowserItem> entry;
  FXWString typeText;

 protected:
  FXKFileListItem() = default;
};

class FXKFileList : public FXKListView {
  FXDECLARE(FXKFileList)

 public:
  enum { ID_REFINE = FXKListView::ID_LAST, ID_LAST };

  FXKFileList(FX::FXComposite* parent, FXKFileBrowser* browser, FX::FXuint options = 0, FX::FXint x = 0,
              FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0);
  ~FXKFileList() override;

  void create() override;
  void destroy() override;
  bool getColumnInfo(ColumnInfo& info) override;
  void addColumns() override;
  void sortByColumn(ColumnInfo& info) override;
  FXKListViewItem* createItem(const FX::FXString& text, FX::FXIcon* icon, void* data) override;
  void removeItem(FX::FXint index, bool notify) override;
  void reload() override;

  virtual FXKFileListItem* createItem(rio_dir* dir, i_dir::iterator* position);
  virtual FXKFileListItem* createItem(FXKFileBrowserItem* entry);
  // The first row whose entry is the same as `entry`, or -1.
  FX::FXint findEntryRow(FXKFileBrowserItem* entry) const;
  FXKFileListItem* fileRow(FX::FXint index) const { return static_cast<FXKFileListItem*>(row(index)); }
  size_t pendingCount() const { return pending_.size(); }

  long onBrowserChanged(FX::FXObject*, FX::FXSelector, void*);
  long onRowSelected(FX::FXObject*, FX::FXSelector, void*);
  long onRefineChore(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKFileList() = default;

 private:
  FXKFileListItem* queue(FXKFileListItem* row);
  void selectCurrent();

  FXKFileBrowser* browser_ = nullptr;
  std::deque<FXKFileListItem*> pending_;
  std::unique_ptr<rio_dir> listedDir_;
};
