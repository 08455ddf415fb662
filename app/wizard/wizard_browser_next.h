// wizard_browser_next.h --- whether the archive browser's entry lets the user go on
//
// Page 4 (a new archive) takes a file or a name that does not exist yet;
// pages 12 and 24 (an archive to restore or explore) take only an existing
// file that the preview found to be an archive, or has not looked at.
#pragma once

#include <cstdint>

class FXKFileBrowserItem;

enum class WizardNext : uint8_t { On, Off, Unchanged };

// What Next becomes on `page` for the browser's current entry (null: none).
WizardNext archiveBrowserNext(int32_t page, FXKFileBrowserItem* entry);
