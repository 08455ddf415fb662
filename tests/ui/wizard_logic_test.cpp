// wizard_logic_test.cpp --- page flow, history and page items of the wizard, without a display
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/fxwstring_fox.h"
#include "tests/ui/headless_app.h"
#include "tests/ui/wizard_test_pages.h"
#include "ui/look/scroll_bar.h"
#include "ui/look/scroll_window.h"
#include "ui/app/korvane_app.h"
#include "ui/text/text_view.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_leaf_items.h"

namespace {

using namespace FX;
using stvtest::TestPage;
using stvtest::TestWizard;

// Exercises the wizard's page flow, its history and its page items on a headless application, by
// sending the messages that the buttons and widgets would send. The flow tests describe pages,
// press Next and Back, and compare the current page, the history and the handler's answer. The
// item tests build a tree of items over local variables, show it as a page, and check that
// variables and widgets follow each other. A wizard starts on no page, so each test needs one Next
// before there is a page or a widget to look at. TestPage keeps its switches in static members,
// which are reset before each test.
FXKorvaneApp* theApp = nullptr;

class WizardLogic : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (theApp != nullptr) return;
    theApp = stvtest::headless_app();
  }
  void SetUp() override {
    // These are static and would otherwise carry a refusal or a count from one test into the next.
    TestPage::refuseCreate = false;
    TestPage::refuseCancel = false;
    TestPage::titleQuestions = 0;
  }

  // The wizard takes its last page from the number of descriptions, which fits when the ids run
  // from 0 without gaps. A test with repeated ids has to correct lastPage itself.
  static std::unique_ptr<TestWizard> makeWizard(const std::vector<FXKWizardPageDesc>& pages) {
    auto wizard = std::make_unique<TestWizard>(theApp, u"Test wizard", nullptr, nullptr, nullptr, FXWString(),
                                               FXWString(), 0, WIZARD_BACK | WIZARD_NEXT | WIZARD_CANCEL);
    for (const FXKWizardPageDesc& page : pages) wizard->addPage(page);
    wizard->lastPage = static_cast<int32_t>(pages.size()) - 1;
    return wizard;
  }
  // The answer is the handler's own: 1 when the wizard moved and 0 when it stayed where it was.
  static long next(TestWizard& w) { return w.handle(&w, FXSEL(SEL_COMMAND, FXKWizardDialog::ID_NEXT), nullptr); }
  static long back(TestWizard& w) { return w.handle(&w, FXSEL(SEL_COMMAND, FXKWizardDialog::ID_BACK), nullptr); }
};

FXKWizardPageDesc page(int32_t id, uint32_t flags = 0) {
  FXKWizardPageDesc d;
  d.id = id;
  d.flags = flags;
  d.title = FXWString::fromUtf8("Page " + std::to_string(id));
  return d;
}

// Keeps the order of the wizard's list, newest entry first, so after pages 0, 1 and 2 the result
// is {1, 0}: the current page is not in it.
std::vector<int32_t> historyNumbers(TestWizard& w) {
  std::vector<int32_t> numbers;
  for (const WizardPageEntry& e : w.pageList().history()) numbers.push_back(e.number);
  return numbers;
}

// The page flow as a table: pages, knobs of the wizard, the buttons pressed
// ('N' Next, 'B' Back), and where the wizard ends up.
struct FlowCase {
  const char* name;
  // A page's position in this list is also its id.
  std::vector<uint32_t> pageFlags;
  // May be null, for a wizard left as makeWizard built it.
  std::function<void(TestWizard&)> knobs;
  std::string presses;
  int32_t current;
  std::vector<int32_t> history;  // newest first
  // The answer to the last press only; earlier ones are not looked at.
  long lastAnswer;
};

// googletest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the case.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

class WizardFlow : public WizardLogic, public ::testing::WithParamInterface<FlowCase> {};

