// shell_file_browser.h --- FXKShellFileBrowser: the file browser that names and draws entries as the shell does
//
// Display names, type names and small icons come from the shell (the
// system image list), one toolkit icon per image index however many entries
// share it. Where the shell has no answer, the catalogue's texts and the
// shared icons of the file browser stay.
#pragma once

#include "platform/win32/shell_info.h"
#include "ui/files/file_browser.h"

class FXKShellFileBrowser : public FXKFileBrowser {
  FXDECLARE(FXKShellFileBrowser)

 public:
  FXKShellFileBrowser(rio_dir* dir, FX::FXApp* app, FX::FXObject* target, FX::FXSelector message);
  ~FXKShellFileBrowser() override;

  FX::FXIcon* getClosedIcon(FXKFileBrowserItem* entry) override;
  FX::FXIcon* getOpenIcon(FXKFileBrowserItem* entry) override;
  bool showContextMenu(FXKFileBrowserItem* entry, FX::FXWindow* owner, FX::FXint x, FX::FXint y) override;
  bool loadTypeInfo(FXKFileBrowserItem* entry) override;

  // Asks the shell about the entry (by its item id when the parent gives
  // one, else by its path; the drive level by the computer folder's name);
  // answers the system image list, or null when the shell does not answer.
  HIMAGELIST shellFileInfo(FXKFileBrowserItem* entry, FX::FXuint flags, SHFILEINFOW* info);
  // Distinct icons cached so far.
  size_t cachedIconCount() const;

 protected:
  FXKShellFileBrowser() = default;
  // The shell's small icon (closed, or open with SHGFI_OPENICON); the first
  // request of an entry also takes its texts. Null when the shell has none.
  FX::FXIcon* shellIcon(FXKFileBrowserItem* entry, FX::FXuint iconFlags);

 private:
  struct avl_tree* shellIcons_ = nullptr;
};
