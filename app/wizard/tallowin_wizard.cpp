// tallowin_wizard.cpp --- FXKTallowinWizard: construction, settings, life cycle, fixed answers
//
// Notes: the wizard owns what its pages share (the archive and media
// browsers, the partition lists, the archive writer and reader) and reads the
// archive settings once here. Every page is described by describePages()
// (wizard_pages*.cpp here and in each branch's folder), and the order in
// which they follow one another lives in the wizard_flow*.cpp files.
#include "app/wizard/tallowin_wizard.h"

#include <FXPNGIcon.h>

#include <cstdio>

#include "app/wizard/archive_settings.h"
#include "app/explore/image_explorer.h"
#include "app/wizard/open_disks.h"
#include "app/restore/restore_selection.h"
#include "app/texts/password_text.h"
#include "backup/archive/builder.h"
#include "app/application/shell_command.h"
#include "app/application/tallowin_app.h"
#include "app/wizard/wizard_pictures.h"
#include "engine/command/session.h"
#include "library/message_catalog.h"
#include "platform/win32/volumes.h"
#include "host/win32_dir.h"
#include "library/fxwstring_fox.h"
#include "ui/files/backup_file_preview.h"
#include "ui/files/file_browser.h"
#include "ui/files/file_type_desc.h"
#include "ui/widgets/partition_selection.h"
#include "ui/files/select_drive_browser.h"
#include "ui/widgets/wizard_drive_struct_view.h"

using namespace FX;

namespace {

// The archive browser's notifications.
constexpr FXSelector kArchiveBrowserMessage = 20066;
constexpr FXSelector kMediaBrowserMessage = 20067;
// Title bar, close box, border and window menu; Back, Next and Cancel.
constexpr FXuint kWizardOptions =
    DECOR_TITLE | DECOR_CLOSE | DECOR_BORDER | DECOR_MENU | WIZARD_CANCEL | WIZARD_NEXT | WIZARD_BACK;
constexpr FXint kWizardWidth = 600;
constexpr FXint kWizardHeight = 440;
// The wizard's own pictures: kept on the client, no transparent colour.
constexpr FXuint kPictureOptions = IMAGE_KEEP | IMAGE_SHMI | IMAGE_SHMP;
constexpr FXuint kFramePictureOptions = IMAGE_SHMI | IMAGE_SHMP;

FXIcon* framePicture(TallowinApp* app, const char* name) {
  return app != nullptr ? app->getIcon(name, kFramePictureOptions, 0, true) : nullptr;
}

}  // namespace

FXDEFMAP(FXKTallowinWizard) kWizardMap[] = {
    FXMAPFUNC(SEL_CHANGED, kArchiveBrowserMessage, FXKTallowinWizard::onArchiveChanged),
    FXMAPFUNC(SEL_CHANGED, kMediaBrowserMessage, FXKTallowinWizard::onMediaChanged),
    FXMAPFUNC(SEL_COMMAND, FXKWizardDialog::ID_PAGE_TITLE, FXKTallowinWizard::onCmdPageTitle),
    FXMAPFUNC(SEL_COMMAND, FXKWizardDialog::ID_PAGE_SUBTITLE, FXKTallowinWizard::onCmdPageSubtitle),
};

FXIMPLEMENT(FXKTallowinWizard, FXKWizardDialog, kWizardMap, ARRAYNUMBER(kWizardMap))


FXWString getWizardTitle() { return FXWString(messageText(1029)); }

bool cdNameValid(const FXWString* text) {
  if (text == nullptr || text->isEmpty() || text->length() > 24) return false;
  for (int32_t i = 0; i < text->length(); ++i) {
    const char16_t c = text->charAt(i);
    const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    if (!ok) return false;
  }
  return true;
}

