// wizard_flow_create.cpp --- the image-creation pages in the flow: compression, splitting, ready
//
// Notes: the deflate speeds are measured once per run; the "please wait"
// window is shown only for that first measurement, so coming back to the
// compression page later costs nothing but arithmetic.
#include <memory>

#include "app/create/backup_slider.h"
#include "app/create/compression_estimate.h"
#include "app/wizard/tallowin_wizard.h"
#include "library/message_catalog.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/files/file_browser.h"
#include "ui/files/select_drive_browser.h"
#include "ui/widgets/partition_selection.h"
#include "ui/wizard/wizard_item.h"

using namespace FX;

namespace {

constexpr FXint kWaitWidth = 350;

// The medium the archive goes to: the chosen removable drive or recorder,
// else the volume of the chosen archive file's folder.
ArchiveMedium archiveMediumOf(FXKTallowinWizard& wizard) {
  ArchiveMedium medium;
  PartitionSelectionItem first;
  if (wizard.imagedItems != nullptr && wizard.imagedItems->get(0, first)) medium.diskHandle = first.disk;
  if (wizard.archiveLocation != 0) {
    FXKFileBrowserItem* entry = wizard.mediaBrowser ? wizard.mediaBrowser->getCurrentItem() : nullptr;
    if (entry == nullptr) return medium;
    medium.identity = entry;
    medium.driveKind = static_cast<uint8_t>(entry->getType());
    if (auto* recorder = dynamic_cast<FXKSelectDriveItem*>(entry)) medium.recorderSpeed = recorder->recorderValue;
    return medium;
  }
  FXKFileBrowserItem* item = wizard.archiveBrowser ? wizard.archiveBrowser->getCurrentItem() : nullptr;
  if (item == nullptr) return medium;
  medium.identity = item;
  if (item->parentDir) medium.driveKind = item->parentDir->volume_kind();
  return medium;
}

}  // namespace

void FXKTallowinWizard::enterCompressionPage() {
  if (compressionSlider == nullptr) return;
  // A damaged partition is imaged sector by sector, so all of it counts.
  double total = 0;
  PartitionSelectionItem item;
  for (int i = 0; imagedItems != nullptr && i < imagedItems->getCount(); ++i) {
    if (imagedItems->get(i, item)) total += item.hasError ? item.totalBytes : item.fsBytes;
  }
  compressionSlider->dataSize = total;
  const ArchiveMedium medium = archiveMediumOf(*this);
  if (compressionSpeeds.deflateSpeed[1] != 0) {
    calibrateCompressionSpeed(medium, 0);
    return;
  }
  auto wait = std::make_unique<FXKSimpleProgressDialog>(this, FXWString(), PROGRESSDIALOG_NOBAR | DECOR_BORDER, 0, 0,
                                                        kWaitWidth, 0);
  wait->create();
  wait->setText(FXWString(messageText(47)));
  wait->show(PLACEMENT_SCREEN);
  getApp()->runWhileEvents();
  calibrateCompressionSpeed(medium, 0);
  wait->hide();
  wait->destroy();
}

void FXKTallowinWizard::updateSplitPage() {
  const bool fixed = splitType == 1;
  if (splitSizeSpinner != nullptr) {
    if (fixed) {
      splitSizeSpinner->enable();
    } else {
      splitSizeSpinner->disable();
    }
  }
  if (nextButton() == nullptr) return;
  if (!fixed || splitSize > 0) {
    nextButton()->enable();
  } else {
    nextButton()->disable();
  }
}
