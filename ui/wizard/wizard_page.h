// wizard_page.h --- FXKWizardPage: the object behind a shown wizard page
//
// Not a window: the wizard makes it from the page's class, sends it the page
// messages below (SEL_COMMAND, sender the wizard) and makes it its target
// while the page is shown, so the page can refuse Back, Next and Cancel and
// supply the header texts. A query answered 0 refuses.
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"

class FXKWizardContainer;
class FXKWizardDialog;

// Ids the page control ids start from: page id + this.
constexpr int32_t WIZARD_PAGE_CONTROL_BASE = 10066;

// Handed over with ID_PAGE_CREATE.
struct FXKWizardPageCreate {
  int32_t pageId = -1;
  FX::FXPacker* frame = nullptr;
  FXKWizardDialog* wizard = nullptr;
  int32_t controlId = -1;
  uint32_t flags = 0;
  uint32_t pageData = 0;
};

class FXKWizardPage : public FX::FXId {
  FXDECLARE(FXKWizardPage)

 public:
  // The page object is no window, so its messages are its own.
  enum {
    ID_PAGE_CANCEL = 56,  // may the wizard be cancelled?
    ID_PAGE_BACK = 58,    // may the user go back?
    ID_PAGE_NEXT = 59,    // may the user go on?
    ID_PAGE_QUERY = 60,   // may the page be continued?
    ID_PAGE_ENTER = 61,
    ID_PAGE_LEAVE = 62,
    ID_PAGE_TITLE = 63,     // data: FXWString* to fill in
    ID_PAGE_SUBTITLE = 64,  // data: FXWString* to fill in
    ID_PAGE_CREATE = 65,    // data: FXKWizardPageCreate*
    ID_PAGE_DESTROY = 66,
    ID_LAST
  };

  FXKWizardPage();
  ~FXKWizardPage() override = default;

  // Never a resource of the display.
  void create() override {}
  void detach() override {}
  void destroy() override {}

  virtual bool onCreatePage(const FXKWizardPageCreate& record);
  virtual void onDestroyPage() {}
  virtual bool canContinue() { return true; }
  virtual bool canNext() { return true; }
  virtual bool canBack() { return true; }
  virtual bool canCancel() { return true; }
  virtual bool getTitle(FXWString* out) { return false; }
  virtual bool getSubtitle(FXWString* out) { return false; }
  virtual void onEnterPage() {}
  virtual void onLeavePage() {}
  // Called by the wizard before ID_PAGE_CREATE; the base ignores it.
  virtual void setItems(FXKWizardContainer* first) {}

  int32_t pageId() const { return pageId_; }
  int32_t controlId() const { return controlId_; }
  FXKWizardDialog* wizard() const { return wizard_; }
  FX::FXPacker* frame() const { return frame_; }

  long onPageMessage(FX::FXObject*, FX::FXSelector, void*);

 private:
  int32_t pageId_ = -1;
  FXKWizardDialog* wizard_ = nullptr;
  FX::FXPacker* frame_ = nullptr;
  int32_t controlId_ = -1;
};
