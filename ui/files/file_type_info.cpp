// file_type_info.cpp --- display and type names of entries from the catalogue
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "ui/files/file_browser.h"
#include "ui/files/file_browser_texts.h"

namespace {

FXWString text(uint32_t id) { return FXWString(messageText(id)); }

}  // namespace

bool FXKFileBrowser::loadTypeInfo(FXKFileBrowserItem* entry) {
  if (entry == nullptr) return false;
  auto info = std::make_unique<FXKFileTypeInfo>();
  info->displayName = entry->name;
  switch (entry->type) {
    case ENTRY_FILE: {
      FXWString extension = entry->getExtension();
      if (extension.isEmpty() || extension == FXWString(u".")) {
        info->typeName = text(kMsgUnknownFile);
      } else {
        FXWString upper(icu::UnicodeString(extension, 1));
        upper.toUpper();
        formatMessage2(info->typeName, text(kMsgExtensionFile), upper, FXWString());
      }
      break;
    }
    case ENTRY_CHAR_DEVICE: info->typeName = text(kMsgCharacterDevice); break;
    case ENTRY_BLOCK_DEVICE: info->typeName = text(kMsgBlockDevice); break;
    case ENTRY_BLOCK_DEVICE2: info->typeName = text(kMsgBlockDevice2); break;
    case ENTRY_SOCKET: info->typeName = text(kMsgSocket); break;
    case ENTRY_SYMLINK: info->typeName = text(kMsgSymbolicLink); break;
    case ENTRY_SHELL_LINK: info->typeName = text(kMsgShellLink); break;
    case ENTRY_FOLDER: info->typeName = text(kMsgFileFolder); break;
    case ENTRY_FLOPPY:
      info->displayName = text(kMsgFloppy);
      info->typeName = text(kMsgFloppyDrive);
      break;
    case ENTRY_REMOVABLE:
      info->displayName = text(kMsgRemovableDrive);
      info->typeName = text(kMsgRemovableDiskDrive);
      break;
    case ENTRY_FIXED:
      if (entry->name.isEmpty()) info->displayName = text(kMsgLocalDisk);
      info->typeName = text(kMsgFixedDiskDrive);
      break;
    case ENTRY_NETWORK: info->typeName = text(kMsgNetworkDrive); break;
    case ENTRY_CDROM:
      info->displayName = text(kMsgCdDrive);
      info->typeName = text(kMsgCdRomDrive);
      break;
    case ENTRY_RAMDISK: info->typeName = text(kMsgRamDiskDrive); break;
    case ENTRY_RECORDER:
    case ENTRY_UNKNOWN_DRIVE: info->typeName = text(kMsgUnknownDrive); break;
    default: break;
  }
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
