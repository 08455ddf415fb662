// wizard_page.cpp --- page messages to the page's operations
#include "ui/wizard/wizard_page.h"

using namespace FX;

// The range runs from 56 to 66 and so takes in 57, which has no case and is answered 0. An id
// added past ID_PAGE_DESTROY needs a new upper bound here.
FXDEFMAP(FXKWizardPage) FXKWizardPageMap[] = {
    FXMAPFUNCS(SEL_COMMAND, FXKWizardPage::ID_PAGE_CANCEL, FXKWizardPage::ID_PAGE_DESTROY,
               FXKWizardPage::onPageMessage),
};
FXIMPLEMENT(FXKWizardPage, FXId, FXKWizardPageMap, ARRAYNUMBER(FXKWizardPageMap))

FXKWizardPage::FXKWizardPage() = default;

// An override must call this, since nothing else sets these private fields. The record's flags and
// pageData are not kept.
bool FXKWizardPage::onCreatePage(const FXKWizardPageCreate& record) {
  pageId_ = record.pageId;
  frame_ = record.frame;
  wizard_ = record.wizard;
  controlId_ = record.controlId;
  return true;
}

long FXKWizardPage::onPageMessage(FXObject*, FXSelector selector, void* data) {
  switch (FXSELID(selector)) {
    case ID_PAGE_CREATE:
      // The cast is unchecked, so the id alone vouches for the type behind data.
      return data != nullptr && onCreatePage(*static_cast<FXKWizardPageCreate*>(data)) ? 1 : 0;
    case ID_PAGE_DESTROY:
      onDestroyPage();
      return 1;
    case ID_PAGE_QUERY:
      return canContinue() ? 1 : 0;
    case ID_PAGE_NEXT:
      return canNext() ? 1 : 0;
    case ID_PAGE_BACK:
      return canBack() ? 1 : 0;
    case ID_PAGE_CANCEL:
      return canCancel() ? 1 : 0;
    case ID_PAGE_TITLE:
      return data != nullptr && getTitle(static_cast<FXWString*>(data)) ? 1 : 0;
    case ID_PAGE_SUBTITLE:
      return data != nullptr && getSubtitle(static_cast<FXWString*>(data)) ? 1 : 0;
    // The hook returns nothing, so 0 here is no refusal, unlike for the queries above.
    case ID_PAGE_ENTER:
      onEnterPage();
      return 0;
    case ID_PAGE_LEAVE:
      onLeavePage();
      return 0;
    default:
      return 0;
  }
}
