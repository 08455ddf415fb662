// builder_titles.cpp --- product titles and the framework's texts in the builder's catalogue
#include "builder/app/builder_titles.h"

#include "library/message_catalog.h"
#include "library/message_format.h"

namespace {
constexpr uint32_t kProductTitle = 1023;
constexpr uint32_t kBuilderTitle = 1456;
constexpr uint32_t kSetupTitle = 1459;
}  // namespace

const char16_t* product_title() { return messageText(kProductTitle); }
const char16_t* builder_title() { return messageText(kBuilderTitle); }
const char16_t* setup_title() { return messageText(kSetupTitle); }

FXWString builder_message(uint32_t id, const FXWString& argument) {
  FXWString result;
  formatMessage2(result, FXWString(messageText(id)), FXFormattable(argument), FXFormattable(FXWString()));
  return result;
}

const UiTextTable builderProgramTexts = {{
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
    1452,  // PendingCancel
    1455,  // WizardBack
    1452,  // WizardCancel
    1451,  // WizardFinish
    1453,  // WizardHelp
    1450,  // WizardNext
    1454,  // WizardProceed
    846,   // AboutMenu
    286,   // Description
}};
