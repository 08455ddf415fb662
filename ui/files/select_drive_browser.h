// select_drive_browser.h --- FXKSelectDriveBrowser: the drive chooser, drives and CD recorders
//
// A shell browser at the drive level. With drive mask bit 0x08 its listing
// ends with one entry per CD recorder that the recorder program finds (the
// program's folder comes from the product's settings); the recorders are
// read once per browser, at the first listing that asks for them.
#pragma once

#include "backup/cd/recorder_list.h"
#include "ui/files/shell_file_browser.h"

// A CD recorder of the drive chooser: type 13, named by the address
// the recorder program takes ("dev=1,0,0"), typed by vendor, model and revision.
class FXKSelectDriveItem : public FXKFileBrowserItem {
 public:
  FXKSelectDriveItem(rio_dir* level, const backupmedia::CDRecorderInfo& recorder);
  FXKSelectDriveItem(const FXKSelectDriveItem&) = default;
  FXKFileBrowserItem* clone() const override { return new FXKSelectDriveItem(*this); }

  uint32_t recorderValue = 0;  // the recorder record's write speed (kB/s)
  std::string device;          // the recorder program's device argument
};

// "C:\..." or "\\server\share...": a folder that does not depend on the
// current directory. The recorder programs are run only from such a folder
// (the settings are the user's to write, and the folder decides which
// program runs).
bool isAbsoluteFolder(const FXWString& folder);

class FXKSelectDriveBrowser : public FXKShellFileBrowser {
  FXDECLARE(FXKSelectDriveBrowser)

 public:
  FXKSelectDriveBrowser(FX::FXApp* app, FX::FXObject* target, FX::FXSelector message);
  ~FXKSelectDriveBrowser() override;

  FXKFileBrowserItem* nextVisibleEntry(bool restart) override;
  FX::FXIcon* getClosedIcon(FXKFileBrowserItem* entry) override;
  FX::FXIcon* getOpenIcon(FXKFileBrowserItem* entry) override;
  FXWString getTypeName(FXKFileBrowserItem* entry) override;
  FXWString getDisplayName(FXKFileBrowserItem* entry) override;

  const backupmedia::CDRecorderList& recorders() const { return recorders_; }
  bool recordersLoaded() const { return recordersLoaded_; }

 protected:
  FXKSelectDriveBrowser() = default;

 private:
  // Reads the recorder folder and scans it; an empty or relative folder
  // (the settings are the user's to write, and the folder decides which
  // program runs) gives no recorders.
  void loadRecorders();

  backupmedia::CDRecorderList recorders_;
  backupmedia::CDRecorderList::const_iterator recorderCursor_;
  bool recordersLoaded_ = false;
};
