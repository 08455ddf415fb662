// wizard_pages_restore.cpp --- the descriptions of the restore pages (12 to 23)
//
// Notes: pages 15, 17, 18, 21 and 22 share one pattern: a labelled group, a
// choice of two radios bound to a wizard field, and the chosen radio's
// description. Page 12 shows page 4's own item tree (the wizard keeps it),
// so the archive browser is one set of widgets on every archive page.
#include "app/restore/drive_letter_box.h"
#include "app/restore/restore_selection.h"
#include "app/wizard/tallowin_wizard.h"
#include "app/wizard/wizard_page_parts.h"
#include "app/commit/wizard_schedule_item.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"
#include "ui/widgets/drive_struct_view.h"
#include "ui/widgets/follow_box.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/wizard_drive_struct_view.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_edit_items.h"
#include "ui/wizard/wizard_engine_items.h"
#include "ui/wizard/wizard_leaf_items.h"

using namespace FX;
using namespace pagedesc;

namespace {

// The size page's numbers are sizes with their unit, stepping by a cylinder:
// the limits are read-only texts, the three values fields the user types into.
constexpr FXuint kSizeLimit = SPIN_CYLINDER_STEP | SPIN_SIZE | SPIN_NO_ARROWS | LAYOUT_FILL_X | LAYOUT_RIGHT;
constexpr FXuint kSizeValue = SPIN_CYLINDER_STEP | SPIN_SIZE | FRAME_SUNKEN | LAYOUT_RIGHT;
// The partition is dragged by either edge or as a whole.
constexpr FXuint kSizer = FOLLOW_RIGHT_EDGE | FOLLOW_LEFT_EDGE | FOLLOW_MOVE | LAYOUT_FILL_X | LAYOUT_FILL_Y;
// What the partition views of pages 14 and 16 let the user choose.
constexpr FXuint kSourceView = PARTVIEW_CHECK_MARK | PARTVIEW_LOGICAL | PARTVIEW_PRIMARY | DRIVESTRUCT_PARTITIONS |
                               DRIVESTRUCT_DISKS | LAYOUT_FILL_X | LAYOUT_FILL_Y;
constexpr FXuint kTargetView = DRIVESTRUCT_USABLEONLY | PARTVIEW_CHECK_MARK | DRIVESTRUCT_EMPTYDISKS |
                               PARTVIEW_LOGICAL | PARTVIEW_PRIMARY | DRIVESTRUCT_PARTITIONS | DRIVESTRUCT_DISKS |
                               LAYOUT_FILL_X | LAYOUT_FILL_Y;

// A page of the two-radio pattern: label, choice bound to `variable`, description.
FXKWizardContainer* twoChoices(uint32_t label, int32_t* variable, std::tuple<int32_t, uint32_t, uint32_t> first,
                               std::tuple<int32_t, uint32_t, uint32_t> second, FXKWizardItem** kept0 = nullptr,
                               FXKWizardItem** kept1 = nullptr) {
  auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(label));
  FXKWizardItem* radio0 = nullptr;
  auto* group = choice(top, variable, FXWString(), {first, second}, &radio0, 0);
  if (kept0 != nullptr) *kept0 = radio0;
  if (kept1 != nullptr) *kept1 = group->findChild(1);
  addDescription(group, group, variable);
  return top;
}

// The last container of the chain that starts at `first`.
FXKWizardContainer* lastOf(FXKWizardContainer* first) {
  while (first->next != nullptr) first = first->next;
  return first;
}

}  // namespace

