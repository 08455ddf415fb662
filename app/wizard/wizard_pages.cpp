// wizard_pages.cpp --- the descriptions of the imaging wizard's pages
//
// Notes: the option words are the toolkit's named constants; the system's
// own bits (text view justification and face colour, the masked entry) are
// the widgets' named constants too.
#include "app/wizard/tallowin_wizard.h"
#include "app/explore/image_explorer.h"
#include "app/wizard/wizard_page_parts.h"

#include "library/message_catalog.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"
#include "ui/toolkit/password_field.h"
#include "ui/widgets/drive_struct_view.h"
#include "ui/widgets/wizard_text.h"
#include "ui/widgets/wizard_drive_struct_view.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_file_items.h"
#include "ui/wizard/wizard_leaf_items.h"

using namespace FX;
using namespace pagedesc;

namespace {

constexpr FXColor kPageColor = 0xFFFFFFFF;
constexpr FXColor kExteriorColor = 0xFF003399;
constexpr FXColor kTextColor = 0xFF000000;

// A picture beside a text, at the top left, keeping its own width: a row
// shares its width out by the children's default widths, and the text's is
// that of its unwrapped text, which would leave the picture a sliver.
constexpr FXuint kSidePicture = JUSTIFY_TOP | JUSTIFY_LEFT | LAYOUT_FILL_Y;

// The archive file page: the folder tree fills the page, the name and filter
// rows stretch beside their labels.
constexpr FXuint kTreeOptions = fxOptions(TREELIST_SHOWS_LINES, TREELIST_SHOWS_BOXES, TREELIST_ROOT_BOXES) | kFill;
constexpr FXuint kLabel = fxOptions(JUSTIFY_LEFT, LAYOUT_CENTER_Y);
constexpr FXuint kNameField = fxOptions(FRAME_SUNKEN, LAYOUT_FILL_X, LAYOUT_FILL_COLUMN);

}  // namespace

