// builder_wizard.cpp --- pages, page flow, builds and setup's notifications
#include "builder/app/builder_wizard.h"

#include <memory>

#include "builder/app/builder_app.h"
#include "builder/app/builder_titles.h"
#include "builder/app/dialog_ui.h"
#include "builder/app/progress_window.h"
#include "builder/app/setup_peer.h"
#include "builder/removable_disk.h"
#include "builder/rescue_cd.h"
#include "builder/rescue_diskettes.h"
#include "host/win32_dir.h"
#include "host/restart.h"
#include "library/fxwstring_fox.h"
#include "library/message_catalog.h"
#include "library/string_number.h"
#include "platform/win32/window_messages.h"
#include "ui/dialogs/about_box.h"
#include "ui/files/select_drive_browser.h"
#include "ui/dialogs/message_box.h"
#include "ui/text/text_view.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_file_items.h"
#include "ui/wizard/wizard_leaf_items.h"

using namespace FX;

// Only Back is handled here, because under setup it may have to leave the builder; other messages
// fall through to the base dialogue's map.
FXDEFMAP(fx_builder_wizard) fx_builder_wizardMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXKWizardDialog::ID_BACK, fx_builder_wizard::onCmdBack),
};
FXIMPLEMENT(fx_builder_wizard, FXKWizardDialog, fx_builder_wizardMap, ARRAYNUMBER(fx_builder_wizardMap))

namespace {

constexpr FXuint kWizardOptions = WIZARD_BACK | WIZARD_NEXT | WIZARD_CANCEL | DECOR_TITLE | DECOR_MINIMIZE |
                                  DECOR_CLOSE | DECOR_BORDER | DECOR_STRETCHABLE;
constexpr FXuint kFillBoth = LAYOUT_FILL_X | LAYOUT_FILL_Y;
// Texts on the page's own colour, justified.
constexpr FXuint kText = TEXTVIEW_BASECOLOR | TEXTVIEW_JUSTIFY;
constexpr FXuint kTextFill = kText | kFillBoth;
// Keeps a closing hint at the foot of the page, while a kTextFill text above it takes the
// remaining height.
constexpr FXuint kTextBottom = kText | LAYOUT_FILL_X | LAYOUT_BOTTOM;
constexpr FXuint kTextWide = kText | LAYOUT_FILL_X;
// The page's groups one above the other at the page's width, so that the
// long texts wrap inside the page rather than widen it.
constexpr uint32_t kStacked = WIZPAGE_COMPACT;
constexpr char kSetupPrefix[] = "SETUP";
// Windows gives the same message id to each program that registers this string, so the text must
// match the receiver's exactly.
constexpr char kNotifyMessage[] = "KORVANE_BUILDER_NOTIFY_MESSAGE";
// Notification codes sent to setup: 1 once the drive page is on screen, 2 when the wizard closes,
// the latter with its packed position.
constexpr uint32_t kDriveChoiceShown = 1;
constexpr uint32_t kClosing = 2;

namespace msg {
// Message catalogue ids. The captions 117, 1451 and 1454 are the same entries that
// builderProgramTexts uses for Reboot, Finish and Proceed.
constexpr uint32_t kNoDriveText = 1, kNoDriveSubtitle = 2, kNoDriveTitle = 3;
constexpr uint32_t kWelcome = 82, kPressNext = 1434;
constexpr uint32_t kReboot = 117;
constexpr uint32_t kBootChoice = 162, kCdCreated = 163, kCreateMedia = 222, kCreateMediaText = 223;
constexpr uint32_t kDiskettesCreated = 305;
constexpr uint32_t kBootDeviceSubtitle = 464, kBootDeviceTitle = 465;
constexpr uint32_t kCdText = 725, kCdSubtitle = 726, kCdTitle = 727;
constexpr uint32_t kDisketteText = 729, kDisketteSubtitle = 730, kPressProceed = 731, kDisketteTitle = 732;
constexpr uint32_t kRebootFromCd = 1109, kRebootFromCdText = 1110, kRestartText = 1111;
constexpr uint32_t kDriveSubtitle = 1240, kDriveText = 1241, kDriveTitle = 1242;
constexpr uint32_t kFinish = 1451, kProceed = 1454;
}  // namespace msg

// Accepts a null application because the constructor calls it while building the base's arguments,
// before anything could check the pointer.
FXIcon* picture(fx_builder_app* app, const char* name) {
  return app != nullptr ? app->getIcon(name, 0, FXRGBA(0, 0, 0, 0), true) : nullptr;
}

FXKWizardVerticalItem* vertical(FXKWizardContainer* previous, const FXWString& label = FXWString()) {
  auto* item = new FXKWizardVerticalItem(previous, nullptr, label);
  item->setLayout(kFillBoth);
  return item;
}

}  // namespace

