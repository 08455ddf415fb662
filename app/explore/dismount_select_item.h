// dismount_select_item.h --- FXKWizardDismountSelectVolume: the attached drives to unplug
//
// The item's value is the wizard's table of device records: the chosen
// drives in list order, ended by a record whose disk size is 0.
#pragma once

#include <cstdint>

#include "ui/widgets/dismount_list.h"
#include "ui/wizard/wizard_item.h"

// Set at program start: the first fill of the list selects every drive.
extern uint8_t selectAllOnFirstFill;

// The most records matched again when the list is refilled.
constexpr int kReselectedDrives = 26;

class FXKWizardDismountSelectVolume : public FXKWizardItem {
 public:
  // `table` holds kMountedDriveSlots records.
  FXKWizardDismountSelectVolume(FXKWizardContainer* parent, DeviceRecord* table, FX::FXuint options);

  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  void onWidgetsGone() override { list_ = nullptr; }
  // False, with the table as it was, when nothing is selected.
  bool readValue() override;
  void writeValue() override;

  FXKDismountList* list() const { return list_; }
  DeviceRecord* table() const { return static_cast<DeviceRecord*>(binding); }

 private:
  FXKDismountList* list_ = nullptr;
};

// Copies the records of the list's selected rows, in list order, into the
// table (cleared first; at most its kMountedDriveSlots records). False, with
// the table untouched, when no row is selected.
bool copySelectedDrives(const FXKDismountList& list, DeviceRecord* table);
// Selects each row whose record equals one of the table's first
// kReselectedDrives records (up to the first that ends the table).
void reselectDrives(FXKDismountList& list, const DeviceRecord* table);