namespace pagedesc {

FXKWizardPageDesc page(int32_t id, uint32_t flags, uint32_t title, uint32_t subtitle, FXKWizardContainer* items) {
  FXKWizardPageDesc d;
  d.id = id;
  d.kind = 0;
  d.flags = flags;
  const bool exterior = (flags & WIZPAGE_EXTERIOR) != 0;
  d.title = exterior ? FXWString() : messageString(title);
  d.subtitle = exterior ? FXWString() : messageString(subtitle);
  d.backColor = exterior ? kExteriorColor : kPageColor;
  d.textColor = kTextColor;
  d.items = items;
  return d;
}

FXKWizardChooseItem* choice(FXKWizardContainer* previous, int32_t* variable, const FXWString& label,
                            std::initializer_list<std::tuple<int32_t, uint32_t, uint32_t>> radios,
                            FXKWizardItem** kept, int32_t keptId) {
  auto* group = new FXKWizardChooseItem(previous, variable, label);
  for (const auto& [id, labelId, descriptionId] : radios) {
    auto* radio = new FXKWizardRadio(id, messageString(labelId), messageString(descriptionId), kRadio, nullptr);
    if (kept != nullptr && id == keptId) *kept = radio;
    group->addItem(radio);
  }
  return group;
}

void addDescription(FXKWizardContainer* previous, FXKWizardChooseItem* source, int32_t* variable) {
  auto* group = new FXKWizardVerticalItem(previous, nullptr, FXWString());
  group->addItem(new FXKWizardDescription(source, variable, kDescription));
}

// The row of the three partition colours below a partition view; the views
// read the same settings, so a colour changed here shows on every view.
FXKWizardContainer* colourRow(FXKWizardContainer* previous) {
  auto* row = new FXKWizardHorizontalItem(previous, nullptr, FXWString());
  row->setLayout(JUSTIFY_RIGHT | JUSTIFY_LEFT | LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_CENTER_Y | LAYOUT_CENTER_X |
                 LAYOUT_SIDE_BOTTOM);
  const FXuint options = fxOptions(JUSTIFY_LEFT, LAYOUT_FIX_WIDTH, LAYOUT_SIDE_LEFT);
  row->addItem(new FXKWizardSetColor(nullptr, FXWString(u"COLOR_PRIMARY"), 0xFF00FFFF, messageString(755), options));
  row->addItem(new FXKWizardSetColor(nullptr, FXWString(u"COLOR_LOGICAL"), 0xFFFFAAAA, messageString(754), options));
  row->addItem(new FXKWizardSetColor(nullptr, FXWString(u"COLOR_UNALLOC"), 0xFF00FF00, messageString(756), options));
  return row;
}

// The scroll group with the page's partition view, and the packer that ends
// the scrolled part.
FXKWizardContainer* viewGroups(const FXWString& label, FXKWizardItem* view) {
  auto* scroll = new FXKWizardScrollItem(nullptr, nullptr, label);
  scroll->setSpacing(0, 0);
  scroll->addItem(view);
  new FXKWizardItemsPacker(scroll, WIZPACK_END, LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_FILL_COLUMN | LAYOUT_FILL_ROW, 1,
                           0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
  return scroll;
}

}  // namespace pagedesc


void FXKTallowinWizard::describePages() {
  // Page 0: welcome.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
    top->addItem(new FXKWizardStatic(FXWString(), welcomePicture.get(), LAYOUT_CENTER_X));
    top->addItem(new FXKWizardTextView(messageString(1438), kTextFill));
    auto* notice = new FXKWizardHorizontalItem(top, nullptr, FXWString());
    notice->setLayout(kBottomRow);
    notice->addItem(new FXKWizardStatic(FXWString(), attentionPicture.get(), kSidePicture));
    notice->addItem(new FXKWizardTextView(messageString(1442), kTextRow));
    auto* next = new FXKWizardHorizontalItem(notice, nullptr, FXWString());
    next->setLayout(kBottomRow);
    next->addItem(new FXKWizardTextView(messageString(1440), kTextRow | LAYOUT_BOTTOM));
    addPage(page(0, WIZPAGE_EXTERIOR, 0, 0, top));
  }
  // Page 3: where the archive goes.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(297));
    auto* group = choice(top, &archiveLocation, FXWString(), {{0, 30, 31}, {1, 23, 24}});
    addDescription(group, group, &archiveLocation);
    addPage(page(3, 0, 296, 295, top));
  }
  // Page 4: the archive file on a fixed or network drive.
  if (archiveBrowser) {
    FXKFileBrowser* browser = archiveBrowser.get();
    auto* views = new FXKWizardHorizontalItem(nullptr, nullptr, FXWString());
    views->setLayout(kFill);
    views->addItem(new FXKWizardDirTreeList(browser, kTreeOptions));
    views->addItem(new FXKWizardFilePreviewPanel(browser, LAYOUT_FILL_Y));
    auto* names = new FXKWizardMatrixItem(views, nullptr, FXWString(), 2);
    names->setLayout(fxOptions(MATRIX_BY_COLUMNS, LAYOUT_FILL_X));
    names->addItem(new FXKWizardStatic(messageString(65), nullptr, kLabel));
    auto* name = new FXKWizardFileNameField(browser, kNameField);
    name->setDefault();
    names->addItem(name);
    names->addItem(new FXKWizardStatic(messageString(66), nullptr, kLabel));
    names->addItem(new FXKWizardFileNameFilter(browser, kNameField));
    archivePageItems = views;
    addPage(page(4, WIZPAGE_COMPACT, 33, 32, views));
  }
  // Page 5: the removable drive.
  if (mediaBrowser) {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(1245));
    top->addItem(new FXKWizardSelectDrive(mediaBrowser.get(), kFill));
    addPage(page(5, 0, 1244, 1243, top));
  }
  // Page 6: the archive's name on removable media.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(37));
    top->addItem(new FXKWizardTextField(&removableFileName, 0, FXWString(), fxOptions(FRAME_SUNKEN, LAYOUT_FILL_X)));
    addPage(page(6, 0, 38, 36, top));
  }
  describeCompressionPages();
  // Page 9: the archive's password.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(41));
    top->setLayout(fxOptions(JUSTIFY_RIGHT, LAYOUT_CENTER_Y, LAYOUT_CENTER_X, LAYOUT_SIDE_BOTTOM));
    auto* entry = new FXKWizardTextField(&password, 15, messageString(39),
                                         fxOptions(TEXTFIELD_PASSWD, FRAME_SUNKEN, LAYOUT_RIGHT));
    entry->setDefault();
    passwordField = entry;
    top->addItem(entry);
    auto* confirm = new FXKWizardTextField(&passwordConfirm, 15, messageString(43),
                                           fxOptions(TEXTFIELD_PASSWD, FRAME_SUNKEN, LAYOUT_RIGHT));
    passwordConfirmField = confirm;
    top->addItem(confirm);
    addPage(page(9, WIZPAGE_COMPACT, 42, 40, top));
  }
  // Page 10: the archive's comments.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(203));
    auto* text = new FXKWizardText(&comments, TEXT_NO_TABS | TEXT_WORDWRAP | FRAME_LINE | LAYOUT_FILL_X | LAYOUT_FILL_Y);
    text->setDefault();
    commentsField = text;
    top->addItem(text);
    addPage(page(10, 0, 202, 201, top));
  }
  describeExplorePages();
  describeExploreReadyPages();
  // Page 30: the installation waits for a restart.
  {
    auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(407));
    addPage(page(30, WIZPAGE_EXTERIOR, 0, 0, top));
  }
  describeCreateReadyPage();
  describeRestorePages();
}

void FXKTallowinWizard::createChoicePages() {
  // Page 1: the action. Unplug is offered only while image drives are
  // plugged; without the image-mounting library there are none, and Explore
  // is disabled when the page is entered.
  const bool drivesPlugged = initImageExplorer(this) && pluggedImageDrives(this) != 0;
  auto* top = new FXKWizardVerticalItem(nullptr, nullptr, messageString(185));
  auto* group = choice(top, &action, FXWString(), {{0, 175, 176}, {1, 183, 184}, {2, 179, 180}}, &exploreRadio, 2);
  if (drivesPlugged) group->addItem(new FXKWizardRadio(3, messageString(177), messageString(178), kRadio, nullptr));
  addDescription(group, group, &action);
  addPage(page(1, 0, 182, 181, top));

  // Page 2: the disks and partitions to image, several at a time.
  {
    imagingView = new FXKWizardDriveStructView(
        imagedItems.get(), PARTVIEW_CHECK_MARK | DRIVESTRUCT_MULTIPLE | PARTVIEW_LOGICAL | PARTVIEW_PRIMARY |
                               DRIVESTRUCT_PARTITIONS | DRIVESTRUCT_DISKS | LAYOUT_FILL_X | LAYOUT_FILL_Y);
    FXKWizardContainer* first = viewGroups(messageString(1250), imagingView);
    FXKWizardContainer* last = first;
    while (last->next != nullptr) last = last->next;
    colourRow(last);
    addPage(page(2, 0, 1251, 1249, first));
  }
  describeRestoreViewPages();
  describeLetterPage();
}
