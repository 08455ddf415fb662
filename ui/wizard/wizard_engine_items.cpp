// wizard_engine_items.cpp --- how the engine-bound items move values between widget, engine and wizard
//
// Notes:
// - Filling a disk widget needs the disk to show as the engine's current and
//   listed disk; both are put back afterwards, so that entering a page never
//   moves the engine's choice.
// - A row that has no engine object (unallocated space) cannot be selected
//   by number: the disk's objects are walked from the first until one starts
//   at the row's sector.
#include "ui/wizard/wizard_engine_items.h"

#include <memory>

#include "engine/command/session.h"
#include "engine/disk/partition_type.h"
#include "ui/toolkit/fx_options.h"
#include "ui/widgets/drive_list.h"
#include "ui/widgets/drive_view.h"
#include "ui/widgets/engine_position.h"
#include "ui/widgets/partition_item.h"
#include "ui/widgets/partition_list.h"
#include "ui/widgets/partition_view.h"
#include "ui/widgets/resize_params_fs.h"

using namespace FX;

namespace {

constexpr FXuint kSunkenFill = fxOptions(FRAME_SUNKEN, LAYOUT_FILL_X, LAYOUT_FILL_Y);

// Makes the row the engine's current object.
void makeCurrent(const FXKPartitionItemId& row) {
  if (row.isObject) {
    engineCommand(36, static_cast<uintptr_t>(row.value));
    return;
  }
  engineCommand(30, static_cast<uintptr_t>(row.disk));
  engineCommand(97, static_cast<uintptr_t>(row.disk));
  engineCommand(35, 0);
  for (;;) {
    engineCommand(22, 0);
    if (engineQuery(35) == 0) break;
    if (static_cast<uint32_t>(engineQuery(56)) == static_cast<uint32_t>(row.value)) break;
  }
}

// The selection rule shared by the partition list and view: a chosen row
// that is enabled and not already the engine's current object becomes it.
bool choosePartition(const FXKPartitionItemId& row, bool enabled, void* binding) {
  if (!enabled || row.equals(currentPartitionItemId())) return false;
  makeCurrent(row);
  if (auto* choice = static_cast<WizardPartitionChoice*>(binding)) {
    choice->value = row.value;
    choice->isObject = row.isObject ? 1 : 0;
    choice->disk = row.disk;
  }
  return true;
}

// The disk a partition widget should show.
int32_t wantedDisk(const int32_t* diskVariable) {
  return diskVariable != nullptr ? *diskVariable : static_cast<int32_t>(engineQuery(97));
}

// Shows the wanted disk's partitions through `reload`, leaving the engine's
// current disk, object and listed disk as they were; answers the disk shown.
// Putting the disk back drops the engine's current object, so the object is
// kept as well and put back last.
template <typename Reload>
int32_t fillPartitions(const int32_t* diskVariable, Reload reload) {
  EnginePosition keep({35, 30, 97});
  int32_t shown;
  if (diskVariable != nullptr) {
    shown = *diskVariable;
    engineCommand(30, static_cast<uintptr_t>(shown));
    engineCommand(97, static_cast<uintptr_t>(shown));
  } else {
    shown = static_cast<int32_t>(engineQuery(97));
  }
  reload();
  return shown;
}

}  // namespace

// Partition list.

FXKWizardPartitionList::FXKWizardPartitionList(int32_t id, const FXWString& label, const FXWString& description,
                                               FXuint options, WizardPartitionChoice* choice, int32_t* diskVariable)
    : FXKWizardItem(id, label, description, options, choice, WizardBinding::Record), diskVariable(diskVariable) {}

void FXKWizardPartitionList::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  auto* packer = new FXPacker(composite, kSunkenFill, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  list_ = new FXKPartitionList(packer, target, selector, options);
  widget = list_;
}

bool FXKWizardPartitionList::readValue() {
  if (list_ == nullptr) return false;
  const int index = list_->getNextSelectedItem(-1);
  if (index < 0) return false;
  std::unique_ptr<FXKListViewItemId> id(list_->getItemId(index));
  auto* row = dynamic_cast<FXKPartitionItemId*>(id.get());
  return row != nullptr && choosePartition(*row, list_->row(index)->isEnabled(), binding);
}

void FXKWizardPartitionList::writeValue() {
  if (list_ == nullptr) return;
  list_->selectItem(list_->findItem(currentPartitionItemId()), false);
  if (wantedDisk(diskVariable) != shownDisk) onEnter();
}

void FXKWizardPartitionList::onEnter() {
  if (list_ == nullptr) return;
  shownDisk = fillPartitions(diskVariable, [this] { list_->reload(); });
}

// Partition view.

