// wizard_finish.h --- what the finish dialog says after each action
#pragma once

#include <cstdint>
#include <vector>

#include "library/fxwstring.h"

struct FinishTexts {
  uint32_t text;   // message id of the report
  uint32_t title;  // message id of its title
};

// The finish dialog's messages for the wizard's `action`.
FinishTexts finishTexts(int32_t action);

// "Hard disk 1, partition 2: C: DATA FAT32": the partition with the engine
// number `partitionNumber` as the disk maps show it (its disk by its place
// in its computer); the engine's selection is left as it was.
FXWString partitionReportName(uint32_t partitionNumber);

// The finish report `report` with a paragraph naming the partitions that
// were stored sector by sector, put before its closing line; `report` as
// it is when there are none.
FXWString withSectorModeNote(const FXWString& report, const std::vector<FXWString>& partitions);
