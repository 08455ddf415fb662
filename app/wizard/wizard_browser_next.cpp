// wizard_browser_next.cpp --- the archive browser's rule for Next
#include "app/wizard/wizard_browser_next.h"

#include "ui/files/file_browser_item.h"

WizardNext archiveBrowserNext(int32_t page, FXKFileBrowserItem* entry) {
  switch (page) {
    case 4:
      // Existence is asked first: it reads what the entry is.
      return entry != nullptr && (!entry->exists() || entry->isFile()) ? WizardNext::On : WizardNext::Off;
    case 12:
    case 24: {
      if (entry == nullptr || !entry->exists() || !entry->isFile()) return WizardNext::Off;
      const uint32_t found = entry->archiveState;
      return found == 0 || (found & (ARCHIVE_OPEN | ARCHIVE_PASSWORD)) != 0 ? WizardNext::On : WizardNext::Off;
    }
    default:
      return WizardNext::Unchanged;
  }
}