fx_builder_wizard::fx_builder_wizard(fx_builder_app* app)
    : FXKWizardDialog(app, FXWString(builder_title()), picture(app, "banner.png"), picture(app, "smallico.png"),
                      picture(app, "korvane.png"), FXWString(), FXWString(), 0, kWizardOptions, 10, 10, 600, 440, 4,
                      4),
      app_(app) {
  builder_app = app;
  // Makes this window the fallback for dialogues; the destructor has to withdraw it again.
  set_dialog_fallback(this);
}

fx_builder_wizard::~fx_builder_wizard() {
  // The browser is created without a parent window and belongs to the wizard. It is still null if
  // create() never ran, which delete accepts.
  delete drive_browser;
  set_dialog_fallback(nullptr);
}

bool fx_builder_wizard::startedBySetup() const { return app_ != nullptr && app_->started_by_setup; }

void fx_builder_wizard::create() {
  // Pages are added here rather than in the constructor because addPages calls the virtual
  // getPageColor and getDisketteCount. During base construction those would give the defaults,
  // such as 1 diskette, instead of the 3 of fx_imager_builder. They also have to exist before the
  // base creates the windows.
  addPages();
  FXKWizardDialog::create();
  setTitle(toFXString(FXWString(startedBySetup() ? setup_title() : builder_title())));
}

void fx_builder_wizard::addPages() {
  const bool setup = startedBySetup();
  // Full-colour pages without a heading, used when the builder runs on its own. Under setup the
  // no-drive, diskette and CD pages use the headed form instead.
  auto exterior = [this](int32_t id) {
    FXKWizardPageDesc page;
    page.id = id;
    page.flags = WIZPAGE_EXTERIOR | kStacked;
    page.backColor = getPageColor();
    return page;
  };
  auto headed = [](int32_t id, uint32_t title, uint32_t subtitle, uint32_t flags = 0) {
    FXKWizardPageDesc page;
    page.id = id;
    page.title = messageString(title);
    page.subtitle = messageString(subtitle);
    page.flags = flags | kStacked;
    return page;
  };

  FXKWizardPageDesc welcome = exterior(kWelcome);
  welcome.items = vertical(nullptr);
  welcome.items->addItem(new FXKWizardStatic(FXWString(), picture(app_, "welcome.png"), LAYOUT_CENTER_X));
  welcome.items->addItem(new FXKWizardTextView(messageString(msg::kWelcome), kTextFill));
  welcome.items->addItem(new FXKWizardTextView(messageString(msg::kPressNext), kTextBottom));
  addPage(welcome);

  FXKWizardPageDesc noDrive = setup ? headed(kNoDrive, msg::kNoDriveTitle, msg::kNoDriveSubtitle) : exterior(kNoDrive);
  noDrive.items = vertical(nullptr, messageString(msg::kNoDriveText));
  addPage(noDrive);

  // The browser must exist before the wizard asks for a page after the welcome, since hasDrives
  // and readSelectedDrive both work on it.
  drive_browser = new FXKSelectDriveBrowser(getApp(), nullptr, 0);
  drive_browser->setDriveMask(DRIVES_REMOVABLE | DRIVES_RECORDERS);
  // The entry returned is owned by the caller, hence the unique_ptr. Making it current means Next
  // has a selection to read even if the user touches nothing.
  std::unique_ptr<FXKFileBrowserItem> first(drive_browser->nextVisibleEntry(true));
  if (first != nullptr) drive_browser->setCurrentItem(first.get(), false);
  FXKWizardPageDesc drives = headed(kDriveChoice, msg::kDriveTitle, msg::kDriveSubtitle);
  drives.items = vertical(nullptr);
  drives.items->addItem(new FXKWizardTextView(messageString(msg::kDriveText), kTextWide));
  drives.items->addItem(new FXKWizardSelectDrive(drive_browser, LIST_BROWSESELECT | kFillBoth));
  addPage(drives);

  const FXWString count = uintToString(static_cast<uint32_t>(getDisketteCount()));
  fromCdrom_ = is_running_from_cdrom(program_path());
  if (fromCdrom_) {
    // Preselects the restart. Without a CD start, boot_choice keeps its initial 1, so getNextPage
    // does not lead to pages 6 and 7, which are added only in this branch.
    boot_choice = 0;
    FXKWizardPageDesc device = headed(kBootDevice, msg::kBootDeviceTitle, msg::kBootDeviceSubtitle);
    // The radios carry the values 0 and 1 and share boot_choice by address; getNextPage reads the
    // variable when the page is left.
    auto* choice = new FXKWizardChooseItem(nullptr, &boot_choice, messageString(msg::kBootChoice));
    choice->setSpacing(0, 0);
    choice->addItem(new FXKWizardRadio(0, messageString(msg::kRebootFromCd), messageString(msg::kRebootFromCdText), RADIOBUTTON_NORMAL,
                                       nullptr));
    choice->addItem(new FXKWizardRadio(1, messageString(msg::kCreateMedia),
                                       builder_message(msg::kCreateMediaText, count),
                                       RADIOBUTTON_NORMAL, nullptr));
    auto* about = vertical(choice);
    about->addItem(new FXKWizardDescription(choice, &boot_choice, FRAME_GROOVE | kFillBoth));
    device.items = choice;
    addPage(device);

    FXKWizardPageDesc restart = exterior(kRestartFromCd);
    restart.items = vertical(nullptr, messageString(msg::kRestartText));
    addPage(restart);
  }

  // Under setup the page itself asks for the Proceed button; in both modes onPageShown also sets
  // that caption.
  FXKWizardPageDesc diskette = setup ? headed(kInsertDiskette, msg::kDisketteTitle, msg::kDisketteSubtitle,
                                              WIZPAGE_PROCEED)
                                     : exterior(kInsertDiskette);
  diskette.items = vertical(nullptr);
  diskette.items->addItem(new FXKWizardTextView(builder_message(msg::kDisketteText, count), kTextFill));
  diskette.items->addItem(new FXKWizardTextView(messageString(msg::kPressProceed), kTextBottom));
  addPage(diskette);

  FXKWizardPageDesc cd = setup ? headed(kInsertCd, msg::kCdTitle, msg::kCdSubtitle, WIZPAGE_PROCEED)
                               : exterior(kInsertCd);
  cd.items = vertical(nullptr);
  cd.items->addItem(new FXKWizardTextView(messageString(msg::kCdText), kTextFill));
  cd.items->addItem(new FXKWizardTextView(messageString(msg::kPressProceed), kTextBottom));
  addPage(cd);
}

