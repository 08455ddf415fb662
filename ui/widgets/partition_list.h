// partition_list.h --- FXKPartitionList: the partitions of the engine's listed disk as list rows
//
// Each row keeps an FXKPartitionItem, a snapshot of what the engine answered at
// the last reload. The list reloads when the owner reports a change and the
// engine's listed disk (query 97) is another one, and selects the row of the
// engine's current object. The option bits decide which rows may be chosen.
// A right-click on the header offers the column menu.
#pragma once

#include <fx.h>

#include "ui/widgets/list_view.h"
#include "ui/widgets/partition_cells.h"
#include "ui/widgets/partition_item.h"

constexpr FX::FXuint PARTLIST_ENABLEPRIMARY = 0x10000000;
constexpr FX::FXuint PARTLIST_ENABLELOGICAL = 0x20000000;
constexpr FX::FXuint PARTLIST_ENABLEFREE = 0x40000000;

// Partition, Flags, Label, Capacity, Free Space, Type.
constexpr FX::FXuint PARTLIST_DEFAULT_COLUMNS = 573;

// The six row icons, shared by every partition list.
struct PartitionIcons {
  FX::FXIcon* primary = nullptr;
  FX::FXIcon* primaryActive = nullptr;
  FX::FXIcon* primaryHidden = nullptr;
  FX::FXIcon* other = nullptr;
  FX::FXIcon* otherHidden = nullptr;
  FX::FXIcon* unallocated = nullptr;
};

class FXKPartitionListItem : public FXKListViewItem {
  FXDECLARE(FXKPartitionListItem)

 public:
  explicit FXKPartitionListItem(const PartitionIcons* icons) : FXKListViewItem(FX::FXString()), icons_(icons) {}

  FXKPartitionItem& record() { return record_; }
  const FXKPartitionItem& record() const { return record_; }

  bool getSubitemText(int column, FXWString& text, int width) override;
  bool getSubitemIcon(int column, FX::FXIcon*& icon) override;
  int compare(const FXKListViewItem& other, int column) override;

 protected:
  FXKPartitionListItem() = default;

 private:
  FXKPartitionItem record_;
  const PartitionIcons* icons_ = nullptr;
};

class FXKPartitionList : public FXKListView {
  FXDECLARE(FXKPartitionList)

 public:
  // Column menu entries; each stands for a column bit (there is no column 2).
  enum {
    ID_COLUMN_PARTITION = FXKListView::ID_LAST,
    ID_COLUMN_UNUSED,
    ID_COLUMN_FLAGS,
    ID_COLUMN_LABEL,
    ID_COLUMN_CAPACITY,
    ID_COLUMN_FREE,
    ID_COLUMN_FREE_PERCENT,
    ID_COLUMN_USED,
    ID_COLUMN_USED_PERCENT,
    ID_COLUMN_TYPE,
    ID_COLUMN_TYPE_NUMBER,
    ID_COLUMN_NUMBER,
    ID_COLUMN_START,
    ID_COLUMN_END,
    ID_LAST
  };

  FXKPartitionList(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
                   FX::FXuint options = 0, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0);
  ~FXKPartitionList() override;

  void create() override;
  void destroy() override;

  FXKListViewItem* createItem(const FX::FXString& text, FX::FXIcon* icon, void* data) override;
  bool getColumnInfo(ColumnInfo& info) override;
  void addColumns() override;
  void fillItems() override;
  FXKListViewItemId* getItemId(FX::FXint index) override;
  virtual bool isEnabledRow(const FXKPartitionItem& record) const;

  FX::FXuint columns() const { return columns_; }
  FX::FXPopup* columnMenu() const { return columnMenu_; }
  FXKPartitionListItem* partitionRow(FX::FXint index) const { return static_cast<FXKPartitionListItem*>(row(index)); }
  int listedDisk() const { return listedDisk_; }
  // The column bit a menu entry stands for.
  static FX::FXuint columnOfMenuId(FX::FXSelector id);

  long onEngineChanged(FX::FXObject*, FX::FXSelector, void*);
  long onListRightRelease(FX::FXObject*, FX::FXSelector, void*);
  long onUpdColumn(FX::FXObject*, FX::FXSelector, void*);
  long onCmdColumn(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKPartitionList() = default;

 private:
  FX::FXuint columns_ = PARTLIST_DEFAULT_COLUMNS;
  FX::FXPopup* columnMenu_ = nullptr;
  int listedDisk_ = 0;
  bool holdsIcons_ = false;
};