FXKWizardPartitionView::FXKWizardPartitionView(int32_t id, const FXWString& label, const FXWString& description,
                                               FXuint options, WizardPartitionChoice* choice, int32_t* diskVariable)
    : FXKWizardItem(id, label, description, options, choice, WizardBinding::Record), diskVariable(diskVariable) {}

void FXKWizardPartitionView::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  FXComposite* parent = composite;
  if (frameLayout != 0) parent = new FXHorizontalFrame(composite, frameLayout, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  view_ = new FXKPartitionView(parent, target, selector, options);
  widget = view_;
}

bool FXKWizardPartitionView::readValue() {
  if (view_ == nullptr) return false;
  const int index = view_->getNextSelected(-1);
  if (index < 0) return false;
  std::unique_ptr<FXKPartitionItemId> row = view_->itemId(index);
  return row != nullptr && choosePartition(*row, view_->getItem(index)->isEnabled(), binding);
}

void FXKWizardPartitionView::writeValue() {
  if (view_ == nullptr) return;
  // A view of several choices keeps the user's marks.
  if ((options & PARTVIEW_MULTIPLE) == 0) {
    view_->selectItemById(currentPartitionItemId(), false);
    if (wantedDisk(diskVariable) != shownDisk) onEnter();
  }
  view_->readColors();
}

void FXKWizardPartitionView::onEnter() {
  if (view_ == nullptr) return;
  shownDisk = fillPartitions(diskVariable, [this] { view_->reload(); });
}

// Drive list.

FXKWizardDriveList::FXKWizardDriveList(int32_t id, const FXWString& label, const FXWString& description,
                                       FXuint options, int32_t* variable)
    : FXKWizardItem(id, label, description, options, variable, WizardBinding::Int32) {}

void FXKWizardDriveList::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  auto* packer = new FXPacker(composite, kSunkenFill, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  list_ = new FXKDriveList(packer, target, selector, options);
  widget = list_;
}

bool FXKWizardDriveList::readValue() {
  if (list_ == nullptr) return false;
  const int index = list_->getNextSelectedItem(-1);
  if (index < 0) return false;
  const auto disk = static_cast<int32_t>(list_->driveRow(index)->drive().diskIndex);
  if (disk == static_cast<int32_t>(engineQuery(30)) || !list_->row(index)->isEnabled()) return false;
  engineCommand(30, static_cast<uintptr_t>(disk));
  engineCommand(97, static_cast<uintptr_t>(disk));
  if (variable() != nullptr) *variable() = disk;
  return true;
}

void FXKWizardDriveList::writeValue() {
  if (list_ == nullptr) return;
  const FXKListViewItemId current(static_cast<int>(engineQuery(30)));
  list_->selectItem(list_->findItem(current), false);
}

void FXKWizardDriveList::onEnter() {
  if (list_ != nullptr) list_->reload();
}

// Drive view.

FXKWizardDriveView::FXKWizardDriveView(int32_t id, const FXWString& label, const FXWString& description,
                                       FXuint options, int32_t* diskVariable)
    : FXKWizardItem(id, label, description, options, nullptr, WizardBinding::None), diskVariable(diskVariable) {}

void FXKWizardDriveView::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  view_ = new FXKDriveView(composite, target, selector, options);
  widget = view_;
}

void FXKWizardDriveView::writeValue() {
  if (view_ == nullptr) return;
  view_->setDisk(diskVariable != nullptr ? *diskVariable : static_cast<FXint>(engineQuery(30)), false);
}

// Volume label.

FXKWizardDALabel::FXKWizardDALabel(FXWString* variable, FXint columns, const FXWString& label, FXuint options)
    : FXKWizardTextField(variable, columns, label, options) {}

void FXKWizardDALabel::writeValue() {
  auto* field = dynamic_cast<FXTextField*>(widget);
  if (field == nullptr) return;
  // A signed byte: no partition reads as -1, which no kind keeps a label for.
  const auto kind = static_cast<uint8_t>(static_cast<int8_t>(engineQuery(62)));
  FXint length = static_cast<FXint>(volcore::fsKindLabelLength(kind));
  if (volcore::fsKindHasUnicodeLabel(kind)) length /= 2;
  if (variable() != nullptr && variable()->length() > length) variable()->truncate(length);
  field->setNumColumns(length);
  FXKWizardTextField::writeValue();
}

// File-system choice.

FXKWizardResizeParamsFS::FXKWizardResizeParamsFS(FXuint options)
    : FXKWizardItem(-1, FXWString(), FXWString(), options, nullptr, WizardBinding::None) {}

void FXKWizardResizeParamsFS::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  panel_ = new FXKResizeParamsFS(composite, target, selector, options, 0, 0, 0, 0, 4, 4);
  widget = panel_;
}

void FXKWizardResizeParamsFS::onEnter() {
  if (panel_ != nullptr) panel_->onRefresh();
}