// Decides the page after the one being left, and does the work of leaving it: the builds and the
// restart run inside this call. A result of -1 ends the wizard.
int32_t fx_builder_wizard::getNextPage(int32_t current) {
  switch (current) {
    case -1:
      // Setup has its own introduction to the user's session, so the welcome page is skipped and
      // its successor chosen directly: 6 from a CD, otherwise 3, or 2 without drives.
      return startedBySetup() ? getNextPage(kWelcome) : kWelcome;
    case kWelcome:
    case kBootDevice:
      // The welcome page leads to the device question only on a CD start. Leaving page 6 passes
      // this test and goes on to the answer in boot_choice.
      if (current == kWelcome && fromCdrom_) return kBootDevice;
      if (boot_choice == 0) return kRestartFromCd;
      return hasDrives() ? kDriveChoice : kNoDrive;
    case kDriveChoice:
      return readSelectedDrive();
    case kInsertDiskette: {
      prepareBuild();
      dialog_rescue_ui ui(getApp());
      // The success box needs both a finished build and a start without setup. A failed build
      // shows no box from here, and either way the wizard ends.
      if (build_rescue_diskettes(drive_path, ui) && !startedBySetup())
        showMessage(dialog_owner(), MSG_INFORMATION, messageString(msg::kDiskettesCreated), FXWString(builder_title()),
                    mb::kOk);
      return -1;
    }
    case kInsertCd: {
      prepareBuild();
      dialog_rescue_ui ui(getApp());
      if (build_rescue_cd(drive_path, ui) && !startedBySetup())
        showMessage(dialog_owner(), MSG_INFORMATION, messageString(msg::kCdCreated), FXWString(builder_title()), mb::kOk);
      return -1;
    }
    case kRestartFromCd:
      rebootSystem();
      return -1;
    default:
      return -1;
  }
}

void fx_builder_wizard::prepareBuild() {
  if (startedBySetup()) {
    // The build runs on this thread within the button's own command, so a second press of Next
    // must not be able to start another.
    if (nextButton() != nullptr) nextButton()->disable();
  } else {
    // Only the build's own windows and boxes are to be seen from here on.
    resize(0, 0);
    move(-100, -100);
  }
  // Handles the waiting events and sends out pending drawing now; once the build holds the GUI
  // thread, the changed window state might otherwise not appear.
  getApp()->runWhileEvents();
  getApp()->flush();
}

void fx_builder_wizard::onPageEnter(int32_t) {}

