// wizard_finish.h --- what the finish dialog says after each action
#pragma once

#include <cstdint>

struct FinishTexts {
  uint32_t text;   // message id of the report
  uint32_t title;  // message id of its title
};

// The finish dialog's messages for the wizard's `action`.
FinishTexts finishTexts(int32_t action);
