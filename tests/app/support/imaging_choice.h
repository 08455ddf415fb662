// imaging_choice.h --- the imaging pages' choices made on a wizard in a test process
#pragma once

#include <string>

#include "app/wizard/tallowin_wizard.h"
#include "engine/command/session.h"
#include "ui/files/file_browser.h"
#include "ui/widgets/partition_selection.h"

namespace stvtest {

// The whole first disk chosen on page 2, in place of what was chosen, and
// the archive file on page 4 (a host path is on drive Z:). False when the
// file browser does not take the name.
inline bool chooseWholeDiskImage(FXKTallowinWizard* wizard, std::string file) {
  if (file.rfind("/", 0) == 0) file = "Z:" + file;
  engineCommand(6, 0);
  engineCommand(31, 1);
  PartitionSelectionItem item;
  item.isDisk = 1;
  item.disk = static_cast<int>(engineQuery(30));
  item.objectNumber = -1;
  wizard->imagedItems->clear();
  wizard->imagedItems->add(&item);
  wizard->archiveLocation = 0;
  return wizard->archiveBrowser->setCurrentFile(FXWString::fromUtf8(file), false) != nullptr;
}

}  // namespace stvtest
