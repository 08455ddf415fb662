// file_type_info.cpp --- display and type names of entries from the catalogue
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "ui/files/file_browser.h"
#include "ui/files/file_browser_texts.h"

// Gives an entry a fresh FXKFileTypeInfo holding the name to display and the name of its type,
// both chosen by entry type from catalogue texts. The display name starts as the entry's own name,
// and some drive types replace it. A second pass then adds the entry name in brackets for four
// drive types. The result is attached at the end, replacing what the entry had; only a null entry
// gives false.
bool FXKFileBrowser::loadTypeInfo(FXKFileBrowserItem* entry) {
  if (entry == nullptr) return false;
  auto info = std::make_unique<FXKFileTypeInfo>();
  info->displayName = entry->name;
  switch (entry->type) {
    case ENTRY_FILE: {
      FXWString extension = entry->getExtension();
      if (extension.isEmpty() || extension == FXWString(u".")) {
        info->typeName = messageString(kMsgUnknownFile);
      } else {
        // Starting at index 1 drops the dot, so ".txt" puts "TXT" into the text.
        FXWString upper(icu::UnicodeString(extension, 1));
        upper.toUpper();
        formatMessage2(info->typeName, messageString(kMsgExtensionFile), upper, FXWString());
      }
      break;
    }
    case ENTRY_CHAR_DEVICE: info->typeName = messageString(kMsgCharacterDevice); break;
    case ENTRY_BLOCK_DEVICE: info->typeName = messageString(kMsgBlockDevice); break;
    case ENTRY_BLOCK_DEVICE2: info->typeName = messageString(kMsgBlockDevice2); break;
    case ENTRY_SOCKET: info->typeName = messageString(kMsgSocket); break;
    case ENTRY_SYMLINK: info->typeName = messageString(kMsgSymbolicLink); break;
    case ENTRY_SHELL_LINK: info->typeName = messageString(kMsgShellLink); break;
    case ENTRY_FOLDER: info->typeName = messageString(kMsgFileFolder); break;
    case ENTRY_FLOPPY:
      info->displayName = messageString(kMsgFloppy);
      info->typeName = messageString(kMsgFloppyDrive);
      break;
    case ENTRY_REMOVABLE:
      info->displayName = messageString(kMsgRemovableDrive);
      info->typeName = messageString(kMsgRemovableDiskDrive);
      break;
    case ENTRY_FIXED:
      if (entry->name.isEmpty()) info->displayName = messageString(kMsgLocalDisk);
      info->typeName = messageString(kMsgFixedDiskDrive);
      break;
    case ENTRY_NETWORK: info->typeName = messageString(kMsgNetworkDrive); break;
    case ENTRY_CDROM:
      info->displayName = messageString(kMsgCdDrive);
      info->typeName = messageString(kMsgCdRomDrive);
      break;
    case ENTRY_RAMDISK: info->typeName = messageString(kMsgRamDiskDrive); break;
    // Both get the text for an unknown drive; FXKSelectDriveItem brings its own type name for
    // recorders.
    case ENTRY_RECORDER:
    case ENTRY_UNKNOWN_DRIVE: info->typeName = messageString(kMsgUnknownDrive); break;
    default: break;
  }
  // Must follow the first switch, since it extends the display name chosen there: a CD drive named
  // "D:" ends in " (D:)", while network and RAM drives keep the bare name.
  switch (entry->type) {
    case ENTRY_FLOPPY:
    case ENTRY_REMOVABLE:
    case ENTRY_FIXED:
    case ENTRY_CDROM: info->displayName = info->displayName + u" (" + entry->name + u")"; break;
    default: break;
  }
  entry->typeInfo = std::move(info);
  return true;
}
