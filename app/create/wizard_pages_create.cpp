// wizard_pages_create.cpp --- the compression, splitting and ready pages of image creation
#include "app/create/backup_slider.h"
#include "app/wizard/tallowin_wizard.h"
#include "app/wizard/wizard_page_parts.h"
#include "app/commit/wizard_schedule_item.h"
#include "ui/toolkit/fx_options.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/wizard_size_spinner.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_leaf_items.h"

using namespace FX;
using namespace pagedesc;

namespace {

// The labels at the slider's ends, level with it.
constexpr FXuint kSliderEnd = fxOptions(JUSTIFY_LEFT, LAYOUT_CENTER_Y);
constexpr FXuint kSliderOptions = fxOptions(SLIDER_HORIZONTAL, SLIDER_ARROW_DOWN, LAYOUT_FILL_X);
constexpr FXuint kSplitSizeOptions = fxOptions(FRAME_SUNKEN, SPIN_SIZE);
// The schedule fills the ready page above its closing line.
constexpr FXuint kScheduleOptions = fxOptions(LAYOUT_FILL_X, LAYOUT_FILL_Y, FRAME_SUNKEN);
// The schedule lists the operations of an image creation.
constexpr uint8_t kCreationListing = 1;
// Left indent of the split size under its radio.
constexpr FXint kSplitIndent = 50;

}  // namespace

void FXKTallowinWizard::describeCompressionPages() {
  // Page 7: the compression level and what it costs.
  {
    auto* levels = new FXKWizardHorizontalItem(nullptr, nullptr, messageString(28));
    levels->setLayout(0);
    levels->addItem(new FXKWizardStatic(messageString(207), nullptr, kSliderEnd));
    compressionSlider = new BackupSlider(this, &compressionLevel, kSliderOptions);
    levels->addItem(compressionSlider);
    levels->addItem(new FXKWizardStatic(messageString(208), nullptr, kSliderEnd));
    auto* estimate = new FXKWizardVerticalItem(levels, nullptr, FXWString());
    estimate->addItem(new BackupSliderDescription(levels, &compressionLevel, kDescription, compressionSlider));
    addPage(page(7, WIZPAGE_COMPACT, 27, 26, levels));
  }
  // Page 8: whether and where the archive is split into files.
  {
    auto* methods = choice(nullptr, &splitType, messageString(1278), {{0, 1272, 1273}, {1, 1274, 1275}});
    auto* size = new FXKWizardHorizontalItem(methods, nullptr, FXWString());
    size->setPadding(kSplitIndent, 2, 2, 2);
    auto* spinner = new FXKWizardSizeSpinner(&splitSize, kSplitSizeOptions);
    splitSizeSpinner = spinner;
    size->addItem(spinner);
    auto* description = new FXKWizardVerticalItem(size, nullptr, FXWString());
    description->addItem(
        new BackupSplitterDescription(methods, &splitType, kDescription, compressionSlider, &splitSize));
    addPage(page(8, 0, 49, 48, methods));
  }
}

void FXKTallowinWizard::describeCreateReadyPage() {
  // Page 11: what Proceed will do.
  auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(761));
  top->addItem(new FXKWizardDASchedule(0, kScheduleOptions, kCreationListing));
  top->addItem(new FXKWizardTextView(messageString(758), kTextRow));
  addPage(page(11, WIZPAGE_EXTERIOR, 0, 0, top));
}
