// ui_texts.h --- the catalogue texts the framework's widgets show, by the program's own ids
//
// Both programs hold the same texts under ids of their own: the widgets ask
// for a text by name and the program's id table gives the id. The main
// program's table is the default.
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

enum class UiText : uint8_t {
  VersionWord,        // "version"
  Ok,                 // "O&K"
  Yes,                // "&Yes"
  No,                 // "&No"
  Cancel,             // "&Cancel"
  Quit,               // "&Quit"
  Reboot,             // "Re&boot"
  Retry,              // "&Retry"
  Ignore,             // "&Ignore"
  IgnoreAll,          // "Ignore &all"
  Dismount,           // "&Dismount"
  Help,               // "&Help"
  More,               // "&More..."
  Exit,               // "&Exit"
  TitleConfirmation,  // "Confirmation"
  TitleError,         // "Error"
  TitleInformation,   // "Information"
  TitleWarning,       // "Warning!"
  AboutText,          // "{0} {1}(build {2})" and the credits
  AboutTitle,         // "About {0}"
  TimeLeftOverDay,    // "Estimated time left: more than 1 day"
  TimeLeftHours,      // "Estimated time left: {0} hours {1} min"
  TimeLeftMinutes,    // "Estimated time left: {0} min {1} sec"
  TimeLeftSeconds,    // "Estimated time left: {0} sec "
  CheckingPartition,  // "Checking partition..."
  CurrentProgress,    // "Current operation progress:"
  TotalProgress,      // "Total progress:"
  TimeComputing,      // "Estimated time: computing..."
  Cancelling,         // "Trying to cancel the current operation..."
  PendingCancel,      // "&Cancel" of the pending-operation dialog
  WizardBack,         // "< &Back"
  WizardCancel,       // "&Cancel" of the wizard
  WizardFinish,       // "&Finish"
  WizardHelp,         // "&Help" of the wizard
  WizardNext,         // "&Next >"
  WizardProceed,      // "&Proceed"
  AboutMenu,          // "&About...\t\t About ..." (the part before the tab is the menu entry)
  Description,        // "Description"
  // Disk and partition widgets.
  FsNone,             // "None"
  FsReiserFs,         // "ReiserFS"
  FsExt3,             // "Ext3"
  FsExt2,             // "Ext2"
  FsNtfs,             // "NTFS"
  FsFat12,            // "FAT12"
  FsFat16,            // "FAT16"
  FsFat32,            // "FAT32"
  FsLinuxSwap,        // "Linux Swap"
  FsUnknown,          // "Unknown"
  FsAndPartitionType, // "FS: {0} Partition: {1}"
  AreaMbr,            // "MBR"
  DiskDynamic,        // "Dynamic Disk"
  DiskOntrack,        // "Ontrack DDO"
  DiskEzBios,         // "EZ-BIOS"
  AreaUnallocated,    // "Unallocated"
  FlagPrimary,        // "Pri"
  FlagActive,         // "Act"
  FlagHidden,         // "Hid"
  ColPartition,       // "Partition"
  ColFlags,           // "Flags"
  ColLabel,           // "Label"
  ColCapacity,        // "Capacity"
  ColFreeSpace,       // "Free Space"
  ColFreePercent,     // "Free Space (%)"
  ColUsedSpace,       // "Used Space"
  ColUsedPercent,     // "Used Space (%)"
  ColType,            // "Type"
  ColTypeNumber,      // "Type (number)"
  ColNumber,          // "Number"
  ColStart,           // "Start"
  ColEnd,             // "End"
  MenuPartition,      // "&Partition"
  MenuFlags,          // "Fl&ags"
  MenuLabel,          // "&Label"
  MenuCapacity,       // "&Capacity"
  MenuFreeSpace,      // "&Free space"
  MenuFreePercent,    // "F&ree space (%)"
  MenuUsedSpace,      // "&Used space"
  MenuUsedPercent,    // "Use&d space (%)"
  MenuType,           // "&Type"
  MenuTypeNumber,     // "T&ype (number)"
  MenuNumber,         // "&Number"
  MenuStart,          // "&Start"
  MenuEnd,            // "&End"
  DriveColDrive,      // "Drive"
  DriveColCapacity,   // "Capacity"
  DriveColVolumes,    // "Volumes"
  AttachedColLetter,  // "Drive Letter"
  AttachedColLabel,   // "Volume Label"
  AttachedColSize,    // "Disk Size"
  AttachedColFs,      // "File System"
  Count
};

struct UiTextTable {
  uint32_t ids[static_cast<size_t>(UiText::Count)];
};

// The main program's ids.
extern const UiTextTable mainProgramTexts;

// Chooses the program's table (the main program's until set).
void setUiTextTable(const UiTextTable& table);

// The catalogue text of `text` in the program's catalogue.
FXWString uiText(UiText text);
// Its catalogue id.
uint32_t uiTextId(UiText text);
