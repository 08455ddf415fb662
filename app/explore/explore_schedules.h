// explore_schedules.h --- the ready pages of exploring and unplugging: what Proceed will do
//
// Page 27 lists one block per archive partition that has a drive letter, in
// the engine's partition order; page 29 one block per drive chosen on page
// 28. Each page keeps its number of blocks as the total of the progress that
// Proceed shows.
#pragma once

#include <cstdint>

#include "library/fxwstring.h"
#include "ui/widgets/dismount_list.h"
#include "ui/wizard/wizard_leaf_items.h"

// Blocks on page 27 and on page 29 when they were last shown.
extern uint32_t mountCount;
extern uint32_t unplugCount;

// The most drives page 28 hands on (the size of the wizard's table).
constexpr int kMountedDriveSlots = 32;

// Whether `record` ends a table of drives: its 64-bit disk size is 0.
bool endsDriveTable(const DeviceRecord& record);

// Page 27's text: walks every object of the engine (the walk's position is
// restarted) and describes each partition of an archive computer that has a
// drive-letter mask. `count` gets the number of blocks.
FXWString mountScheduleText(uint32_t& count);
// Page 29's text: one block per record, until a record ends the table.
FXWString dismountScheduleText(const DeviceRecord* records, int slots, uint32_t& count);

class WizardMountSchedule : public FXKWizardTextView {
 public:
  explicit WizardMountSchedule(FX::FXuint options);
  void writeValue() override;
};

class WizardDismountSchedule : public FXKWizardTextView {
 public:
  WizardDismountSchedule(DeviceRecord* table, FX::FXuint options);
  void writeValue() override;

 private:
  DeviceRecord* table_;
};
