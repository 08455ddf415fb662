// wizard_dialog.h --- FXKWizardDialog: the frame of every wizard
//
// A wizard derives from it, describes its pages with FXKWizardPageDesc
// records and decides the page flow in its overrides (getNextPage,
// getPrevPage, onPageLeave, ...). The frame keeps the page list and the
// history, shows a header (title, subtitle, icon) above inner pages or a side
// panel beside exterior ones, and the Back, Next, Cancel and Help buttons.
// The shown page's object is the wizard's target, so the page can refuse
// Back, Next and Cancel and supply its header texts.
//
// The window manager's close reaches onClose: a target that handles
// SEL_CLOSE, then confirmQuit, then the application's quit, which ends every
// modal loop with 0. The window menu of X11 cannot take an entry, so
// "About..." is offered by a right-click in the header or the side panel.
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"
#include "ui/wizard/wizard_page_list.h"

class FXKorvaneApp;
class FXKTextView;
class FXKWizardPage;

// Option bits of the wizard itself (the low bits are the toolkit's decorations).
constexpr FX::FXuint WIZARD_HELP = 0x10000000;
constexpr FX::FXuint WIZARD_BACK = 0x20000000;
constexpr FX::FXuint WIZARD_NEXT = 0x40000000;
constexpr FX::FXuint WIZARD_CANCEL = 0x80000000;

class FXKWizardDialog : public FX::FXDialogBox {
  FXDECLARE_ABSTRACT(FXKWizardDialog)

 public:
  enum {
    ID_BACK = FX::FXDialogBox::ID_LAST,
    ID_NEXT,
    ID_ABOUT,
    ID_PAGE_TITLE,     // data: FXWString*, forwarded to the shown page
    ID_PAGE_SUBTITLE,  // data: FXWString*, forwarded to the shown page
    ID_WINDOW_MENU,    // a right-click in the header or side panel
    ID_LAST
  };
  // Notifications of the pages' controls: page id + 10066.
  static constexpr FX::FXSelector ID_PAGE_CONTROL_FIRST = 10066;
  static constexpr FX::FXSelector ID_PAGE_CONTROL_LAST = 20066;

  // `reserved` is not used by the frame.
  FXKWizardDialog(FX::FXApp* app, const FXWString& title, FX::FXIcon* sidePicture, FX::FXIcon* headerIcon,
                  FX::FXIcon* sideBottomPicture, const FXWString& text1, const FXWString& text2,
                  FX::FXuint reserved, FX::FXuint options, FX::FXint x = 0, FX::FXint y = 0, FX::FXint width = 0,
                  FX::FXint height = 0, FX::FXint hSpacing = 4, FX::FXint vSpacing = 4);
  // A wizard run from another window: finishing or cancelling ends its modal
  // loop (1 or 0) instead of quitting the application.
  FXKWizardDialog(FX::FXWindow* owner, const FXWString& title, FX::FXIcon* sidePicture, FX::FXIcon* headerIcon,
                  FX::FXIcon* sideBottomPicture, const FXWString& text1, const FXWString& text2,
                  FX::FXuint reserved, FX::FXuint options, FX::FXint x = 0, FX::FXint y = 0, FX::FXint width = 0,
                  FX::FXint height = 0, FX::FXint hSpacing = 4, FX::FXint vSpacing = 4);
  ~FXKWizardDialog() override;

  // Copies `desc`; pages are added before create.
  void addPage(const FXKWizardPageDesc& desc);
  // Gives the buttons one width, makes the windows and enters the first page.
  void create() override;
  // Leaves the shown page and frees the pages, their objects and item trees.
  void destroy() override;

  // The flow, decided by the wizard.
  virtual int32_t getNextPage(int32_t current) = 0;  // -1 finishes
  virtual int32_t getPrevPage(int32_t current);
  virtual int32_t pageIdOf(int32_t number) { return number; }
  virtual void onFinish() = 0;
  virtual void onAbout() {}
  virtual FXKorvaneApp* getApplication();
  virtual void updateHeader(WizardPageEntry* entry);
  virtual void* getWizardData() = 0;
  virtual FXKWizardPage* createPage(WizardPageEntry* entry);
  virtual long onUpdPageControl(FX::FXObject* sender, int32_t current, void* item) { return 1; }
  virtual long onCmdPageControl(FX::FXObject* sender, int32_t current, void* item) { return 1; }
  virtual long onChgPageControl(FX::FXObject* sender, int32_t current, void* item) { return 1; }
  // 0 stays, > 0 goes to `target`, < 0 goes to page -result (asked again).
  virtual int32_t onPageLeave(int32_t target) { return 1; }
  virtual bool canGoBack(int32_t target) { return true; }
  virtual void onPageEnter(int32_t number) {}
  virtual void onPageHide(int32_t number) {}
  virtual void onPageShown(int32_t number) {}
  virtual bool confirmQuit() { return true; }

