// drive_list.h --- FXKDriveList: the disks of the engine's current computer as list rows
//
// Number, capacity and the drive letters of each disk's volumes. All rows
// print their capacity in one unit with one count of decimals: the largest
// unit any disk needs and the fewest decimals. A disk that is already marked
// is shown disabled.
#pragma once

#include <fx.h>

#include "ui/widgets/drive_item.h"
#include "ui/widgets/list_view.h"

class FXKDriveListItem : public FXKListViewItem {
  FXDECLARE(FXKDriveListItem)

 public:
  explicit FXKDriveListItem(FX::FXIcon* const* icon) : FXKListViewItem(FX::FXString()), icon_(icon) {}

  FXKDriveItem& drive() { return drive_; }
  const FXKDriveItem& drive() const { return drive_; }

  bool getSubitemText(int column, FXWString& text, int width) override;
  bool getSubitemIcon(int column, FX::FXIcon*& icon) override;
  int compare(const FXKListViewItem& other, int column) override;

 protected:
  FXKDriveListItem() = default;

 private:
  FXKDriveItem drive_;
  FX::FXIcon* const* icon_ = nullptr;
};

class FXKDriveList : public FXKListView {
  FXDECLARE(FXKDriveList)

 public:
  enum { COLUMN_DRIVE = 0, COLUMN_CAPACITY = 1, COLUMN_VOLUMES = 2 };

  FXKDriveList(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
               FX::FXuint options = 0, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0);

  void create() override;
  FXKListViewItem* createItem(const FX::FXString& text, FX::FXIcon* icon, void* data) override;
  bool getColumnInfo(ColumnInfo& info) override;
  void addColumns() override;
  void fillItems() override;
  // The row's disk number, so that a chosen disk is found again after a reload.
  FXKListViewItemId* getItemId(FX::FXint index) override;

  FXKDriveListItem* driveRow(FX::FXint index) const { return static_cast<FXKDriveListItem*>(row(index)); }

 protected:
  FXKDriveList() = default;
};
