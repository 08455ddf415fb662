// file_preview.cpp --- the generic and the folder preview, and their factories
#include "ui/files/file_preview.h"

#include "library/fxwstring_fox.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "library/size_format.h"
#include "ui/app/korvane_app.h"
#include "ui/files/file_browser.h"
#include "ui/files/file_browser_texts.h"
#include "ui/toolkit/fx_options.h"

using namespace FX;

// Builds the panels that describe a browser entry: icon, name and type, and for folders the space
// on their volume. An update asks the browser for the texts and the icon and puts them into labels
// made once in the constructors. The folder panel first swaps an entry that is not a file for its
// directory, then runs the generic update and adds the space line. Two factory functions make the
// panels for their callers.
FXIMPLEMENT_ABSTRACT(FXKFilePreview, FXPacker, nullptr, 0)

FXKFilePreview::FXKFilePreview(FXComposite* parent, FXKFileBrowser* browser)
    : FXPacker(parent, fxOptions(LAYOUT_FILL_X, LAYOUT_FILL_Y), 0, 0, 0, 0, 4, 4, 4, 4, 4, 4), browser_(browser) {}

FXIMPLEMENT(FXKFileDefaultPreview, FXKFilePreview, nullptr, 0)

FXKFileDefaultPreview::FXKFileDefaultPreview(FXComposite* parent, FXKFileBrowser* browser, bool withType,
                                             FXint typeTop, FXint typeBottom)
    : FXKFilePreview(parent, browser) {
  nameLabel_ =
      new FXLabel(this, "", nullptr, fxOptions(ICON_BEFORE_TEXT, JUSTIFY_LEFT, LAYOUT_FILL_X, LAYOUT_SIDE_TOP));
  // Without the application object the label keeps the toolkit's default font.
  if (FXKorvaneApp* app = FXKorvaneApp::of(getApp())) nameLabel_->setFont(app->getBoldFont());
  nameLabel_->setBackColor(getBackColor());
  if (withType)
    typeLabel_ = new FXLabel(this, "", nullptr, fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_X, LAYOUT_SIDE_TOP), 0, 0, 0, 0, 2,
                             2, typeTop, typeBottom);
}

void FXKFileDefaultPreview::showEntry(FXKFileBrowserItem* entry) {
  FXIcon* icon = browser_->getClosedIcon(entry);
  // The icon must exist on the display before the label can draw it.
  if (icon != nullptr) icon->create();
  nameLabel_->setIcon(icon);
  nameLabel_->setText(toFXString(browser_->getDisplayName(entry)));
  if (typeLabel_ != nullptr) typeLabel_->setText(toFXString(browser_->getTypeName(entry)));
}

void FXKFileDefaultPreview::update(FXKFileBrowserItem* entry) {
  // An entry that neither exists nor is the top leaves the labels showing what they showed before.
  if (entry == nullptr || (!entry->exists() && !entry->isTop())) return;
  showEntry(entry);
}

FXIMPLEMENT(FXKFileDirPreview, FXKFileDefaultPreview, nullptr, 0)

FXKFileDirPreview::FXKFileDirPreview(FXComposite* parent, FXKFileBrowser* browser)
    : FXKFileDefaultPreview(parent, browser, true, 2, 10) {
  spaceLabel_ = new FXLabel(this, "", nullptr, fxOptions(JUSTIFY_LEFT, JUSTIFY_TOP, LAYOUT_FILL_X, LAYOUT_SIDE_TOP));
}

void FXKFileDirPreview::update(FXKFileBrowserItem* entry) {
  if (entry == nullptr) return;
  // A typed name that does not exist shows the folder it would go into.
  std::unique_ptr<FXKFileBrowserItem> folder;
  FXKFileBrowserItem* shown = entry;
  // `folder` owns the substitute entry, and `shown` and `dir` depend on it until the end of the
  // function.
  if (!entry->isFile()) {
    folder = std::make_unique<FXKFileBrowserItem>(entry->getDirectory());
    shown = folder.get();
  }
  FXKFileDefaultPreview::update(shown);
  rio_dir* dir = shown->getDirectory();
  uint64_t total = 0, free = 0, available = 0;
  if (dir != nullptr) dir->free_space(&total, &free, &available);
  // The status is read after the space query, so a failed query hides the line as a missing
  // directory does, rather than showing zeros.
  if (dir == nullptr || dir->status != status_ok) {
    spaceLabel_->hide();
    return;
  }
  FXWString text;
  // The first figure is `available`, not `free`.
  formatMessage2(text, FXWString(messageText(kMsgFreeSpace)), formatSize(double(available), kSizeAuto, -1),
                 formatSize(double(total), kSizeAuto, -1));
  spaceLabel_->setText(toFXString(text));
  spaceLabel_->show();
}

FXKFilePreview* newDefaultPreview(FXComposite* parent, FXKFileBrowser* browser) {
  auto* preview = new FXKFileDefaultPreview(parent, browser, true, 0, 10);
  // The label needs no pointer here, because the preview, as its parent window, deletes it.
  new FXLabel(preview, toFXString(FXWString(messageText(kMsgNoProperties))), nullptr,
              fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_X, LAYOUT_SIDE_TOP));
  return preview;
}

FXKFilePreview* newFolderPreview(FXComposite* parent, FXKFileBrowser* browser) {
  return new FXKFileDirPreview(parent, browser);
}
