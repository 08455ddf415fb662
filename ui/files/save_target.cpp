// save_target.cpp --- whether the browser's current entry can take a new file
//
// Notes:
// - The entry's answer to "does it exist" may be old: a file can appear
//   after the entry was read. The probe therefore creates only a new file,
//   never truncates one; a name that exists by now is asked about like an
//   existing file, and its contents stay.
#include <memory>

#include "library/message_catalog.h"
#include "library/message_format.h"
#include "ui/dialogs/message_box.h"
#include "ui/files/file_browser.h"
#include "ui/files/file_browser_texts.h"

using namespace FX;

namespace {

FXWString format1(uint32_t id, const FXWString& argument) {
  FXWString out;
  formatMessage2(out, FXWString(messageText(id)), argument, FXWString());
  return out;
}

}  // namespace

FXuint FXKFileBrowser::askUser(FXWindow* owner, uint8_t kind, const FXWString& text) {
  if (owner == nullptr && getApp() != nullptr) owner = getApp()->getRootWindow();
  return showMessage(owner, kind, text);
}

bool FXKFileBrowser::confirmSaveTarget(FXWindow* owner) {
  FXKFileBrowserItem* entry = currentItem_.get();
  if (entry == nullptr) return false;
  auto askOverwrite = [&] { return askUser(owner, MSG_CONFIRMATION, FXWString(messageText(kMsgOverwrite))) == mb::kYes; };
  if (entry->exists()) return entry->isFile() && askOverwrite();
  rio_dir* dir = entry->parentDir.get();
  if (dir == nullptr) return false;
  const char16_t* path = dir->path();
  if (path == nullptr || *path == 0) {
    FXKFileBrowserItem folder(dir);
    askUser(owner, MSG_ERROR, format1(kMsgCannotCreateHere, getDisplayName(&folder)));
    return false;
  }
  std::unique_ptr<o_file> probe(dir->create_new(entry->name.text()));
  if (probe) {
    probe.reset();
    dir->delete_file(entry->name.text());
    return true;
  }
  // Created by somebody else since the entry was read: ask as for any existing file.
  std::unique_ptr<i_dir::iterator> now(dir->find(entry->name.text()));
  if (now && now->status == status_ok && now->kind() == kind_file) return askOverwrite();
  askUser(owner, MSG_ERROR, format1(kMsgBadFileName, entry->getPath()));
  return false;
}