void FXKTallowinWizard::describeRestorePages() {
  makeRestoreSelection();
  // Page 12: the archive to restore from, in page 4's tree.
  if (archivePageItems != nullptr)
    addPage(page(12, WIZPAGE_COMPACT | WIZPAGE_KEEP_ITEMS, 1182, 1181, archivePageItems));
  // Page 13: the archive's password.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(1204));
    top->setLayout(fxOptions(JUSTIFY_RIGHT, LAYOUT_CENTER_Y, LAYOUT_CENTER_X, LAYOUT_SIDE_BOTTOM));
    auto* entry = new FXKWizardTextField(&restorePassword, 15, messageString(1202),
                                         fxOptions(TEXTFIELD_PASSWD, FRAME_SUNKEN, LAYOUT_RIGHT));
    entry->setDefault();
    restorePasswordField = entry;
    top->addItem(entry);
    addPage(page(13, WIZPAGE_COMPACT, 1205, 1203, top));
  }
  // Page 15: resizing.
  addPage(page(15, 0, 1210, 1208, twoChoices(1209, &resizeChoice, {0, 1211, 1212}, {1, 1206, 1207})));
  // Page 17: the destination disk holds partitions.
  addPage(page(17, 0, 1171, 1169, twoChoices(1170, &clearDiskChoice, {0, 1172, 1173}, {1, 1167, 1168})));
  // Page 22: another item?
  addPage(page(22, 0, 1187, 1185, twoChoices(1186, &anotherSelectionChoice, {0, 1188, 1189}, {1, 1183, 1184})));
  // Page 18: primary or logical.
  addPage(page(18, 0, 1198, 1196,
               twoChoices(1197, &partitionKindChoice, {0, 172, 173}, {1, 169, 170}, &primaryRadio, &logicalRadio)));
  // Page 19: the file system.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(1194));
    fileSystemPanel = new FXKWizardResizeParamsFS(kFill);
    top->addItem(fileSystemPanel);
    addPage(page(19, 0, 1195, 1193, top));
  }
  // Page 20: size and position.
  {
    auto* top = new FXKWizardHorizontalItem(nullptr, nullptr, messageString(1200));
    auto* sizer = new FXKWizardPartitionSizer(kSizer);
    partitionSizer = sizer;
    top->addItem(sizer);
    auto* limits = new FXKWizardHorizontalItem(top, nullptr, FXWString());
    limits->setPadding(20, 20, 0, 20);
    limits->setSpacing(20, 0);
    limits->addItem(new FXKWizardDANumber(0, 195, messageString(1164), kSizeLimit, 5));
    limits->addItem(new FXKWizardDANumber(0, 194, messageString(1163), kSizeLimit, 5));
    auto* values = new FXKWizardChooseItem(limits, nullptr, FXWString());
    values->setLayout(fxOptions(LAYOUT_FILL_X, LAYOUT_SIDE_BOTTOM));
    auto* before = new FXKWizardDAFreeBefore(messageString(1166), kSizeValue);
    freeBeforeSpinner = before;
    values->addItem(before);
    auto* size = new FXKWizardDANumber(70, 167, messageString(1162), kSizeValue, 10);
    partitionSizeSpinner = size;
    values->addItem(size);
    auto* after = new FXKWizardDAFreeAfter(messageString(1165), kSizeValue, 10);
    freeAfterSpinner = after;
    values->addItem(after);
    addPage(page(20, 0, 1201, 1199, top));
  }
  // Page 21: the drive letter.
  {
    auto* group = choice(nullptr, &letterChoice, messageString(1177), {{0, 1174, 1175}, {1, 1179, 1180}});
    auto* row = new FXKWizardHorizontalItem(group, nullptr, FXWString());
    row->setPadding(50, 2, 2, 2);
    driveLetterChooser = new DriveLetterBox(&driveLetter);
    row->addItem(driveLetterChooser);
    addDescription(row, group, &letterChoice);
    addPage(page(21, 0, 1178, 1176, group));
  }
  // Page 23: ready to restore.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(764));
    auto* schedule = new FXKWizardDASchedule(23, kFill, 0);
    top->addItem(schedule);
    top->addItem(new FXKWizardTextView(messageString(758), kTextRow));
    addPage(page(23, WIZPAGE_EXTERIOR, 0, 0, top));
  }
}

void FXKTallowinWizard::describeRestoreViewPages() {
  // Page 14: what to restore, the archive's partitions and disks.
  {
    sourceView = new FXKWizardDriveStructView(&restore->restoreSources, kSourceView);
    sourceView->options2 = DRIVESTRUCT2_ACCUMULATE | DRIVESTRUCT2_CHECKDISKS;
    sourceView->replaceLast = false;
    FXKWizardContainer* first = viewGroups(messageString(1214), sourceView);
    sourceGroup = first;
    colourRow(lastOf(first));
    addPage(page(14, 0, 1216, 1213, first));
  }
  // Page 16: where to restore; the title and subtitle are asked each time.
  {
    targetView = new FXKWizardDriveStructView(&restore->targetSelection, kTargetView);
    FXKWizardContainer* first = viewGroups(messageString(1221), targetView);
    targetGroup = first;
    colourRow(lastOf(first));
    FXKWizardPageDesc d = page(16, 0, 0, 0, first);
    d.title = FXWString(std::u16string(1, WIZARD_ASK_TEXT).c_str());
    d.subtitle = d.title;
    addPage(d);
  }
}
