// list_view.h --- FXKListView: the system's multi-column list
//
// A scrolling area holding a column header and a list of rows. Columns are
// described by the derived class (getColumnInfo, addColumns); rows are
// FXKListViewItem objects whose cells come from virtual operations. Beyond the
// toolkit's list: per-column alignment and icons, cells shortened with an
// ellipsis and shown whole in a tip over the cell, stretchable column widths,
// sorting by a clicked column, row identifiers that survive a reload and a
// reload the target may veto.
//
// Notes: the inner list is sized to all its rows and moved by this view's
// scrolling, so that the header scrolls sideways with it; its own scroll
// bars never show. FXList::sortItems takes no column or direction, so the
// view orders the rows itself.
#pragma once

#include <fx.h>

#include "ui/look/header.h"
#include "ui/widgets/list_columns.h"
#include "ui/widgets/list_header.h"
#include "ui/widgets/list_view_item.h"
#include "ui/widgets/list_view_item_id.h"

class FXKListTooltip;
class FXKListView;

// Own options; the list selection modes (LIST_SINGLESELECT ... LIST_MULTIPLESELECT,
// LIST_AUTOSELECT) go to the inner list.
constexpr FX::FXuint LISTVIEW_NOHEADER = 0x01000000;      // no header, and no height for it
constexpr FX::FXuint LISTVIEW_PLAINHEADER = 0x02000000;   // a header that does not click
constexpr FX::FXuint LISTVIEW_BUTTONHEADER = 0x04000000;  // a header of buttons (wins over plain)
constexpr FX::FXuint LISTVIEW_NOSELECT = 0x08000000;      // rows are never selected
// 0x10000000, 0x20000000 and 0x40000000 belong to derived lists.
constexpr FX::FXuint LISTVIEW_SELECTION_MODES =
    FX::LIST_SINGLESELECT | FX::LIST_BROWSESELECT | FX::LIST_MULTIPLESELECT | FX::LIST_AUTOSELECT;

// What a reload asks its target first (SEL_COMMAND with the view's selector);
// a target that clears `proceed` keeps the rows as they are.
struct FXKListViewReload {
  int kind = 1;
  bool proceed = true;
};

// The inner list: hands tip questions to its view and lets the view order its rows.
class FXKList : public FX::FXList {
  FXDECLARE(FXKList)

 public:
  FXKList(FXKListView* view, FX::FXuint options);

  // Orders the rows by `column` (-1 ascending, 1 descending), keeping the current and anchor rows.
  void sortRows(int column, int direction);

  long onQueryTip(FX::FXObject*, FX::FXSelector, void*);
  long onMotion(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKList() = default;

 private:
  FXKListView* view_ = nullptr;
};

class FXKListView : public FX::FXScrollArea {
  FXDECLARE(FXKListView)

 public:
  enum {
    ID_HEADER = FX::FXScrollArea::ID_LAST,
    ID_MOTION,
    ID_QUERY_TIP,
    ID_LIST,
    ID_POPUP,  // posted by derived lists on a right-click; data non-zero over a row
    ID_LAST
  };

  FXKListView(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
              FX::FXuint options = 0, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0);
  ~FXKListView() override;

  void create() override;
  void destroy() override;
  void layout() override;
  FX::FXint getContentWidth() override;
  FX::FXint getContentHeight() override;

  virtual FXKListViewItem* createItem(const FX::FXString& text, FX::FXIcon* icon, void* data);
  virtual void sortByColumn(ColumnInfo& info);
  virtual bool getColumnInfo(ColumnInfo& info);
  virtual void fillItems();
  virtual void addColumns();
  virtual void insertColumn(const ColumnInfo& info);
  virtual void addColumn(int id);
  virtual void removeItem(FX::FXint index, bool notify);
  virtual void reload();
  // A new identifier of the row (the caller deletes it); null for no row.
  virtual FXKListViewItemId* getItemId(FX::FXint index);

  void appendItem(FXKListViewItem* row);
  void selectItem(FX::FXint index, bool notify);
  FX::FXint getNextSelectedItem(FX::FXint index) const;
  FX::FXint findItem(const FXKListViewItemId& id);
  void makeItemVisible(FX::FXint index);
  // Sets the columns' minimum widths from their captions and rows, and the
  // size of every column that asked for its minimum.
  void measureColumns();
  // Orders the rows again by the sort column.
  void resort();

  FXKList* list() const { return list_; }
  FXKHeader* header() const { return header_; }
  FXKListTooltip* tooltip() const { return tooltip_; }
  FXKListViewItem* row(FX::FXint index) const;
  FX::FXint getNumItems() const { return list_->getNumItems(); }
  int sortColumn() const { return sortColumn_; }
  void setPopup(FX::FXPopup* popup) { popup_ = popup; }
  FX::FXuint listViewOptions() const { return options; }

  long onCmdHeader(FX::FXObject*, FX::FXSelector, void*);
  long onChgHeader(FX::FXObject*, FX::FXSelector, void*);
  long onUpdHeader(FX::FXObject*, FX::FXSelector, void*);
  long onQueryTip(FX::FXObject*, FX::FXSelector, void*);
  long onListForward(FX::FXObject*, FX::FXSelector, void*);
  long onCmdPopup(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKListView() = default;
  void moveContents(FX::FXint x, FX::FXint y) override;

 private:
  void distributeWidth();
  int headerHeight();
  void placeChildren();

  FXKList* list_ = nullptr;
  FXKListTooltip* tooltip_ = nullptr;
  int sortColumn_ = -1;
  int lastWidth_ = 0;
  FXKHeader* header_ = nullptr;
  FX::FXPopup* popup_ = nullptr;
};
