// ui_texts.cpp --- the program's id table for the framework's texts
#include "ui/app/ui_texts.h"

#include "library/message_catalog.h"

const UiTextTable mainProgramTexts = {{
    0,     // VersionWord
    111,   // Ok
    134,   // Yes
    109,   // No
    86,    // Cancel
    116,   // Quit
    117,   // Reboot
    119,   // Retry
    104,   // Ignore
    105,   // IgnoreAll
    92,    // Dismount
    102,   // Help
    108,   // More
    96,    // Exit
    860,   // TitleConfirmation
    861,   // TitleError
    862,   // TitleInformation
    863,   // TitleWarning
    204,   // AboutText
    205,   // AboutTitle
    1009,  // TimeLeftOverDay
    1010,  // TimeLeftHours
    1011,  // TimeLeftMinutes
    1012,  // TimeLeftSeconds
    1035,  // CheckingPartition
    1036,  // CurrentProgress
    1037,  // TotalProgress
    1038,  // TimeComputing
    1039,  // Cancelling
    1456,  // PendingCancel
    1455,  // WizardBack
    1456,  // WizardCancel
    1457,  // WizardFinish
    1458,  // WizardHelp
    1459,  // WizardNext
    1460,  // WizardProceed
    846,   // AboutMenu
    286,   // Description
}};

namespace {
const UiTextTable* current = &mainProgramTexts;
}

void setUiTextTable(const UiTextTable& table) { current = &table; }

uint32_t uiTextId(UiText text) { return current->ids[static_cast<size_t>(text)]; }

FXWString uiText(UiText text) { return FXWString(messageText(uiTextId(text))); }
