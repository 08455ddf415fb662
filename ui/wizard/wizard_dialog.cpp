// wizard_dialog.cpp --- FXKWizardDialog: frame, page flow and header
//
// Notes: a page frame that is left is destroyed and deleted here, on the
// GUI thread; a kept page's frame is only hidden. History entries copy the
// page entry and share its frame and page object, never own them.
#include "ui/wizard/wizard_dialog.h"

#include <algorithm>

#include "library/fxwstring_fox.h"
#include "ui/app/korvane_app.h"
#include "ui/app/ui_texts.h"
#include "ui/look/button.h"
#include "ui/look/drag_corner.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"
#include "ui/toolkit/window_geometry.h"
#include "ui/wizard/wizard_choose_page.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_page.h"

using namespace FX;

// Runs a dialog of pages that are made when they are needed. create() ends by sending ID_NEXT to
// the dialog itself, which brings up the first page; the handlers for Next, Back and Cancel ask
// the page shown first, which can refuse, and switchPage does the exchange. The page entries hold
// the frame and page object, current_ is the number of the page shown or -1, and the dialog's
// target is that page. At the end switchPage(-1) has to come before freePages, so that the last
// page is told it is left while it still exists.
FXDEFMAP(FXKWizardDialog) FXKWizardDialogMap[] = {
    FXMAPFUNC(SEL_CLOSE, 0, FXKWizardDialog::onClose),
    FXMAPFUNC(SEL_COMMAND, FXKWizardDialog::ID_ABOUT, FXKWizardDialog::onCmdAbout),
    FXMAPFUNC(SEL_COMMAND, FXKWizardDialog::ID_BACK, FXKWizardDialog::onCmdBack),
    FXMAPFUNC(SEL_COMMAND, FXKWizardDialog::ID_NEXT, FXKWizardDialog::onCmdNext),
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_CANCEL, FXKWizardDialog::onCmdCancel),
    FXMAPFUNCS(SEL_COMMAND, FXKWizardDialog::ID_PAGE_TITLE, FXKWizardDialog::ID_PAGE_SUBTITLE,
               FXKWizardDialog::onCmdPageText),
    FXMAPFUNC(SEL_RIGHTBUTTONRELEASE, FXKWizardDialog::ID_WINDOW_MENU, FXKWizardDialog::onWindowMenu),
    FXMAPFUNCS(SEL_UPDATE, FXKWizardDialog::ID_PAGE_CONTROL_FIRST, FXKWizardDialog::ID_PAGE_CONTROL_LAST,
               FXKWizardDialog::onPageControl),
    FXMAPFUNCS(SEL_COMMAND, FXKWizardDialog::ID_PAGE_CONTROL_FIRST, FXKWizardDialog::ID_PAGE_CONTROL_LAST,
               FXKWizardDialog::onPageControl),
    FXMAPFUNCS(SEL_CHANGED, FXKWizardDialog::ID_PAGE_CONTROL_FIRST, FXKWizardDialog::ID_PAGE_CONTROL_LAST,
               FXKWizardDialog::onPageControl),
};
FXIMPLEMENT_ABSTRACT(FXKWizardDialog, FXDialogBox, FXKWizardDialogMap, ARRAYNUMBER(FXKWizardDialogMap))

namespace {

constexpr FXint kMinButtonWidth = 70;

// Every button of the frame is made here.
FXButton* makeWizardButton(FXComposite* parent, const FXWString& label, FXObject* target, FXSelector selector,
                           FXuint options) {
  return new FXKButton(parent, toFXString(label), nullptr, target, selector,
                      FRAME_RAISED | FRAME_THICK | options, 0, 0, 0, 0, 2, 2, 2, 2);
}

// A label that shows a picture and offers the window menu on a right-click.
FXLabel* makePictureLabel(FXComposite* parent, FXIcon* picture, FXuint options, FXObject* target) {
  auto* label = new FXLabel(parent, "", picture, LABEL_NORMAL | options, 0, 0, 0, 0, 2, 2, 2, 2);
  label->setTarget(target);
  // Mouse events go to the target under this id, which is how a right-click on the picture reaches
  // onWindowMenu.
  label->setSelector(FXKWizardDialog::ID_WINDOW_MENU);
  return label;
}

// Only a text of exactly this one character asks the page; inside a longer text the character has
// no special meaning.
bool isAskText(const FXWString& text) { return text.length() == 1 && text.charAt(0) == WIZARD_ASK_TEXT; }

}  // namespace

