// file_preview_panel.cpp --- one preview at a time, rebuilt by file type, filled after a pause
#include "ui/files/file_preview_panel.h"

#include <memory>

using namespace FX;

namespace {

// Shows a preview for the browser's current entry: update() picks the preview class at once, but
// the contents are read only when the ID_FILL timeout reaches onFillTimer. A SEL_CHANGED message
// leads to update(), so each change of entry starts the wait again. previewType_ records which
// type preview_ was built for and must change together with it. The timeout refers to this panel,
// so both destroy() and the destructor cancel it.
constexpr FXuint kFillMs = 500;

}  // namespace

FXDEFMAP(FXKFilePreviewPanel) FXKFilePreviewPanelMap[] = {
    FXMAPFUNC(SEL_TIMEOUT, FXKFilePreviewPanel::ID_FILL, FXKFilePreviewPanel::onFillTimer),
    FXMAPFUNC(SEL_CHANGED, 0, FXKFilePreviewPanel::onBrowserChanged),
};
FXIMPLEMENT(FXKFilePreviewPanel, FXComposite, FXKFilePreviewPanelMap, ARRAYNUMBER(FXKFilePreviewPanelMap))

FXKFilePreviewPanel::FXKFilePreviewPanel(FXComposite* parent, FXKFileBrowser* browser, FXuint options, FXint x,
                                         FXint y, FXint w, FXint h)
    : FXComposite(parent, options, x, y, w, h), browser_(browser) {
  // The toolkit's plain composite starts hidden, unlike its frames: a
  // hidden panel takes no room and is never laid out.
  flags |= FLAG_SHOWN;
}

FXKFilePreviewPanel::~FXKFilePreviewPanel() { getApp()->removeTimeout(this, ID_FILL); }

void FXKFilePreviewPanel::create() {
  if (browser_ != nullptr) browser_->handle(this, FXSEL(SEL_CREATE, 0), nullptr);
  FXComposite::create();
  // Runs once the panel has its window, so a preview built here is created at once by the id()
  // test in update().
  update();
}

void FXKFilePreviewPanel::destroy() {
  getApp()->removeTimeout(this, ID_FILL);
  if (browser_ != nullptr) browser_->handle(this, FXSEL(SEL_DESTROY, 0), nullptr);
  FXComposite::destroy();
}

FXint FXKFilePreviewPanel::getDefaultWidth() { return 300; }
FXint FXKFilePreviewPanel::getDefaultHeight() { return 400; }

void FXKFilePreviewPanel::layout() {
  if (preview_ != nullptr) preview_->position(0, 0, width, height);
  flags &= ~FLAG_DIRTY;
}

void FXKFilePreviewPanel::update() {
  // Dropping the pending timeout restarts the pause: changes at 0, 200 and 400 ms give one fill,
  // at about 900 ms.
  getApp()->removeTimeout(this, ID_FILL);
  FXKFileBrowserItem* entry = browser_ != nullptr ? browser_->getCurrentItem() : nullptr;
  if (entry == nullptr) {
    if (preview_ != nullptr) preview_->update(nullptr);
    return;
  }
  const FXKFileTypeDesc* type;
  if (entry->exists()) {
    type = browser_->findFileType(entry);
  } else {
    // A typed name that does not exist shows the folder it would go into.
    FXKFileBrowserItem folder(entry->getDirectory());
    type = browser_->findFileType(&folder);
  }
  // Descriptors are compared by address, so moving between two entries of one type keeps the
  // widget and only refills it.
  if (type != previewType_) {
    delete preview_;
    preview_ = nullptr;
    if (type != nullptr && type->previewFactory != nullptr) {
      preview_ = type->previewFactory(this, browser_);
      // Before the panel has a window the preview is left alone; FXComposite::create() creates it
      // later with the other children.
      if (id() != 0) preview_->create();
      recalc();
    }
    previewType_ = type;
  }
  if (preview_ != nullptr && !getApp()->hasTimeout(this, ID_FILL)) getApp()->addTimeout(this, ID_FILL, kFillMs);
}

long FXKFilePreviewPanel::onFillTimer(FXObject*, FXSelector, void*) {
  FXKFileBrowserItem* entry = browser_ != nullptr ? browser_->getCurrentItem() : nullptr;
  if (preview_ == nullptr || entry == nullptr) return 1;
  getApp()->beginWaitCursor();
  preview_->update(entry);
  preview_->recalc();
  getApp()->endWaitCursor();
  return 1;
}

long FXKFilePreviewPanel::onBrowserChanged(FXObject*, FXSelector, void*) {
  update();
  return 1;
}