void fx_builder_wizard::onPageShown(int32_t number) {
  // The frame has set the buttons of the page by now.
  FXButton* next = nextButton();
  if (next != nullptr) {
    // Leaving this page makes getNextPage return -1, so the button reads Finish. The pages below
    // get captions naming the action that pressing Next starts.
    if (number == kNoDrive) next->setText(toFXString(messageString(msg::kFinish)));
    if (number == kInsertDiskette || number == kInsertCd) next->setText(toFXString(messageString(msg::kProceed)));
    if (number == kRestartFromCd) next->setText(toFXString(messageString(msg::kReboot)));
  }
  if (!startedBySetup() || number != kDriveChoice) return;
  // Under setup this can be the first page, with no history behind it. Back must still work there,
  // since onCmdBack turns it into a return to the caller.
  if (backButton() != nullptr) backButton()->enable();
  if (activate_instance_window(kSetupPrefix) == 0) return;
  // The id stays 0 until this point, and confirmQuit uses that to tell whether a closing
  // notification is due.
  notify_message_id = RegisterWindowMessageA(kNotifyMessage);
  send_instance_notification(kSetupPrefix, notify_message_id, kDriveChoiceShown, 0);
}

uint32_t fx_builder_wizard::packedPosition() const {
  // X is cut to 16 bits so that a negative value cannot overwrite y: x = -8 and y = 100 give
  // 0x0064FFF8.
  return static_cast<uint32_t>(getY()) << 16 | (static_cast<uint32_t>(getX()) & 0xFFFFu);
}

// Never refuses to close; it only uses the moment to tell setup. Without setup, or before the
// drive page was announced, there is nothing to send.
bool fx_builder_wizard::confirmQuit() {
  if (!startedBySetup() || notify_message_id == 0) return true;
  if (activate_instance_window(kSetupPrefix) == 0) return true;
  uint32_t answer = send_instance_notification(kSetupPrefix, notify_message_id, kClosing, packedPosition());
  // The answer names a window to bring forward. If that succeeds the modal loop ends with 0,
  // unlike the 1 that onCmdBack uses for going back.
  if (answer != 0 && activate_answered_window(getApp(), answer)) getApp()->stopModal(this, 0);
  return true;
}

long fx_builder_wizard::onCmdBack(FXObject* sender, FXSelector selector, void* data) {
  // Back on the first page shown leaves the builder only under setup: it closes the window, then
  // ends the modal loop with 1. With earlier pages in the history the base simply steps back.
  if (pageList().historyEmpty() && startedBySetup()) {
    handle(this, FXSEL(SEL_CLOSE, 0), nullptr);
    getApp()->stopModal(this, 1);
    return 1;
  }
  return FXKWizardDialog::onCmdBack(sender, selector, data);
}

void fx_imager_builder::onAbout() {
  FXKorvaneApp* app = FXKorvaneApp::of(getApp());
  FXIcon* icon = app != nullptr ? app->getIcon("aboutico.png", 0, FXRGBA(0, 0, 0, 0), true) : nullptr;
  showAboutBox(this, product_title(), about_flag::kRegistered | about_flag::kVersion, 1, 0, 37, icon);
}

bool fx_builder_wizard::hasDrives() {
  if (drive_browser == nullptr) return false;
  // Asks the browser afresh instead of remembering the answer from addPages; the entry is only
  // tested for existence and freed on return.
  std::unique_ptr<FXKFileBrowserItem> first(drive_browser->nextVisibleEntry(true));
  return first != nullptr;
}

int32_t fx_builder_wizard::readSelectedDrive() {
  FXKFileBrowserItem* current = drive_browser != nullptr ? drive_browser->getCurrentItem() : nullptr;
  if (current == nullptr) return -1;
  // Stored before the type is known, so a CD-ROM entry, or a recorder entry that is not an
  // FXKSelectDriveItem, keeps the browser's path.
  drive_path = drive_browser->getCurrentPath();
  switch (current->getType()) {
    case ENTRY_FLOPPY:
    case ENTRY_REMOVABLE:
      // The diskette build gets a folder path: "A:" becomes "A:\", while a path already ending in
      // a backslash is left alone.
      if (!drive_path.endsWith(FXWString(u"\\"))) drive_path.append(u'\\');
      return kInsertDiskette;
    case ENTRY_RECORDER:
      // The recorder program's own device argument, not a path.
      if (auto* recorder = dynamic_cast<FXKSelectDriveItem*>(current)) drive_path = FXWString::fromUtf8(recorder->device);
      return kInsertCd;
    case ENTRY_CDROM:
      return kInsertCd;
    default:
      return -1;
  }
}
