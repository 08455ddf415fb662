// file_browser_shared.cpp --- the icons and the collator that all file browsers share
//
// The first browser made fetches them and the last one destroyed gives them
// back, so a screen without file browsing holds none.
#include <unicode/coll.h>

#include <memory>

#include "ui/app/korvane_app.h"
#include "ui/files/file_browser.h"

using namespace FX;

namespace {

// The picture of each shared icon; the index meaning is fixed by the type
// table (iconIndexOfType), the pictures are ours.
const char* const kPictures[kBrowserIconCount] = {
    "file-computer.png",  "file-document.png",  "file-program.png",   "file-folder.png",    "file-folder-open.png",
    "file-document.png",  "file-document.png",  "file-document.png",  "file-document.png",  "file-document.png",
    "file-removable.png", "file-removable.png", "file-fixed.png",     "file-fixed.png",     "file-network.png",
    "file-network.png",   "file-cd.png",        "file-cd.png",        "file-fixed.png",     "file-fixed.png",
    "file-fixed.png",     "file-fixed.png",
};

int instances = 0;
FXApp* iconOwner = nullptr;
FXIcon* icons[kBrowserIconCount] = {};
icu::Collator* collator = nullptr;

}  // namespace

void FXKFileBrowser::acquireShared() {
  if (sharedHeld_) return;
  sharedHeld_ = true;
  if (instances++ > 0) return;
  FXKorvaneApp* app = FXKorvaneApp::of(getApp());
  iconOwner = app;
  for (int i = 0; i < kBrowserIconCount; ++i)
    icons[i] = app != nullptr ? app->getIcon(kPictures[i], 0, FXRGBA(0, 0, 0, 255), true) : nullptr;
  UErrorCode status = U_ZERO_ERROR;
  collator = icu::Collator::createInstance(status);
  if (U_FAILURE(status)) {
    delete collator;
    collator = nullptr;
  }
  if (collator != nullptr) collator->setStrength(icu::Collator::PRIMARY);
}

void FXKFileBrowser::releaseShared() {
  if (!sharedHeld_) return;
  sharedHeld_ = false;
  if (--instances > 0) return;
  if (FXKorvaneApp* app = FXKorvaneApp::of(iconOwner))
    for (FXIcon*& icon : icons) {
      if (icon != nullptr) app->release(icon);
      icon = nullptr;
    }
  iconOwner = nullptr;
  delete collator;
  collator = nullptr;
}

int FXKFileBrowser::instanceCount() { return instances; }

FXIcon* FXKFileBrowser::getIcon(int index) {
  if (index < 0 || index >= kBrowserIconCount) return nullptr;
  FXIcon* icon = icons[index];
  if (icon != nullptr) icon->create();
  return icon;
}

int FXKFileBrowser::compareTexts(const FXWString& a, const FXWString& b) {
  if (collator != nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = collator->compare(a, b, status);
    if (U_SUCCESS(status)) return r;
  }
  FXWString x(a), y(b);
  x.toUpper();
  y.toUpper();
  return x.compare(y);
}