  // The settings section that keeps the window's place and size ("X", "Y",
  // "Width", "Height"); empty, as constructed, keeps none. Set before create:
  // create restores a stored geometry before the native window is made, and
  // destroy saves it while the native window exists.
  void setGeometrySection(const FXWString& section) { geometrySection_ = section; }
  const FXWString& geometrySection() const { return geometrySection_; }
  // Whether create found a stored geometry and gave it to the window.
  bool geometryRestored() const { return geometryRestored_; }
  virtual void saveGeometry();
  virtual bool restoreGeometry();

  // The entry of page `number` (its number is noted in it); null when none.
  WizardPageEntry* findPage(int32_t number);
  // Leaves the shown page and enters page `number` (-1: none). False, with
  // no page shown, when page `number` has no entry or no page object could
  // be made for it.
  bool switchPage(int32_t number);

  int32_t currentPage() const { return current_; }
  int32_t pageCount() const { return pages_.count(); }
  WizardPageList& pageList() { return pages_; }
  FXKWizardPage* currentPageObject();
  const FXWString& text1() const { return text1_; }
  const FXWString& text2() const { return text2_; }
  FX::FXButton* backButton() const { return back_; }
  FX::FXButton* nextButton() const { return next_; }
  FX::FXButton* cancelButton() const { return cancel_; }
  FX::FXButton* helpButton() const { return help_; }
  FX::FXSwitcher* switcher() const { return switcher_; }
  FX::FXVerticalFrame* sidePanel() const { return sidePanel_; }
  FX::FXHorizontalFrame* headerFrame() const { return headerFrame_; }
  FXKTextView* headerView() const { return headerView_; }
  FX::FXLabel* headerIconLabel() const { return headerIcon_; }
  FX::FXComposite* exteriorFrame() const { return exterior_; }
  FX::FXComposite* interiorFrame() const { return interior_; }

  long onClose(FX::FXObject*, FX::FXSelector, void*);
  long onCmdAbout(FX::FXObject*, FX::FXSelector, void*);
  long onCmdBack(FX::FXObject*, FX::FXSelector, void*);
  long onCmdNext(FX::FXObject*, FX::FXSelector, void*);
  long onCmdCancel(FX::FXObject*, FX::FXSelector, void*);
  long onCmdPageText(FX::FXObject*, FX::FXSelector, void*);
  long onWindowMenu(FX::FXObject*, FX::FXSelector, void*);
  long onPageControl(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKWizardDialog() = default;

 private:
  void buildFrame(FX::FXIcon* sidePicture, FX::FXIcon* headerIcon, FX::FXIcon* sideBottomPicture);
  // Ends the wizard: the modal loop with `accepted` when it has an owner,
  // else through onClose.
  long finish(bool accepted);
  void freePages();
  // Gives the keyboard to the first widget of `frame` marked initial.
  void focusInitial(FX::FXComposite* frame);

  FXWString text1_;
  FXWString text2_;
  FX::FXButton* help_ = nullptr;
  FX::FXButton* back_ = nullptr;
  FX::FXButton* next_ = nullptr;
  FX::FXButton* cancel_ = nullptr;
  FX::FXSwitcher* switcher_ = nullptr;
  FX::FXHorizontalFrame* exterior_ = nullptr;
  FX::FXVerticalFrame* sidePanel_ = nullptr;
  FX::FXLabel* sideLabel_ = nullptr;
  FX::FXLabel* sideBottomLabel_ = nullptr;
  FX::FXVerticalFrame* interior_ = nullptr;
  FX::FXHorizontalFrame* headerFrame_ = nullptr;
  FXKTextView* headerView_ = nullptr;
  FX::FXLabel* headerIcon_ = nullptr;
  int32_t current_ = -1;
  WizardPageList pages_;
  bool pagesFreed_ = false;
  FXWString geometrySection_;
  bool geometryRestored_ = false;
};
