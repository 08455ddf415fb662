// dismount_list.h --- FXKDismountList: the disks the image-mounting library has attached
//
// Drive letter, volume label, size and file system of each attached disk,
// read from the library's bus and device queries; the last attached disk
// comes first. The unplug step reads each chosen row's device record.
#pragma once

#include <fx.h>

#include <array>
#include <cstdint>

#include "ui/widgets/list_view.h"

// The library's device record: 88 bytes, little-endian (platform/stvattach).
using DeviceRecord = std::array<uint8_t, 88>;

class FXKDismountListItem : public FXKListViewItem {
  FXDECLARE(FXKDismountListItem)

 public:
  explicit FXKDismountListItem(FX::FXIcon* icon) : FXKListViewItem(FX::FXString(), icon) {}

  // Copy the 88 bytes in or out; both answer 88 (a null pointer copies nothing).
  virtual uint32_t setRecord(const uint8_t* source);
  virtual uint32_t getRecord(uint8_t* destination) const;

  uint32_t letterMask() const;
  uint64_t diskBytes() const;
  uint8_t fsKind() const;
  const uint8_t* label() const;

  bool getSubitemText(int column, FXWString& text, int width) override;
  bool getSubitemIcon(int column, FX::FXIcon*& icon) override;

 protected:
  FXKDismountListItem() = default;

 private:
  DeviceRecord record_{};
};

class FXKDismountList : public FXKListView {
  FXDECLARE(FXKDismountList)

 public:
  enum { COLUMN_LETTER = 0, COLUMN_LABEL = 1, COLUMN_SIZE = 2, COLUMN_FS = 3 };

  FXKDismountList(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
                  FX::FXuint options = 0, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0);

  void create() override;
  FXKListViewItem* createItem(const FX::FXString& text, FX::FXIcon* icon, void* data) override;
  bool getColumnInfo(ColumnInfo& info) override;
  void addColumns() override;
  void fillItems() override;

  FXKDismountListItem* attachedRow(FX::FXint index) const { return static_cast<FXKDismountListItem*>(row(index)); }

 protected:
  FXKDismountList() = default;

 private:
  FX::FXIcon* icon_ = nullptr;
};
