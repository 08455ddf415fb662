// wizard_engine_items.h --- page items whose value is the disk engine's state
//
// The disk and partition items show the engine's current disk and object
// and make the user's choice current; the number and label items read and
// write the engine's open edit; the file-system panel offers the kinds of a
// new partition. Each widget has the page as target and the item's selector.
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"
#include "ui/wizard/wizard_item.h"
#include "ui/wizard/wizard_leaf_items.h"

class FXKDriveList;
class FXKDriveView;
class FXKPartitionList;
class FXKPartitionView;
class FXKResizeParamsFS;

// The chosen partition as the wizard keeps it: an engine object by its
// number, anything else (unallocated space) by its start sector, on a disk.
struct WizardPartitionChoice {
  int32_t value = 0;
  uint8_t isObject = 0;
  int32_t disk = 0;
};

// Items whose widget talks to the engine itself: every pass through the
// page counts as a change, and showing the value is left to the widget.
class FXKWizardDAItem : public FXKWizardItem {
 public:
  using FXKWizardItem::FXKWizardItem;
  bool readValue() override { return true; }
  void writeValue() override {}
};

// The partitions of a disk: the disk variable's disk, or without one the
// engine's listed disk. The chosen row becomes the engine's current object.
class FXKWizardPartitionList : public FXKWizardItem {
 public:
  FXKWizardPartitionList(int32_t id, const FXWString& label, const FXWString& description, FX::FXuint options,
                         WizardPartitionChoice* choice, int32_t* diskVariable);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  void onWidgetsGone() override { list_ = nullptr; }
  bool readValue() override;
  void writeValue() override;
  void onEnter() override;
  FXKPartitionList* list() const { return list_; }

  int32_t shownDisk = 0;
  int32_t* diskVariable;

 private:
  FXKPartitionList* list_ = nullptr;
};

// The same for the partition bar.
class FXKWizardPartitionView : public FXKWizardItem {
 public:
  FXKWizardPartitionView(int32_t id, const FXWString& label, const FXWString& description, FX::FXuint options,
                         WizardPartitionChoice* choice, int32_t* diskVariable);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  void onWidgetsGone() override { view_ = nullptr; }
  bool readValue() override;
  void writeValue() override;
  void onEnter() override;
  FXKPartitionView* view() const { return view_; }

  int32_t shownDisk = 0;
  int32_t* diskVariable;

 private:
  FXKPartitionView* view_ = nullptr;
};

// The disks of the computer; the chosen disk becomes the engine's current
// and listed disk and is kept in the variable.
class FXKWizardDriveList : public FXKWizardItem {
 public:
  FXKWizardDriveList(int32_t id, const FXWString& label, const FXWString& description, FX::FXuint options,
                     int32_t* variable);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  void onWidgetsGone() override { list_ = nullptr; }
  bool readValue() override;
  void writeValue() override;
  void onEnter() override;
  FXKDriveList* list() const { return list_; }
  int32_t* variable() const { return static_cast<int32_t*>(binding); }

 private:
  FXKDriveList* list_ = nullptr;
};

// One disk as a block: the disk variable's, or the engine's current disk.
class FXKWizardDriveView : public FXKWizardItem {
 public:
  FXKWizardDriveView(int32_t id, const FXWString& label, const FXWString& description, FX::FXuint options,
                     int32_t* diskVariable);
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  void onWidgetsGone() override { view_ = nullptr; }
  bool readValue() override { return false; }
  void writeValue() override;
  FXKDriveView* view() const { return view_; }

  int32_t* diskVariable;

 private:
  FXKDriveView* view_ = nullptr;
};

// The volume label of the partition being edited; the field takes no more
// characters than the partition's file system keeps in its label.
class FXKWizardDALabel : public FXKWizardTextField {
 public:
  FXKWizardDALabel(FXWString* variable, FX::FXint columns, const FXWString& label, FX::FXuint options);
  void writeValue() override;
};

// The file-system choice of a new partition; the wizard reads
// getPanel()->selectedKind.
class FXKWizardResizeParamsFS : public FXKWizardItem {
 public:
  explicit FXKWizardResizeParamsFS(FX::FXuint options);
  FX::FXComposite* createFrame(FX::FXComposite* parent) override { return parent; }
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  void onWidgetsGone() override { panel_ = nullptr; }
  bool readValue() override { return true; }
  void writeValue() override { onEnter(); }
  void onEnter() override;
  virtual FXKResizeParamsFS* getPanel() const { return panel_; }

 private:
  FXKResizeParamsFS* panel_ = nullptr;
};
