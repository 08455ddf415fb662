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
    472,   // FsNone
    474,   // FsReiserFs
    467,   // FsExt3
    466,   // FsExt2
    473,   // FsNtfs
    468,   // FsFat12
    469,   // FsFat16
    470,   // FsFat32
    471,   // FsLinuxSwap
    1400,  // FsUnknown
    418,   // FsAndPartitionType
    845,   // AreaMbr
    765,   // DiskDynamic
    929,   // DiskOntrack
    417,   // DiskEzBios
    1382,  // AreaUnallocated
    988,   // FlagPrimary
    986,   // FlagActive
    987,   // FlagHidden
    995,   // ColPartition
    990,   // ColFlags
    993,   // ColLabel
    996,   // ColCapacity
    991,   // ColFreeSpace
    992,   // ColFreePercent
    1000,  // ColUsedSpace
    1001,  // ColUsedPercent
    998,   // ColType
    999,   // ColTypeNumber
    994,   // ColNumber
    997,   // ColStart
    989,   // ColEnd
    1020,  // MenuPartition
    1015,  // MenuFlags
    1018,  // MenuLabel
    1013,  // MenuCapacity
    1016,  // MenuFreeSpace
    1017,  // MenuFreePercent
    1024,  // MenuUsedSpace
    1025,  // MenuUsedPercent
    1022,  // MenuType
    1023,  // MenuTypeNumber
    1019,  // MenuNumber
    1021,  // MenuStart
    1014,  // MenuEnd
    324,   // DriveColDrive
    323,   // DriveColCapacity
    325,   // DriveColVolumes
    316,   // AttachedColLetter
    315,   // AttachedColLabel
    317,   // AttachedColSize
    314,   // AttachedColFs
}};

namespace {
const UiTextTable* current = &mainProgramTexts;
}

void setUiTextTable(const UiTextTable& table) { current = &table; }

uint32_t uiTextId(UiText text) { return current->ids[static_cast<size_t>(text)]; }

FXWString uiText(UiText text) { return FXWString(messageText(uiTextId(text))); }
