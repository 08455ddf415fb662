// wizard_test_pages.h --- a small wizard and page classes that record what the frame asks of them
#pragma once

#include <fx.h>

#include <functional>
#include <map>
#include <vector>

#include "ui/wizard/wizard_choose_page.h"
#include "ui/wizard/wizard_dialog.h"
#include "ui/wizard/wizard_page.h"

namespace stvtest {

// A test wizard's frame: the three buttons and a closable title bar.
constexpr FX::FXuint kTestWizardOptions = WIZARD_BACK | WIZARD_NEXT | WIZARD_CANCEL | FX::DECOR_TITLE |
                                          FX::DECOR_BORDER | FX::DECOR_CLOSE;

// A choose page that can refuse Next, Back, Cancel or its creation and
// answers its title when asked.
class TestPage : public FXKWizardChoosePage {
  FXDECLARE(TestPage)

 public:
  static bool refuseCreate;
  static bool refuseCancel;
  static int titleQuestions;
  bool onCreatePage(const FXKWizardPageCreate& record) override;
  bool canCancel() override { return !refuseCancel; }
  bool getTitle(FXWString* out) override;
};

// Pages numbered 0, 1, 2, ...; the flow follows the tables a test sets.
class TestWizard : public FXKWizardDialog {
 public:
  using FXKWizardDialog::FXKWizardDialog;

  int32_t getNextPage(int32_t current) override {
    auto it = next.find(current);
    if (it != next.end()) return it->second;
    return current + 1 < lastPage + 1 ? current + 1 : -1;
  }
  int32_t onPageLeave(int32_t target) override {
    leaveAsked.push_back(target);
    auto it = leave.find(target);
    return it != leave.end() ? it->second : 1;
  }
  bool canGoBack(int32_t target) override { return allowBack; }
  int32_t getPrevPage(int32_t current) override {
    return forcedPrevious >= -1 ? forcedPrevious : FXKWizardDialog::getPrevPage(current);
  }
  void onFinish() override { ++finished; }
  void onAbout() override { ++abouts; }
  void* getWizardData() override { return nullptr; }
  bool confirmQuit() override { return mayQuit; }

  int32_t lastPage = 4;
  std::map<int32_t, int32_t> next;
  std::map<int32_t, int32_t> leave;
  std::vector<int32_t> leaveAsked;
  bool allowBack = true;
  int32_t forcedPrevious = -2;  // below -1: the frame's own rule
  bool mayQuit = true;
  int finished = 0;
  int abouts = 0;
};

}  // namespace stvtest
