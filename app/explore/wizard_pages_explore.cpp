// wizard_pages_explore.cpp --- the pages of exploring an archive and of unplugging its drives
//
// Notes: page 24 is page 4's item tree again (the archive browser, its name
// field and filter), owned by page 4; the ready pages 27 and 29 are exterior
// pages, whose Next reads "Proceed" once entered.
#include <fx.h>

#include "app/explore/dismount_select_item.h"
#include "app/explore/explore_schedules.h"
#include "app/wizard/tallowin_wizard.h"
#include "app/wizard/wizard_page_parts.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"
#include "ui/widgets/drive_struct_view.h"
#include "ui/widgets/partition_selection.h"
#include "ui/widgets/wizard_drive_struct_view.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_leaf_items.h"

using namespace FX;
using namespace pagedesc;

namespace {

// The schedule fills the page; the line below it keeps to the width.
constexpr FXuint kSchedule = FXuint(FRAME_SUNKEN) | kFill;
constexpr FXuint kReadyFlags = WIZPAGE_EXTERIOR;

}  // namespace

void FXKTallowinWizard::describeExplorePages() {
  // Page 24: the archive to explore, in page 4's tree.
  if (WizardPageEntry* archivePage = findPage(4)) {
    addPage(page(24, WIZPAGE_COMPACT | WIZPAGE_KEEP_ITEMS, 868, 867, archivePage->items));
  }
  // Page 25: its password.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(875));
    top->setLayout(fxOptions(JUSTIFY_RIGHT, LAYOUT_CENTER_Y, LAYOUT_CENTER_X, LAYOUT_SIDE_BOTTOM));
    auto* entry = new FXKWizardTextField(&explorePassword, 15, messageString(873),
                                         fxOptions(TEXTFIELD_PASSWD, FRAME_SUNKEN, LAYOUT_RIGHT));
    entry->setDefault();
    explorePasswordField = entry;
    top->addItem(entry);
    addPage(page(25, WIZPAGE_COMPACT, 876, 874, top));
  }
  // Page 28: the drives to unplug.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
    top->addItem(new FXKWizardStatic(messageString(319), nullptr, fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_X)));
    dismountSelector = new FXKWizardDismountSelectVolume(top, mountedDrives.data(), LIST_EXTENDEDSELECT | kFill);
    addPage(page(28, 0, 320, 318, top));
  }
}

void FXKTallowinWizard::describeExploreReadyPages() {
  // Page 27: ready to attach.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(763));
    top->addItem(new WizardMountSchedule(kSchedule));
    top->addItem(new FXKWizardTextView(messageString(758), kTextRow));
    addPage(page(27, kReadyFlags, 0, 0, top));
  }
  // Page 29: ready to unplug.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(762));
    top->addItem(new WizardDismountSchedule(mountedDrives.data(), kSchedule));
    top->addItem(new FXKWizardTextView(messageString(758), kTextRow));
    addPage(page(29, kReadyFlags, 0, 0, top));
  }
}

void FXKTallowinWizard::describeLetterPage() {
  // Page 26: a letter for each partition of the archive, one partition at a
  // time, chosen in the box below the view.
  if (!exploreItems) exploreItems = std::make_unique<PartitionSelectionList>();
  exploreView = new FXKWizardDriveStructView(exploreItems.get(), PARTVIEW_CHECK_MARK | PARTVIEW_LOGICAL |
                                                                     PARTVIEW_PRIMARY | DRIVESTRUCT_PARTITIONS |
                                                                     DRIVESTRUCT_DISKS | kFill);
  exploreView->options2 = DRIVESTRUCT2_NODISKS;
  FXKWizardContainer* first = viewGroups(messageString(871), exploreView);
  FXKWizardContainer* last = first;
  while (last->next != nullptr) last = last->next;
  auto* row = new FXKWizardHorizontalItem(last, nullptr, FXWString());
  row->setLayout(fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_X, LAYOUT_CENTER_Y, LAYOUT_SIDE_BOTTOM));
  row->addItem(new FXKWizardStatic(messageString(865), nullptr, fxOptions(JUSTIFY_LEFT, LAYOUT_CENTER_Y)));
  auto* combo = new FXKWizardComboBox(&exploreLetterIndex, 5, 7, fxOptions(COMBOBOX_STATIC, FRAME_SUNKEN, FRAME_THICK));
  exploreLetterCombo = combo;
  row->addItem(combo);
  addPage(page(26, 0, 872, 870, first));
}