FXKWizardDialog::FXKWizardDialog(FXApp* app, const FXWString& title, FXIcon* sidePicture, FXIcon* headerIcon,
                                 FXIcon* sideBottomPicture, const FXWString& text1, const FXWString& text2,
                                 FXuint, FXuint options, FXint x, FXint y, FXint width, FXint height,
                                 FXint hSpacing, FXint vSpacing)
    : FXDialogBox(app, toFXString(title), options, x, y, width, height, 0, 0, 0, 0, hSpacing, vSpacing),
      text1_(text1),
      text2_(text2) {
  // Makes only the fixed parts of the window. Button widths, the saved geometry and the first page
  // wait for create().
  buildFrame(sidePicture, headerIcon, sideBottomPicture);
}

FXKWizardDialog::FXKWizardDialog(FXWindow* owner, const FXWString& title, FXIcon* sidePicture, FXIcon* headerIcon,
                                 FXIcon* sideBottomPicture, const FXWString& text1, const FXWString& text2,
                                 FXuint, FXuint options, FXint x, FXint y, FXint width, FXint height,
                                 FXint hSpacing, FXint vSpacing)
    : FXDialogBox(owner, toFXString(title), options, x, y, width, height, 0, 0, 0, 0, hSpacing, vSpacing),
      text1_(text1),
      text2_(text2) {
  buildFrame(sidePicture, headerIcon, sideBottomPicture);
}

FXKWizardDialog::~FXKWizardDialog() {
  // Without a window on the display there is no geometry worth storing.
  if (xid != 0) saveGeometry();
  // destroy() may have done this already; the flag keeps the pages from being freed a second time.
  if (!pagesFreed_) {
    switchPage(-1);
    freePages();
  }
}

