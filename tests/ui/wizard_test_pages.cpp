// wizard_test_pages.cpp --- the recording page class
#include "tests/ui/wizard_test_pages.h"

namespace stvtest {

FXIMPLEMENT(TestPage, FXKWizardChoosePage, nullptr, 0)

bool TestPage::refuseCreate = false;
// Statics outlive a test, so WizardWindow::SetUp resets this and titleQuestions before each case.
bool TestPage::refuseCancel = false;
int TestPage::titleQuestions = 0;

// While refuseCreate is set, the base onCreatePage is skipped entirely.
bool TestPage::onCreatePage(const FXKWizardPageCreate& record) {
  return !refuseCreate && FXKWizardChoosePage::onCreatePage(record);
}

bool TestPage::getTitle(FXWString* out) {
  // Counts across all instances: two visits to page 2 give 2.
  ++titleQuestions;
  *out = FXWString(u"Asked title");
  return true;
}

}  // namespace stvtest