// Runs one row of the table: build the pages, turn the knobs, press the buttons, compare.
TEST_P(WizardFlow, EndsOnThePageWithTheHistory) {
  const FlowCase& c = GetParam();
  std::vector<FXKWizardPageDesc> pages;
  for (size_t i = 0; i < c.pageFlags.size(); ++i) pages.push_back(page(static_cast<int32_t>(i), c.pageFlags[i]));
  auto wizard = makeWizard(pages);
  if (c.knobs) c.knobs(*wizard);
  long answer = 0;
  // Whatever is not 'N' counts as Back.
  for (char press : c.presses) answer = press == 'N' ? next(*wizard) : back(*wizard);
  EXPECT_EQ(wizard->currentPage(), c.current);
  EXPECT_EQ(historyNumbers(*wizard), c.history);
  EXPECT_EQ(answer, c.lastAnswer);
  // Back is offered exactly when there is a way back.
  EXPECT_EQ(wizard->backButton()->isEnabled() != 0, !c.history.empty());
}

const FXuint kStart = WIZPAGE_GROUP_START;
const FXuint kMember = WIZPAGE_GROUP_MEMBER;

// The first N only enters page 0. In BackFromGroupStartSkipsMembers, NNNN reaches page 3 with
// history {2, 1, 0}; Back drops the members 2 and 1 and lands on 0. When page 1 is a group start
// as well, Back stops there and leaves {0}. In the redirect cases the leave knob is keyed by the
// page being entered: the -3 for page 1 sends the wizard to page 3, which is asked in turn. A
// refused Back has already popped page 1, so {0} remains, while an unknown number leaves {1, 0}
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Pages, WizardFlow,
    ::testing::Values(
        FlowCase{"FirstPagePushesNothing", {0, 0, 0}, nullptr, "N", 0, {}, 1},
        FlowCase{"NextPushesTheLeftPage", {0, 0, 0}, nullptr, "NNN", 2, {1, 0}, 1},
        FlowCase{"BackReturnsToTheNewestEntry", {0, 0, 0}, nullptr, "NNNB", 1, {0}, 1},
        FlowCase{"BackFromGroupStartSkipsMembers", {0, kMember, kMember, kStart}, nullptr, "NNNNB", 0, {}, 1},
        FlowCase{"GroupStartThatIsAlsoMemberIsAnAnswer",
                 {0, kStart | kMember, kMember, kStart},
                 nullptr,
                 "NNNNB",
                 1,
                 {0},
                 1},
        FlowCase{"OnlySkippedEntriesGoToTheOldest", {kMember, kMember, kStart}, nullptr, "NNNB", 0, {}, 1},
        FlowCase{"NegativeLeaveRedirectsAndAsksAgain",
                 {0, 0, 0, 0},
                 [](TestWizard& w) { w.leave = {{1, -3}, {3, 1}}; },
                 "NN",
                 3,
                 {0},
                 1},
        FlowCase{"RedirectedPageRefusingKeepsTheCurrent",
                 {0, 0, 0, 0},
                 [](TestWizard& w) { w.leave = {{1, -3}, {3, 0}}; },
                 "NN",
                 0,
                 {},
                 0},
        FlowCase{"RefusedGoBackKeepsThePoppedEntriesRemoved",
                 {0, 0, 0, 0},
                 [](TestWizard& w) { w.allowBack = false; },
                 "NNNB",
                 2,
                 {0},
                 0},
        FlowCase{"BackToANumberNotInTheHistoryChangesNothing",
                 {0, 0, 0},
                 [](TestWizard& w) { w.forcedPrevious = 7; },
                 "NNNB",
                 2,
                 {1, 0},
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Two descriptions share id 1; the lookup, the page made and the header all have to agree on the
// later one.
TEST_F(WizardLogic, TwoEntriesWithOneIdFindTheOneAddedLast) {
  FXKWizardPageDesc first = page(1);
  FXKWizardPageDesc second = page(1);
  second.title = FXWString(u"Added last");
  auto wizard = makeWizard({page(0), first, second});
  // makeWizard counted three descriptions and set 2, but the highest id here is 1.
  wizard->lastPage = 1;
  next(*wizard);
  next(*wizard);
  ASSERT_EQ(wizard->currentPage(), 1);
  WizardPageEntry* entry = wizard->findPage(1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->title.toUtf8(), "Added last");
  // The page object hangs on the entry that findPage answers, so the switch used the same entry as
  // the lookup.
  EXPECT_NE(entry->page, nullptr);
  // Only the start is compared, as the header's text may go on after the title.
  EXPECT_EQ(wizard->headerView()->plainText().toUtf8().substr(0, 10), "Added last");
}

// Both failures happen while the next page is being made, after Next was pressed. The wizard then
// has to keep its page, its page object and its history as if nothing had been pressed.
TEST_F(WizardLogic, APageThatCannotBeMadeLeavesTheWizardOnItsPage) {
  // Kind 1 without a class, and a class that refuses its create message.
  FXKWizardPageDesc classless = page(1);
  classless.kind = 1;
  FXKWizardPageDesc refusing = page(2);
  refusing.kind = 2;
  refusing.pageClass = &TestPage::metaClass;
  auto wizard = makeWizard({page(0), classless, refusing});
  next(*wizard);
  EXPECT_EQ(next(*wizard), 0);
  EXPECT_EQ(wizard->currentPage(), 0);
  EXPECT_NE(wizard->currentPageObject(), nullptr);
  EXPECT_TRUE(historyNumbers(*wizard).empty());
  // From page 0 the wizard now goes on to page 2, past the page without a class.
  wizard->next = {{0, 2}};
  TestPage::refuseCreate = true;
  EXPECT_EQ(next(*wizard), 0);
  EXPECT_EQ(wizard->currentPage(), 0);
  EXPECT_TRUE(historyNumbers(*wizard).empty());
  // The same step succeeds once the class agrees, and page 0 is in the history once: the failed
  // attempts left no entries behind.
  TestPage::refuseCreate = false;
  EXPECT_EQ(next(*wizard), 1);
  EXPECT_EQ(wizard->currentPage(), 2);
  EXPECT_EQ(historyNumbers(*wizard), std::vector<int32_t>{0});
}

TEST_F(WizardLogic, UnknownKindsAndFlagBitsAreCarriedAlong) {
  // The high bits belong to no flag the test names; they have to come through without disturbing
  // WIZPAGE_PROCEED beside them.
  FXKWizardPageDesc odd = page(1, 0x12340000 | WIZPAGE_PROCEED);
  // With a page class given, a kind the wizard does not know is still shown.
  odd.kind = 9;
  odd.pageClass = &TestPage::metaClass;
  auto wizard = makeWizard({page(0), odd});
  next(*wizard);
  EXPECT_EQ(next(*wizard), 1);
  EXPECT_EQ(wizard->currentPage(), 1);
  EXPECT_EQ(std::string(wizard->nextButton()->getText().text()), "Proceed");
  EXPECT_EQ(wizard->findPage(1)->flags, 0x12340000u | WIZPAGE_PROCEED);
}

TEST_F(WizardLogic, AskedTitleIsFetchedAtEverySwitch) {
  FXKWizardPageDesc asked = page(1);
  asked.kind = 2;
  asked.pageClass = &TestPage::metaClass;
  // This single character marks a title that the page is asked for, in place of a fixed text.
  asked.title = FXWString(u"\uFFFF");
  auto wizard = makeWizard({page(0), asked, page(2)});
  next(*wizard);
  next(*wizard);
  EXPECT_EQ(TestPage::titleQuestions, 1);
  EXPECT_EQ(wizard->headerView()->plainText().toUtf8().substr(0, 11), "Asked title");
  next(*wizard);
  back(*wizard);
  // Coming back asks again: the first answer is not stored in the entry, so a page can change its
  // title between visits.
  EXPECT_EQ(TestPage::titleQuestions, 2);
}

// Item model.

struct SelectorCase {
  int32_t childId;
  int32_t group;
  // Whether the selector lies within the range of ids that the page handles.
  bool reachesThePage;
};

TEST(WizardSelectors, EncodeAndDecode) {
  // The child id weighs more than the group: child 38 fits with any group up to 255, child 39 only
  // up to group 16. The pairs 39/16 and 39/17 sit on either side of the limit.
  const SelectorCase cases[] = {{0, 0, true},   {0, 255, true},  {38, 0, true},  {38, 255, true},
                                {39, 0, true},  {39, 16, true},  {39, 17, false}, {255, 255, false}};
  for (const SelectorCase& c : cases) {
    const uint32_t selector = wizardItemSelector(c.childId, c.group);
    EXPECT_EQ(selector <= WIZARD_ITEM_LAST, c.reachesThePage) << c.childId << "/" << c.group;
    // Decoding has to give back both numbers even for a selector past the range, so that an error
    // message can name the item.
    WizardItemAddress back = wizardItemAddress(selector);
    EXPECT_EQ(back.childId, c.childId);
    EXPECT_EQ(back.group, c.group);
  }
}

// A wizard of one choose page whose items the test builds.
struct OnePage {
  std::unique_ptr<TestWizard> wizard;
  // Owned by the wizard beside it, so it must not be used once that is gone. Null when the page is
  // not a choose page.
  FXKWizardChoosePage* choosePage = nullptr;
};

class WizardItems : public WizardLogic {
 protected:
  // Hands the items to a wizard of one page and enters it, so ids, bindings and widgets are set
  // when it returns. Unless the flags say otherwise, the wizard owns the tree afterwards.
  OnePage build(FXKWizardContainer* items, uint32_t flags = 0) {
    FXKWizardPageDesc d = page(0, flags);
    d.items = items;
    OnePage p{makeWizard({d})};
    next(*p.wizard);
    p.choosePage = dynamic_cast<FXKWizardChoosePage*>(p.wizard->currentPageObject());
    return p;
  }
  // The widget reports a change as the toolkit would.
  static void click(FXKWizardChoosePage* page, FXWindow* widget) {
    // FOX passes a button's new check state as the message data; the 1 says that it is now
    // checked.
    page->handle(widget, FXSEL(SEL_COMMAND, widget->getSelector()), reinterpret_cast<void*>(1));
  }
};

TEST_F(WizardItems, AutomaticIdsFollowTheLargestAndRadiosShareTheGroupVariable) {
  int32_t choice = 3;
  auto* group = new FXKWizardChooseItem(nullptr, &choice, u"Pick one");
  auto* third = new FXKWizardRadio(3, u"Three", u"The third way.", 0, nullptr);
  auto* fourth = new FXKWizardRadio(-1, u"Four", u"The fourth way.", 0, nullptr);
  auto* fifth = new FXKWizardRadio(-1, u"Five", u"The fifth way.", 0, nullptr);
  group->addItem(third);
  group->addItem(fourth);
  group->addItem(fifth);
  // Passing the group to the constructor links this container to the page as a group of its own.
  // Adding it with addItem would make it part of the first group, as in the test with nested
  // containers.
  auto* about = new FXKWizardVerticalItem(group, nullptr, FXWString());
  auto* description = new FXKWizardDescription(group, &choice, FRAME_GROOVE);
  about->addItem(description);
  OnePage p = build(group);
  ASSERT_NE(p.choosePage, nullptr);
  EXPECT_EQ(third->id, 3);
  // An id of -1 asks for the next number after the largest given one, here 3, hence 4 and 5.
  EXPECT_EQ(fourth->id, 4);
  EXPECT_EQ(fifth->id, 5);
  // The radio was made with a null variable and has taken over the group's.
  EXPECT_EQ(fourth->binding, &choice);
  auto* r3 = dynamic_cast<FXRadioButton*>(third->widget);
  auto* r4 = dynamic_cast<FXRadioButton*>(fourth->widget);
  ASSERT_NE(r3, nullptr);
  ASSERT_NE(r4, nullptr);
  EXPECT_EQ(r3->getCheck(), TRUE);
  EXPECT_EQ(description->view()->plainText().toUtf8(), "The third way.");
  // The user checks "Four": the group's variable follows, "Three" is
  // unchecked and the description shows the chosen radio's.
  r4->setCheck(TRUE);
  // setCheck alone sends no message, so the page has to be told before the variable can follow.
  click(p.choosePage, r4);
  EXPECT_EQ(choice, 4);
  EXPECT_EQ(r3->getCheck(), FALSE);
  EXPECT_EQ(description->view()->plainText().toUtf8(), "The fourth way.");
  // A variable naming no child leaves the description as it was.
  choice = 9;
  // The two groups are updated one by one, because the description sits in the second.
  group->update();
  about->update();
  EXPECT_EQ(description->view()->plainText().toUtf8(), "The fourth way.");
}

// A choose group holding containers, one of them with a group of its own:
// numbering, variables, notifications, enabling and the page's
// leaving and rebuilding reach the children at every depth.
TEST_F(WizardItems, NestedContainersShareTheirGroupsNumberingAndVariable) {
  // The top group's variable; the inner group below has `sub`, and a child without its own takes
  // the nearest one above it.
  int32_t choice = 1;
  int32_t sub = 10;
  FXWString name(u"abc");
  auto* group = new FXKWizardChooseItem(nullptr, &choice, u"Pick one");
  auto* one = new FXKWizardRadio(1, u"One", u"The first way.", 0, nullptr);
  group->addItem(one);
  group->addItem(new FXKWizardRadio(2, u"Two", u"The second way.", 0, nullptr));
  auto* more = new FXKWizardVerticalItem(nullptr, nullptr, u"More ways");
  auto* three = new FXKWizardRadio(-1, u"Three", u"The third way.", 0, nullptr);
  more->addItem(three);
  // A group inside a group: its radios exclude each other but must leave the outer choice alone.
  auto* inner = new FXKWizardChooseItem(nullptr, &sub, FXWString());
  auto* ten = new FXKWizardRadio(10, u"Ten", FXWString(), 0, nullptr);
  auto* eleven = new FXKWizardRadio(11, u"Eleven", FXWString(), 0, nullptr);
  inner->addItem(ten);
  inner->addItem(eleven);
  more->addItem(inner);
  auto* field = new FXKWizardTextField(&name, 12, u"Name", 0);
  more->addItem(field);
  group->addItem(more);
  auto* about = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  auto* description = new FXKWizardDescription(group, nullptr, FRAME_GROOVE);
  about->addItem(description);
  group->addItem(about);
  FXKWizardPageDesc first = page(0);
  first.items = group;
  FXKWizardPageDesc second = page(1);
  // An empty page whose only purpose is to have somewhere to go, so that the first one can be left
  // and entered again.
  second.items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  auto wizard = makeWizard({first, second});
  next(*wizard);
  auto* choosePage = dynamic_cast<FXKWizardChoosePage*>(wizard->currentPageObject());
  ASSERT_NE(choosePage, nullptr);

  // Automatic ids follow the largest id anywhere in the group (11).
  EXPECT_EQ(three->id, 12);
  EXPECT_EQ(field->id, 13);
  EXPECT_EQ(description->id, 14);
  // A child takes the variable of the nearest container that has one.
  EXPECT_EQ(three->binding, &choice);
  EXPECT_EQ(ten->binding, &sub);
  EXPECT_EQ(description->binding, &choice);
  EXPECT_EQ(three->widget->getSelector(), wizardItemSelector(12, 0));
  // The group part is 0 for a radio of the inner group too, since containers added with addItem
  // count as part of the top group. That is why ids have to be unique across the whole tree.
  EXPECT_EQ(eleven->widget->getSelector(), wizardItemSelector(11, 0));
  // The field lies inside `more`, so the search goes down into nested containers.
  EXPECT_EQ(group->findChild(13), field);
  EXPECT_EQ(more->composite->getParent(), group->composite);
  EXPECT_NE(more->labelView, nullptr);
  EXPECT_EQ(dynamic_cast<FXTextField*>(field->widget)->getText(), "abc");
  EXPECT_EQ(dynamic_cast<FXRadioButton*>(ten->widget)->getCheck(), TRUE);
  EXPECT_EQ(description->view()->plainText().toUtf8(), "The first way.");

  // A radio two levels down chooses in the top group: the first radio is
  // unchecked and the description follows.
  dynamic_cast<FXRadioButton*>(three->widget)->setCheck(TRUE);
  click(choosePage, three->widget);
  EXPECT_EQ(choice, 12);
  EXPECT_EQ(dynamic_cast<FXRadioButton*>(one->widget)->getCheck(), FALSE);
  EXPECT_EQ(description->view()->plainText().toUtf8(), "The third way.");
  // The inner group keeps its own variable.
  dynamic_cast<FXRadioButton*>(eleven->widget)->setCheck(TRUE);
  click(choosePage, eleven->widget);
  EXPECT_EQ(sub, 11);
  // Unchanged by the click in the inner group, whose radios write only to `sub`.
  EXPECT_EQ(choice, 12);
  EXPECT_EQ(dynamic_cast<FXRadioButton*>(ten->widget)->getCheck(), FALSE);
  dynamic_cast<FXTextField*>(field->widget)->setText("abcd");
  // Called directly, without the page: the group finds the field by its id and has it read the new
  // text.
  EXPECT_TRUE(group->onChildChanged(13));
  EXPECT_EQ(name.toUtf8(), "abcd");
  // An id that no child has is reported as no change.
  EXPECT_FALSE(group->onChildChanged(99));

  // Disabling the group reaches the deepest widgets, enabling brings them back.
  group->disable();
  for (FXKWizardItem* item : std::vector<FXKWizardItem*>{one, three, ten, field}) {
    EXPECT_FALSE(item->widget->isEnabled()) << item->id;
  }
  // The container's own widget is disabled as well, not just the controls in it.
  EXPECT_FALSE(inner->composite->isEnabled());
  group->enable();
  for (FXKWizardItem* item : std::vector<FXKWizardItem*>{one, three, ten, field}) {
    EXPECT_TRUE(item->widget->isEnabled()) << item->id;
  }

  // Leaving the page: no child keeps a widget, the description no view.
  next(*wizard);
  ASSERT_EQ(wizard->currentPage(), 1);
  // The items outlive the page, but its widgets are gone; a pointer that was kept would dangle
  // until the page is built again.
  EXPECT_EQ(three->widget, nullptr);
  EXPECT_EQ(ten->widget, nullptr);
  EXPECT_EQ(inner->composite, nullptr);
  EXPECT_EQ(description->view(), nullptr);
  // Coming back, the rebuilt widgets show the values chosen.
  back(*wizard);
  ASSERT_EQ(wizard->currentPage(), 0);
  // Ids given automatically are kept, so a rebuild does not number the items anew and the value 12
  // in `choice` still means the same radio.
  EXPECT_EQ(three->id, 12);
  EXPECT_EQ(dynamic_cast<FXRadioButton*>(three->widget)->getCheck(), TRUE);
  // The state comes from `sub`, which is still 11; the old widgets took nothing with them.
  EXPECT_EQ(dynamic_cast<FXRadioButton*>(eleven->widget)->getCheck(), TRUE);
  EXPECT_EQ(dynamic_cast<FXTextField*>(field->widget)->getText(), "abcd");
  EXPECT_EQ(description->view()->plainText().toUtf8(), "The third way.");
}

// Both kinds of scroll area on a page scroll with the look's bars, and
// the swap of the bars leaves the scrolled frame the scroll window's content.
TEST_F(WizardItems, ScrollAreasUseTheLooksScrollWindow) {
  auto* scrolling = new FXKWizardScrollItem(nullptr, nullptr, FXWString());
  scrolling->addItem(new FXKWizardStatic(u"Scrolled", nullptr, 0));
  auto* packer = new FXKWizardItemsPacker(scrolling, WIZPACK_SCROLL, LAYOUT_FILL_X | LAYOUT_FILL_Y, 1, 0, 0, 0, 0,
                                          2, 2, 2, 2, 4, 4);
  auto* packed = new FXKWizardVerticalItem(packer, nullptr, FXWString());
  packed->addItem(new FXKWizardStatic(u"Packed", nullptr, 0));
  // Not stored anywhere, because the first constructor argument already links it into the tree
  // behind `packed`.
  new FXKWizardItemsPacker(packed, WIZPACK_END, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  OnePage p = build(scrolling);
  // The two differ in what composite is: for the scroll item it is the scroll window itself, for
  // the packer it is the frame inside, whose parent is the scroll window.
  for (FXWindow* made : std::vector<FXWindow*>{scrolling->composite, packer->composite->getParent()}) {
    auto* window = dynamic_cast<FXKScrollWindow*>(made);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(dynamic_cast<FXKScrollBar*>(window->verticalScrollBar()), nullptr);
    EXPECT_NE(dynamic_cast<FXKScrollBar*>(window->horizontalScrollBar()), nullptr);
  }
  // A scroll window treats its bars as children too, so swapping them could have changed which
  // child counts as the content.
  EXPECT_EQ(dynamic_cast<FXScrollWindow*>(packer->composite->getParent())->contentWindow(), packer->composite);
  EXPECT_EQ(packed->composite->getParent(), packer->composite);
}

// The fewer the choices, the wider the gaps: two radios get 15 pixels, three get 11 and four get
// 9.
TEST_F(WizardItems, ChooseGroupsSpreadTheirChoices) {
  int32_t a = 0, b = 0, c = 0;
  auto* two = new FXKWizardChooseItem(nullptr, &a, FXWString());
  auto* three = new FXKWizardChooseItem(two, &b, FXWString());
  auto* four = new FXKWizardChooseItem(three, &c, FXWString());
  FXKWizardChooseItem* groups[] = {two, three, four};
  for (int g = 0; g < 3; ++g) {
    // Group g receives g + 2 radios. The groups linked behind one another are not counted as
    // choices, or the spacings would not match these numbers.
    for (int i = 0; i < g + 2; ++i) groups[g]->addItem(new FXKWizardRadio(-1, u"Choice", FXWString(), 0, nullptr));
  }
  OnePage p = build(two);
  EXPECT_EQ(dynamic_cast<FXPacker*>(two->composite)->getVSpacing(), 15);
  EXPECT_EQ(dynamic_cast<FXPacker*>(three->composite)->getVSpacing(), 11);
  EXPECT_EQ(dynamic_cast<FXPacker*>(four->composite)->getVSpacing(), 9);
}

TEST_F(WizardItems, SliderComboTextAndColourItems) {
  int32_t level = 2;
  int32_t entry = 1;
  FXWString name(u"abc");
  FXWString nothing;
  FXColor wellColour = 0;
  auto* group = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  // The range 1 to 5 in steps of 1 gives the five labels that are checked below.
  auto* slider = new FXKWizardSlider(-1, u"Level", FXWString(), SLIDER_HORIZONTAL, &level, 1, 5, 1);
  auto* combo = new FXKWizardComboBox(&entry, 10, 3, COMBOBOX_STATIC);
  auto* field = new FXKWizardTextField(&name, 12, u"Name", 0);
  auto* unbound = new FXKWizardTextField(nullptr, 12, u"Other", 0);
  auto* unkeyed = new FXKWizardSetColor(nullptr, FXWString(), 0xFF00FF00, u"Colour", 0);
  // Written before the page is built, because the colour items read their entry when they are
  // filled.
  theApp->settings().writeStringEntry("SETTINGS", "COLOR_TEST", "abc");
  auto* garbled = new FXKWizardSetColor(nullptr, u"COLOR_TEST", 0xFF0000FF, u"Colour", 0);
  // Shares the key with the item before it but also has a variable, and the variable wins: the
  // well shows its 0 and neither the entry nor the default.
  auto* bound = new FXKWizardSetColor(&wellColour, u"COLOR_TEST", 0xFF0000FF, u"Colour", 0);
  for (FXKWizardItem* item : std::vector<FXKWizardItem*>{slider, combo, field, unbound, unkeyed, garbled, bound}) {
    group->addItem(item);
  }
  OnePage p = build(group);
  // Ticks "1" to "5" under the slider, which shows its variable.
  std::vector<std::string> ticks;
  for (FXWindow* w = slider->ticks()->getFirst(); w != nullptr; w = w->getNext()) {
    ticks.push_back(dynamic_cast<FXLabel*>(w)->getText().text());
  }
  EXPECT_EQ(ticks, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(dynamic_cast<FXSlider*>(slider->widget)->getValue(), 2);
  // A combo box keeps its entry when the variable is past the end.
  auto* box = dynamic_cast<FXComboBox*>(combo->widget);
  // The box is empty after the build, so its entries are added here and the variable is written
  // once more to select one.
  for (const char* text : {"one", "two", "three"}) box->appendItem(text);
  combo->writeValue();
  EXPECT_EQ(box->getCurrentItem(), 1);
  entry = 7;
  // The value 7 is past the three entries, and writing it must leave entry 1 selected.
  combo->writeValue();
  EXPECT_EQ(box->getCurrentItem(), 1);
  entry = 2;
  combo->writeValue();
  EXPECT_EQ(box->getCurrentItem(), 2);
  // The field shows its text, reports typing once, and a field without a
  // variable never reports a change.
  auto* text = dynamic_cast<FXTextField*>(field->widget);
  EXPECT_EQ(std::string(text->getText().text()), "abc");
  text->setText("abcd");
  EXPECT_TRUE(field->readValue());
  // The first reading stored the text in the variable, so the second finds both alike.
  EXPECT_FALSE(field->readValue());
  EXPECT_EQ(name.toUtf8(), "abcd");
  dynamic_cast<FXTextField*>(unbound->widget)->setText("typed");
  // With no variable to compare with or to store into, typed text is not a change.
  EXPECT_FALSE(unbound->readValue());
  // Colours: no key shows 0, an entry that is no number the default.
  EXPECT_EQ(dynamic_cast<FXColorWell*>(unkeyed->widget)->getRGBA(), 0u);
  EXPECT_EQ(dynamic_cast<FXColorWell*>(garbled->widget)->getRGBA(), 0xFF0000FFu);
  dynamic_cast<FXColorWell*>(garbled->widget)->setRGBA(0xFF102030);
  EXPECT_TRUE(garbled->readValue());
  // The entry is stored as a signed decimal number: 0xFF102030 is written as -15720400.
  EXPECT_EQ(std::string(theApp->settings().readStringEntry("SETTINGS", "COLOR_TEST", "")),
            std::to_string(static_cast<int32_t>(0xFF102030u)));
  EXPECT_EQ(dynamic_cast<FXColorWell*>(bound->widget)->getRGBA(), 0u);
}

// An id or group too large for the range of selectors would send a widget's message to the wrong
// place, so the build ends the process with a message naming the item.
TEST_F(WizardItems, AnItemIdBeyond255StopsThePageBuild) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The block runs in a child process, so neither the broken tree nor the abort touches this one.
  // The number 300 is beyond 255 whatever the group.
  EXPECT_DEATH(
      {
        int32_t choice = 0;
        auto* group = new FXKWizardChooseItem(nullptr, &choice, FXWString());
        group->addItem(new FXKWizardRadio(300, u"Far", FXWString(), 0, nullptr));
        build(group);
      },
      "item 300");
  // Child 39 still fits in the first group, number 0. Seventeen linked containers take the numbers
  // 1 to 17, so the last group is 18, and child 39 fits only up to group 16.
  EXPECT_DEATH(
      {
        int32_t choice = 0;
        auto* group = new FXKWizardChooseItem(nullptr, &choice, FXWString());
        group->addItem(new FXKWizardRadio(39, u"Past the range", FXWString(), 0, nullptr));
        FXKWizardContainer* last = group;
        for (int i = 0; i < 17; ++i) last = new FXKWizardVerticalItem(last, nullptr, FXWString());
        auto* late = new FXKWizardChooseItem(last, &choice, FXWString());
        late->addItem(new FXKWizardRadio(39, u"Past the range", FXWString(), 0, nullptr));
        build(group);
      },
      "item 39 of group 18");
}

TEST_F(WizardItems, KindOneAndKeptItemTreesStayTheCallers) {
  int32_t choice = 1;
  // Owned here: the wizard must neither free them (a double free under
  // ASan) nor be the only one to know them (a leak).
  std::unique_ptr<FXKWizardContainer> kept(new FXKWizardChooseItem(nullptr, &choice, FXWString()));
  kept->addItem(new FXKWizardRadio(1, u"One", FXWString(), 0, nullptr));
  std::unique_ptr<FXKWizardContainer> classItems(new FXKWizardVerticalItem(nullptr, nullptr, FXWString()));
  classItems->addItem(new FXKWizardStatic(u"Static", nullptr, 0));
  auto* owned = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());  // the wizard's
  owned->addItem(new FXKWizardStatic(u"Owned", nullptr, 0));
  // WIZPAGE_KEEP_ITEMS leaves the tree with the caller; WIZPAGE_KEEP keeps the page and its
  // widgets while another page is shown.
  FXKWizardPageDesc keptPage = page(0, WIZPAGE_KEEP_ITEMS | WIZPAGE_KEEP);
  keptPage.items = kept.get();
  FXKWizardPageDesc classPage = page(1);
  classPage.kind = 1;
  classPage.pageClass = &TestPage::metaClass;
  // No flag is set here: for a page of kind 1 the items stay the caller's anyway.
  classPage.items = classItems.get();
  FXKWizardPageDesc ownedPage = page(2);
  ownedPage.items = owned;
  auto wizard = makeWizard({keptPage, classPage, ownedPage});
  next(*wizard);
  next(*wizard);
  next(*wizard);
  EXPECT_EQ(wizard->currentPage(), 2);
  // The kept page keeps its object and its widgets while hidden.
  EXPECT_NE(wizard->findPage(0)->page, nullptr);
  // On a page without WIZPAGE_KEEP this pointer would be null after leaving, as in the test with
  // nested containers.
  EXPECT_NE(kept->firstChild->widget, nullptr);
  back(*wizard);
  back(*wizard);
  EXPECT_EQ(wizard->currentPage(), 0);
  // The wizard goes while both trees are still held here, so the next line reads an item that has
  // to have survived it.
  wizard.reset();
  EXPECT_EQ(kept->firstChild->id, 1);
}

}  // namespace