FXKTallowinWizard::FXKTallowinWizard(TallowinApp* app, uint8_t startMode, const char* startPath)
    : FXKWizardDialog(app, getWizardTitle(), framePicture(app, "banner.png"), framePicture(app, "smallico.png"),
                      framePicture(app, "korvane.png"), FXWString(), FXWString(), 0, kWizardOptions, 10, 10,
                      kWizardWidth, kWizardHeight, 4, 4),
      app_(app) {
  FXFontDesc font{};
  std::snprintf(font.face, sizeof font.face, "%s", "Courier");
  font.size = 80;
  font.weight = FXFont::Normal;
  font.slant = FXFont::Straight;
  font.setwidth = 0;
  font.encoding = 0;
  font.flags = FXFont::Fixed;
  scheduleFont = std::make_unique<FXFont>(app, font);
  if (startPath != nullptr) startArchivePath = FXWString(startPath, static_cast<const char*>(nullptr));
  action = kActionCreate;
  welcomePicture = std::make_unique<FXPNGIcon>(app, _loadres_WELCOME_IMAGE.data, 0, kPictureOptions);
  attentionPicture = std::make_unique<FXPNGIcon>(app, _loadres_ATTENTION_IMAGE.data, 0, kPictureOptions);
  imagedItems = std::make_unique<PartitionSelectionList>();
  exploreItems = std::make_unique<PartitionSelectionList>();
  usedDriveMask = GetLogicalDrives();

  // The window keeps its place and size from one run to the next.
  setGeometrySection(FXWString(u"Wizard"));
  FXKRegistry& store = app->settings();
  store.readAll();
  const ArchiveSettings settings = readArchiveSettings(store);
  workDirectory = settings.workDirectory;
  removableFileName = settings.removableFileName;
  compressionLevel = settings.compressionLevel;
  splitType = settings.splitType;
  splitSize = settings.splitSize;

  // The archive browser starts above the drives, in the folder of last time.
  if (rio_dir* top = get_current_dir()->open_dir(u"/../..")) {
    archiveBrowser.reset(FXKFileBrowser::newShellFileBrowser(top, app, this, kArchiveBrowserMessage));
    delete top;
  }
  if (archiveBrowser) {
    archiveBrowser->setHistorySection(FXWString(u"FileHistory"));
    archiveBrowser->loadHistory();
    archiveBrowser->setPatterns(FXWString(messageText(34)));
    archiveBrowser->setDirectory(workDirectory, false);
    FXKFileTypeDesc archives;
    archives.pattern = FXWString(u"*.").append(FXWString(messageText(29)));
    archives.previewFactory = newBackupFilePreview;
    archiveBrowser->addFileType(archives);
  }

  state.startedByCommand = 1;
  switch (startMode) {
    case 1:
      if (archiveBrowser) archiveBrowser->setCurrentFile(startArchivePath, false);
      action = kActionExplore;
      break;
    case 2:
      if (archiveBrowser) archiveBrowser->setCurrentFile(startArchivePath, false);
      action = kActionRestore;
      break;
    case 3:
      action = kActionCreate;
      break;
    default:
      state.startedByCommand = 0;
      break;
  }
  // Diskette and removable drives, and the CD recorders the chooser adds.
  mediaBrowser = std::make_unique<FXKSelectDriveBrowser>(app, this, kMediaBrowserMessage);
  mediaBrowser->setDriveMask(DRIVES_REMOVABLE | DRIVES_RECORDERS);
  describePages();
}

FXKTallowinWizard::~FXKTallowinWizard() {
  // A writer the engine never had deletes the volumes it began.
  delete archiveWriter;
  closeArchive();
  doneImageExplorer(this);
  for (FXWString* secret : {&password, &passwordConfirm, &restorePassword, &explorePassword}) wipeText(*secret);
}

void FXKTallowinWizard::create() {
  FXKWizardDialog::create();
  scheduleFont->create();
}

void FXKTallowinWizard::destroy() {
  if (archiveBrowser) {
    archiveBrowser->saveHistory();
    rio_dir* folder = archiveBrowser->getDirectory(true);
    const char16_t* path = folder != nullptr ? folder->path() : nullptr;
    workDirectory = path != nullptr ? FXWString(path) : FXWString();
    if (!workDirectory.isEmpty())
      app_->settings().writeStringEntry("SETTINGS", "WorkDirectory", toFXString(workDirectory).text());
  }
  FXKWizardDialog::destroy();
}

bool FXKTallowinWizard::imagingChosen() const {
  auto* view = imagingView != nullptr ? dynamic_cast<FXKDriveStructView*>(imagingView->widget) : nullptr;
  return view != nullptr && view->hasSelection();
}

bool FXKTallowinWizard::checkStartCommand() {
  if (!state.startedByCommand) return true;
  switch (action) {
    case kActionCreate:
      if (!isInstallComplete(true)) return true;
      if (!openDisks(this)) return false;
      return clearDiskSelection();
    case kActionRestore:
    case kActionExplore:
      return state.archiveHolder != nullptr;
    default:
      return true;
  }
}
