// select_drive_browser.cpp --- drives and CD recorders as destinations of an archive
#include "ui/files/select_drive_browser.h"

#include "backup/cd/recorder_folder.h"
#include "host/win32_dir.h"
#include "library/message_catalog.h"
#include "ui/files/file_browser_texts.h"

using namespace FX;

namespace {

// Lists the shell's drives and, when the drive mask asks for them, the CD recorders after them.
// nextVisibleEntry() drives the listing: a restart loads the recorders if that has not happened
// yet and rewinds recorderCursor_, which later calls move forward. Each recorder becomes an
// FXKSelectDriveItem with its texts already filled in, and the icon and name methods answer for
// such entries themselves, passing the others to the shell browser.
bool isRecorder(FXKFileBrowserItem* entry) { return entry != nullptr && entry->type == ENTRY_RECORDER; }

}  // namespace

// Accepts "C:\x" and "C:/x", but not "C:x" or "\x", which depend on the current drive or
// directory. The length test comes first, so the character tests stay within the text.
bool isAbsoluteFolder(const FXWString& folder) {
  if (folder.length() >= 3 && folder.charAt(1) == u':' && (folder.charAt(2) == u'\\' || folder.charAt(2) == u'/')) {
    char16_t letter = folder.charAt(0);
    return (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
  }
  return folder.length() >= 3 && folder.startsWith(FXWString(u"\\\\"));
}

FXKSelectDriveItem::FXKSelectDriveItem(rio_dir* level, const backupmedia::CDRecorderInfo& recorder)
    : FXKFileBrowserItem(level, FXWString(recorder.device, nullptr)),
      recorderValue(recorder.writeSpeed),
      device(recorder.device) {
  type = ENTRY_RECORDER;
  flags |= ENTRY_INFO_READ;
  typeInfo = std::make_unique<FXKFileTypeInfo>();
  typeInfo->typeName = FXWString(recorder.vendor, nullptr) + u" " + FXWString(recorder.product, nullptr) + u" " +
                       FXWString(recorder.revision, nullptr);
}

FXIMPLEMENT(FXKSelectDriveBrowser, FXKShellFileBrowser, nullptr, 0)

FXKSelectDriveBrowser::FXKSelectDriveBrowser(FXApp* app, FXObject* target, FXSelector message)
    : FXKShellFileBrowser(nullptr, app, target, message) {
  std::unique_ptr<rio_dir> level(get_current_dir()->open_dir(u"\\..\\.."));
  setBaseDirectory(level.get());
  // At the end from the start, so a call without restart finds no recorder before a list is
  // loaded.
  recorderCursor_ = recorders_.end();
}

FXKSelectDriveBrowser::~FXKSelectDriveBrowser() = default;

void FXKSelectDriveBrowser::loadRecorders() {
  // Set before the scan, so an empty result or a refused folder also counts as loaded and is not
  // tried again.
  recordersLoaded_ = true;
  FXWString folder;
  backupmedia::ReadRecorderFolder(folder);
  recorders_.clear();
  if (isAbsoluteFolder(folder)) backupmedia::ScanCDRecorders(folder, &recorders_);
}

FXKFileBrowserItem* FXKSelectDriveBrowser::nextVisibleEntry(bool restart) {
  const bool withRecorders = (getDriveMask() & DRIVES_RECORDERS) != 0;
  if (withRecorders && restart) {
    // Loading refills the list, so the cursor may be taken only afterwards.
    if (!recordersLoaded_) loadRecorders();
    recorderCursor_ = recorders_.begin();
  }
  // Drives come first: with two drives and one recorder, the third call gives the recorder and the
  // fourth null.
  if (FXKFileBrowserItem* drive = FXKShellFileBrowser::nextVisibleEntry(restart)) return drive;
  if (!withRecorders || recorderCursor_ == recorders_.end()) return nullptr;
  return new FXKSelectDriveItem(getDirectory(false), *recorderCursor_++);
}

FXIcon* FXKSelectDriveBrowser::getClosedIcon(FXKFileBrowserItem* entry) {
  if (isRecorder(entry)) return getIcon(ICON_CD_DRIVE);
  return FXKShellFileBrowser::getClosedIcon(entry);
}

FXIcon* FXKSelectDriveBrowser::getOpenIcon(FXKFileBrowserItem* entry) {
  if (isRecorder(entry)) return getIcon(ICON_CD_DRIVE_OPEN);
  return FXKShellFileBrowser::getOpenIcon(entry);
}

FXWString FXKSelectDriveBrowser::getTypeName(FXKFileBrowserItem* entry) {
  if (isRecorder(entry)) return entry->typeInfo ? entry->typeInfo->typeName : FXWString();
  return FXKShellFileBrowser::getTypeName(entry);
}

FXWString FXKSelectDriveBrowser::getDisplayName(FXKFileBrowserItem* entry) {
  if (isRecorder(entry)) return FXWString(messageText(kMsgCdRwDrive));
  return FXKShellFileBrowser::getDisplayName(entry);
}