void FXKWizardDialog::buildFrame(FXIcon* sidePicture, FXIcon* headerIcon, FXIcon* sideBottomPicture) {
  FXComposite* stripParent = this;
  // A resizable dialog gets one more row at the bottom, which holds the drag corner next to the
  // buttons.
  if (options & DECOR_SHRINKABLE) {
    auto* bottom = new FXHorizontalFrame(this, LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
    new FXKDragCorner(bottom);
    stripParent = bottom;
  }
  // Each button is made only when its option is set, so the code that uses the buttons later tests
  // them for null.
  auto* strip = new FXHorizontalFrame(stripParent, LAYOUT_SIDE_BOTTOM | LAYOUT_RIGHT, 0, 0, 0, 0, 10, 10, 4, 4, 0, 0);
  if (options & WIZARD_HELP) help_ = makeWizardButton(strip, uiText(UiText::WizardHelp), nullptr, 0, LAYOUT_FIX_WIDTH);
  if (options & WIZARD_BACK) {
    new FXFrame(strip, LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0, 10, 10);
    back_ = makeWizardButton(strip, uiText(UiText::WizardBack), this, ID_BACK, LAYOUT_FIX_WIDTH);
  }
  if (options & WIZARD_NEXT) {
    next_ =
        makeWizardButton(strip, uiText(UiText::WizardNext), this, ID_NEXT, fxOptions(LAYOUT_FIX_WIDTH, BUTTON_DEFAULT));
  }
  if (options & WIZARD_CANCEL) {
    new FXFrame(strip, LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0, 10, 10);
    cancel_ = makeWizardButton(strip, uiText(UiText::WizardCancel), this, FXDialogBox::ID_CANCEL, LAYOUT_FIX_WIDTH);
  }
  // Widgets on the bottom side are placed in the order they are made: the buttons lie lowest, this
  // line above them, and the switcher made next fills what is left.
  new FXHorizontalSeparator(this, LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X | SEPARATOR_GROOVE, 0, 0, 0, 0, 1, 1, 0, 0);

  switcher_ = new FXSwitcher(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  // The order of creation gives the switcher its indexes: the exterior panel is 0 and the interior
  // one 1, as updateHeader selects them.
  exterior_ = new FXHorizontalFrame(switcher_, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
  sidePanel_ = new FXVerticalFrame(exterior_, fxOptions(FRAME_LINE, LAYOUT_FILL_Y), 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
  sidePanel_->setTarget(this);
  sidePanel_->setSelector(ID_WINDOW_MENU);
  sideLabel_ = makePictureLabel(sidePanel_, sidePicture, LAYOUT_FILL_X, this);
  sideBottomLabel_ = makePictureLabel(sidePanel_, sideBottomPicture, LAYOUT_BOTTOM | LAYOUT_CENTER_X, this);
  interior_ = new FXVerticalFrame(switcher_, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  headerFrame_ = new FXHorizontalFrame(interior_, LAYOUT_FILL_X, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
  headerFrame_->setTarget(this);
  headerFrame_->setSelector(ID_WINDOW_MENU);
  headerView_ = new FXKTextView(headerFrame_, this, ID_WINDOW_MENU,
                                fxOptions(LAYOUT_FILL_X, HSCROLLER_NEVER, VSCROLLER_NEVER, TEXTVIEW_JUSTIFY));
  headerIcon_ = makePictureLabel(headerFrame_, headerIcon, LAYOUT_RIGHT, this);
  new FXHorizontalSeparator(interior_, fxOptions(LAYOUT_FILL_X, SEPARATOR_GROOVE), 0, 0, 0, 0, 1, 1, 0, 0);
  // -1 stands for no page, so the first ID_NEXT has nothing to ask, to leave or to put into the
  // history.
  current_ = -1;
}

void FXKWizardDialog::addPage(const FXKWizardPageDesc& desc) { pages_.add(desc); }

FXKorvaneApp* FXKWizardDialog::getApplication() { return FXKorvaneApp::of(getApp()); }

void FXKWizardDialog::create() {
  // A second call must not get through, as the ID_NEXT below would move the wizard on by a page.
  if (xid != 0) return;
  if (getApp()->isInitialized()) {
    // One width for all buttons, wide enough for every label they take.
    FXButton* probe = makeWizardButton(this, FXWString(), nullptr, 0, 0);
    FXint widest = 0;
    for (UiText text : {UiText::WizardCancel, UiText::WizardNext, UiText::WizardBack, UiText::WizardProceed,
                        UiText::WizardFinish}) {
      probe->setText(toFXString(uiText(text)));
      widest = std::max(widest, probe->getDefaultWidth());
    }
    // The probe is a child of the dialog and would take up space in its layout if it stayed.
    delete probe;
    // A widest label of 52 gives 62 and is raised to 70, while one of 80 gives a width of 90.
    const FXint buttonWidth = std::max(kMinButtonWidth, widest + 10);
    for (FXButton* button : {next_, back_, cancel_, help_}) {
      if (button != nullptr) button->setWidth(buttonWidth);
    }
  }
  // Done before the window is made, so that it opens at the stored place instead of jumping there.
  geometryRestored_ = restoreGeometry();
  FXDialogBox::create();
  // Goes the same way as a click on Next: with current_ at -1, getNextPage chooses the first page,
  // and no history entry is pushed.
  handle(this, FXSEL(SEL_COMMAND, ID_NEXT), nullptr);
  recalc();
}

void FXKWizardDialog::destroy() {
  // The geometry is read while the window still exists, and the pages go before the base class
  // destroys the rest.
  if (xid != 0) saveGeometry();
  if (!pagesFreed_) {
    switchPage(-1);
    freePages();
  }
  FXDialogBox::destroy();
}

void FXKWizardDialog::saveGeometry() {
  FXKorvaneApp* app = FXKorvaneApp::of(getApp());
  // An application without settings simply stores nothing.
  if (app != nullptr && app->hasSettings()) saveWindowGeometry(app->settings(), geometrySection_, this);
}

bool FXKWizardDialog::restoreGeometry() {
  FXKorvaneApp* app = FXKorvaneApp::of(getApp());
  return app != nullptr && app->hasSettings() && restoreWindowGeometry(app->settings(), geometrySection_, this);
}

void FXKWizardDialog::freePages() {
  pagesFreed_ = true;
  for (WizardPageEntry& entry : pages_.pages()) {
    if (entry.page != nullptr) {
      // The frame goes before the page object, because the page is the frame's target.
      if (entry.frame != nullptr) {
        entry.frame->destroy();
        delete entry.frame;
      }
      delete entry.page;
      entry.page = nullptr;
      entry.frame = nullptr;
    }
    // Items of a page of kind 1 are not deleted here, just as createPage does not hand them to the
    // page; WIZPAGE_KEEP_ITEMS leaves the items to their maker.
    if (entry.kind != 1 && (entry.flags & WIZPAGE_KEEP_ITEMS) == 0) {
      for (FXKWizardContainer* container = entry.items; container != nullptr;) {
        // The link has to be read before the container that holds it is deleted.
        FXKWizardContainer* next = container->next;
        delete container;
        container = next;
      }
    }
    entry.items = nullptr;
  }
  pages_.pages().clear();
  // History entries are copies that share the frame and page pointers, so none may outlive the
  // pages.
  pages_.clearHistory();
  // The target may still be one of the pages just deleted.
  setTarget(nullptr);
}

FXKWizardPage* FXKWizardDialog::currentPageObject() {
  if (current_ == -1) return nullptr;
  WizardPageEntry* entry = findPage(current_);
  return entry != nullptr ? entry->page : nullptr;
}

// More than a lookup: the entry also remembers the number it was last found by. Answers null for
// an unknown page.
WizardPageEntry* FXKWizardDialog::findPage(int32_t number) {
  WizardPageEntry* entry = pages_.find(pageIdOf(number));
  if (entry != nullptr) entry->number = number;
  return entry;
}

int32_t FXKWizardDialog::getPrevPage(int32_t current) {
  return pages_.defaultPrevious(findPage(current), current);
}

FXKWizardPage* FXKWizardDialog::createPage(WizardPageEntry* entry) {
  // Kind 0 takes the default page class, built from items; the other kinds bring a class of their
  // own.
  const FXMetaClass* cls = entry->kind != 0 ? entry->pageClass : &FXKWizardChoosePage::metaClass;
  // Checked before an object is made, so a class that is no wizard page leaves nothing to clean
  // up.
  if (cls == nullptr || !cls->isSubClassOf(&FXKWizardPage::metaClass)) return nullptr;
  auto* page = dynamic_cast<FXKWizardPage*>(cls->makeInstance());
  if (page == nullptr) return nullptr;
  // Has to come before the create message, since the default page builds its widgets from these
  // items while handling it.
  if (entry->kind != 1) page->setItems(entry->items);
  FXKWizardPageCreate record;
  record.pageId = entry->id;
  record.frame = entry->frame;
  record.wizard = this;
  // The page reports its controls under this id, and the range in the message map leads it to
  // onPageControl.
  record.controlId = entry->id + WIZARD_PAGE_CONTROL_BASE;
  record.flags = entry->flags;
  record.pageData = entry->pageData;
  // An answer of 0 means that the page could not be built. The half-made object goes here, while
  // the frame is left to the caller.
  if (page->handle(this, FXSEL(SEL_COMMAND, FXKWizardPage::ID_PAGE_CREATE), &record) == 0) {
    delete page;
    return nullptr;
  }
  return page;
}

// Leaves the current page and enters the given one; -1 only leaves. On failure the old page has
// been left already and current_ is -1, so the caller has to bring a page back.
bool FXKWizardDialog::switchPage(int32_t number) {
  if (number == current_) return true;
  if (current_ != -1) {
    WizardPageEntry* left = findPage(current_);
    if (left != nullptr && left->page != nullptr) {
      // The dialog and the page both hear of the leaving while the widgets still exist, and the
      // page hears of the destruction before its frame goes.
      onPageHide(current_);
      left->page->handle(this, FXSEL(SEL_COMMAND, FXKWizardPage::ID_PAGE_LEAVE), nullptr);
      if ((left->flags & WIZPAGE_KEEP) != 0) {
        // Frame and page object stay in the entry, so the next visit finds the page and skips its
        // creation.
        if (left->frame != nullptr) left->frame->hide();
      } else {
        left->page->handle(this, FXSEL(SEL_COMMAND, FXKWizardPage::ID_PAGE_DESTROY), nullptr);
        if (left->frame != nullptr) {
          left->frame->destroy();
          delete left->frame;
        }
        delete left->page;
        // The dialog's target was the page just deleted, and messages sent before the next page is
        // in would still go there.
        setTarget(nullptr);
        left->frame = nullptr;
        left->page = nullptr;
      }
    }
  }
  WizardPageEntry* entry = number != -1 ? findPage(number) : nullptr;
  if (entry != nullptr) {
    if (entry->page == nullptr) {
      FXComposite* parent = (entry->flags & WIZPAGE_EXTERIOR) != 0 ? static_cast<FXComposite*>(exterior_)
                                                                     : static_cast<FXComposite*>(interior_);
      entry->frame = new FXPacker(parent, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
      entry->page = createPage(entry);
      if (entry->page == nullptr) {
        delete entry->frame;
        entry->frame = nullptr;
        // The frame made for this page is removed again, so a later attempt starts afresh.
        current_ = -1;
        return false;
      }
      entry->frame->setTarget(entry->page);
    }
    onPageEnter(number);
    // The page fills in its values before its frame is shown.
    entry->page->handle(this, FXSEL(SEL_COMMAND, FXKWizardPage::ID_PAGE_ENTER), nullptr);
    // Must come before updateHeader, which may ask the target for the title and subtitle.
    setTarget(entry->page);
    updateHeader(entry);
    headerFrame_->recalc();
    entry->frame->create();
    onPageShown(number);
    entry->frame->show();
    entry->frame->recalc();
    // Only a widget that exists on the display can take the focus: a text
    // field asks the display for an input context as it gets it.
    if (entry->frame->id() != 0) focusInitial(entry->frame);
  } else if (number != -1) {
    // The number matches no entry, and the old page is gone by now.
    current_ = -1;
    return false;
  }
  current_ = number;
  return true;
}

// Walks the widgets below the frame depth first and gives the focus to the first one marked as
// initial. It climbs through the parents instead of recursing, and stops when it is back at the
// frame; if no widget is marked, the focus is left as it is.
void FXKWizardDialog::focusInitial(FXComposite* frame) {
  for (FXWindow* w = frame->getFirst(); w != nullptr;) {
    if (w->isInitial()) {
      // The toolkit's focus handlers read the event that moved the focus.
      FXEvent event;
      event.type = SEL_FOCUS_SELF;
      w->handle(this, FXSEL(SEL_FOCUS_SELF, 0), &event);
      return;
    }
    if (w->getFirst() != nullptr) {
      w = w->getFirst();
      continue;
    }
    while (w != nullptr && w->getNext() == nullptr && w != frame) w = w->getParent();
    if (w == nullptr || w == frame) return;
    w = w->getNext();
  }
}

void FXKWizardDialog::updateHeader(WizardPageEntry* entry) {
  FXWString title = entry->title;
  if (isAskText(title)) {
    title = FXWString();
    // The page writes its title through the pointer. The text was emptied first, so a page that
    // does not answer gets an empty title and not the marker character.
    handle(this, FXSEL(SEL_COMMAND, ID_PAGE_TITLE), &title);
  }
  FXWString subtitle = entry->subtitle;
  if (isAskText(subtitle)) {
    subtitle = FXWString();
    handle(this, FXSEL(SEL_COMMAND, ID_PAGE_SUBTITLE), &subtitle);
  }
  // The header is mark-up: the title in bold, a blank line, then the subtitle indented.
  FXWString header(u"<bold>");
  header.append(title).append(FXWString(u"\n\n</bold><indent value=3>")).append(subtitle).append(
      FXWString(u"</indent>"));
  headerView_->setText(header);
  const bool exterior = (entry->flags & WIZPAGE_EXTERIOR) != 0;
  // Each kind of page colours only its own panel, then brings that panel to the front.
  if (exterior) {
    sideLabel_->setBackColor(entry->backColor);
    sideBottomLabel_->setBackColor(entry->backColor);
    sidePanel_->setBackColor(entry->backColor);
    switcher_->setCurrent(0);
  } else {
    headerIcon_->setBackColor(entry->backColor);
    headerView_->setBackColor(entry->backColor);
    headerFrame_->setBackColor(entry->backColor);
    headerView_->setTextColor(entry->textColor);
    switcher_->setCurrent(1);
  }
  if (cancel_ != nullptr) cancel_->setText(toFXString(uiText(UiText::WizardCancel)));
  // An exterior page other than the one with id 0 leaves the label of this button as it is.
  if (next_ != nullptr && (!exterior || entry->id == 0)) {
    next_->setText(toFXString(uiText((entry->flags & WIZPAGE_PROCEED) != 0 ? UiText::WizardProceed
                                                                            : UiText::WizardNext)));
  }
  if (back_ != nullptr) {
    // Next pushes the page it leaves, and Back shortens the history, before switchPage runs, so
    // the history already fits the page being entered.
    if (pages_.historyEmpty()) {
      back_->disable();
    } else {
      back_->enable();
    }
  }
}

long FXKWizardDialog::onCmdNext(FXObject*, FXSelector, void*) {
  FXKWizardPage* shown = currentPageObject();
  // A page that answers 0 refuses to go on, for instance while its input is incomplete; the click
  // still counts as handled.
  if (shown != nullptr && shown->handle(this, FXSEL(SEL_COMMAND, FXKWizardPage::ID_PAGE_NEXT), nullptr) == 0) {
    return 1;
  }
  int32_t target = getNextPage(current_);
  // There is no further page: the last one is left first, so onFinish runs after it has heard its
  // leave message.
  if (target == -1) {
    switchPage(-1);
    onFinish();
    return finish(true);
  }
  getApp()->beginWaitCursor();
  int32_t answer = onPageLeave(target);
  // A negative answer redirects: -7 makes 7 the new target, which is then asked about in turn. 0
  // refuses and a positive answer accepts. As 0 has no negative, page 0 cannot be the goal of a
  // redirection.
  while (answer < 0) {
    target = -answer;
    answer = onPageLeave(target);
  }
  getApp()->endWaitCursor();
  if (answer == 0) return 0;
  const int32_t from = current_;
  if (from != -1) {
    WizardPageEntry* left = findPage(from);
    // Pushed before the switch, because switchPage clears the frame and page pointers of an entry
    // that is not kept, and updateHeader looks at the history to set the Back button.
    pages_.push(left != nullptr ? *left : WizardPageEntry(), from);
  }
  getApp()->beginWaitCursor();
  const bool entered = switchPage(target);
  if (!entered && from != -1) {
    // No page to show: back to the page that was left, as if nothing happened.
    pages_.popTo(from);
    // switchPage has left the old page by now, so it is entered again and, unless it is a kept
    // page, built anew.
    switchPage(from);
  }
  getApp()->endWaitCursor();
  return entered ? 1 : 0;
}

long FXKWizardDialog::onCmdBack(FXObject*, FXSelector, void*) {
  if (pages_.historyEmpty()) return 0;
  FXKWizardPage* shown = currentPageObject();
  if (shown != nullptr && shown->handle(this, FXSEL(SEL_COMMAND, FXKWizardPage::ID_PAGE_BACK), nullptr) == 0) {
    return 1;
  }
  const int32_t target = getPrevPage(current_);
  if (!pages_.popTo(target)) return 0;
  if (!canGoBack(target)) return 0;
  // The page being left may have disabled Next, and the earlier page needs it again.
  if (next_ != nullptr) next_->enable();
  const int32_t from = current_;
  if (!switchPage(target)) {
    // The earlier page could not be shown, so the page just left is brought back.
    switchPage(from);
    return 0;
  }
  return 1;
}

long FXKWizardDialog::onCmdCancel(FXObject*, FXSelector, void*) {
  FXKWizardPage* shown = currentPageObject();
  // The page can refuse the cancelling by answering 0.
  if (shown != nullptr && shown->handle(this, FXSEL(SEL_COMMAND, FXKWizardPage::ID_PAGE_CANCEL), nullptr) == 0) {
    return 1;
  }
  return finish(false);
}

long FXKWizardDialog::finish(bool accepted) {
  if (getOwner() != nullptr) {
    // Calls the base class by name to get past this class's message map. Through the virtual
    // handle, ID_CANCEL would arrive at onCmdCancel again, which calls finish, and so on without
    // end.
    return FXDialogBox::handle(this, FXSEL(SEL_COMMAND, accepted ? FXDialogBox::ID_ACCEPT : FXDialogBox::ID_CANCEL),
                               nullptr);
  }
  // Without an owner the wizard is the application's main window, so ending it goes the way of
  // closing the window.
  return onClose(this, FXSEL(SEL_CLOSE, 0), nullptr);
}

long FXKWizardDialog::onClose(FXObject*, FXSelector, void*) {
  // The page shown hears of the closing first; a nonzero answer means that it dealt with it, and
  // the application goes on running.
  if (target != nullptr && target->tryHandle(this, FXSEL(SEL_CLOSE, message), nullptr) != 0) return 1;
  if (!confirmQuit()) return 1;
  getApp()->handle(this, FXSEL(SEL_COMMAND, FXApp::ID_QUIT), nullptr);
  return 1;
}

long FXKWizardDialog::onCmdAbout(FXObject*, FXSelector, void*) {
  onAbout();
  return 1;
}

long FXKWizardDialog::onCmdPageText(FXObject*, FXSelector selector, void* data) {
  // Without a page nobody can supply the text, and the caller's string stays empty.
  if (target == nullptr) return 0;
  const FXSelector pageMessage =
      FXSELID(selector) == ID_PAGE_TITLE ? FXKWizardPage::ID_PAGE_TITLE : FXKWizardPage::ID_PAGE_SUBTITLE;
  // The data is the caller's string, passed on untouched for the page to fill.
  return target->handle(this, FXSEL(SEL_COMMAND, pageMessage), data);
}

long FXKWizardDialog::onWindowMenu(FXObject*, FXSelector, void* data) {
  auto* event = static_cast<FXEvent*>(data);
  if (event == nullptr) return 0;
  FXMenuPane menu(this);
  // Only the part before the first tab is shown: "About\tInfo" would give "About". The toolkit
  // would read the rest as further fields of the menu command.
  new FXMenuCommand(&menu, toFXString(uiText(UiText::AboutMenu).section(0, u'\t')), nullptr, this, ID_ABOUT);
  menu.create();
  menu.popup(nullptr, event->root_x, event->root_y);
  // The menu lives on the stack, so the handler has to wait here until it is closed; returning
  // earlier would destroy it while it is open.
  getApp()->runModalWhileShown(&menu);
  return 1;
}

// Splits the controls' messages by type. The handlers get the number of the page shown in place of
// the control id.
long FXKWizardDialog::onPageControl(FXObject* sender, FXSelector selector, void* data) {
  switch (FXSELTYPE(selector)) {
    case SEL_UPDATE:
      return onUpdPageControl(sender, current_, data);
    case SEL_COMMAND:
      return onCmdPageControl(sender, current_, data);
    // The message map sends three types here, so what is left is SEL_CHANGED.
    default:
      return onChgPageControl(sender, current_, data);
  }
}
