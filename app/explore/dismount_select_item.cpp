// dismount_select_item.cpp --- the attached drives to unplug, chosen on page 28
#include "app/explore/dismount_select_item.h"

#include <algorithm>

#include "app/explore/explore_schedules.h"
#include "ui/wizard/wizard_containers.h"

using namespace FX;

// Keeps a list of attached drives and the wizard's table of device records in step. Filling the
// list reloads it, selects rows and then reads the selection straight back into the table; reading
// alone copies the selected rows over. The flag below is shared by the whole program, so one fill
// selects every row and later fills restore the selection from the table.
uint8_t selectAllOnFirstFill = 1;

FXKWizardDismountSelectVolume::FXKWizardDismountSelectVolume(FXKWizardContainer* parent, DeviceRecord* table,
                                                             FXuint options)
    : FXKWizardItem(-1, FXWString(), FXWString(), options, table, WizardBinding::Record) {
  if (parent != nullptr) parent->addItem(this);
}

void FXKWizardDismountSelectVolume::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  auto* frame = new FXVerticalFrame(composite, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  list_ = new FXKDismountList(frame, target, selector, options);
  widget = list_;
}

bool copySelectedDrives(const FXKDismountList& list, DeviceRecord* table) {
  if (list.getNextSelectedItem(-1) == -1) return false;
  // Clearing every slot first leaves an empty record after the last copied one, which ends the
  // table. When all slots get filled, no such record follows.
  std::fill(table, table + kMountedDriveSlots, DeviceRecord{});
  int filled = 0;
  for (FXint i = list.getNextSelectedItem(-1); i != -1 && filled < kMountedDriveSlots;
       i = list.getNextSelectedItem(i)) {
    list.attachedRow(i)->getRecord(table[filled].data());
    ++filled;
  }
  return true;
}

void reselectDrives(FXKDismountList& list, const DeviceRecord* table) {
  for (int r = 0; r < kReselectedDrives && !endsDriveTable(table[r]); ++r) {
    for (FXint i = 0; i < list.getNumItems(); ++i) {
      // Zeroed because the whole record is compared below.
      DeviceRecord shown{};
      list.attachedRow(i)->getRecord(shown.data());
      if (shown == table[r]) list.selectItem(i, false);
    }
  }
}

bool FXKWizardDismountSelectVolume::readValue() {
  return list_ != nullptr && table() != nullptr && copySelectedDrives(*list_, table());
}

void FXKWizardDismountSelectVolume::writeValue() {
  if (list_ == nullptr || table() == nullptr) return;
  // The list asks its target before a reload; the page would take that for
  // a change of the item and show the value again, reloading once more.
  FXObject* target = list_->getTarget();
  list_->setTarget(nullptr);
  list_->reload();
  list_->setTarget(target);
  if (selectAllOnFirstFill) {
    selectAllOnFirstFill = 0;
    for (FXint i = 0; i < list_->getNumItems(); ++i) list_->selectItem(i, false);
  } else {
    reselectDrives(*list_, table());
  }
  // Reads the new selection back, so drives that have gone drop out once at least one row is
  // selected.
  readValue();
}
