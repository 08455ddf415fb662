// wizard_window_test.cpp --- a five-page wizard on screen, driven with xdotool as a user would
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "library/fxwstring_fox.h"
#include "tests/support/run.h"
#include "tests/support/wait.h"
#include "tests/support/x/wizard_window.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/window_fixture.h"
#include "tests/ui/wizard_test_pages.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_leaf_items.h"

namespace {

using namespace FX;
using stvtest::TestPage;
using stvtest::TestWizard;
using stvtest::WindowTest;
using stvtest::xdotool;

constexpr FXColor kWelcomeBlue = FXRGB(0x00, 0x33, 0x99);
constexpr FXColor kHeaderYellow = FXRGB(0xFF, 0xFF, 0xE0);

// The variables the test wizard's pages are bound to.
struct Answers {
  FXWString name;
  int32_t way = 1;
};

// Welcome (exterior), name and way, an asked title, a Proceed page, finish (exterior).
void describePages(TestWizard& wizard, Answers& answers) {
  FXKWizardPageDesc welcome;
  welcome.id = 0;
  welcome.flags = WIZPAGE_EXTERIOR;
  welcome.backColor = kWelcomeBlue;
  welcome.title = FXWString(u"Welcome");
  welcome.items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  welcome.items->addItem(new FXKWizardTextView(u"<b>Welcome</b> to the test wizard.", LAYOUT_FILL_X));
  wizard.addPage(welcome);

  FXKWizardPageDesc choose;
  choose.id = 1;
  choose.title = FXWString(u"Your name");
  choose.subtitle = FXWString(u"Type your name and choose a way.");
  choose.backColor = kHeaderYellow;
  auto* fields = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  fields->addItem(new FXKWizardTextField(&answers.name, 20, u"Name:", FRAME_SUNKEN | FRAME_THICK));
  auto* ways = new FXKWizardChooseItem(fields, &answers.way, u"Choose a way:");
  ways->addItem(new FXKWizardRadio(1, u"First way", u"The first way is short.", RADIOBUTTON_NORMAL, nullptr));
  ways->addItem(new FXKWizardRadio(2, u"Second way", u"The second way is long.", RADIOBUTTON_NORMAL, nullptr));
  auto* about = new FXKWizardVerticalItem(ways, nullptr, FXWString());
  about->addItem(new FXKWizardDescription(ways, &answers.way, fxOptions(FRAME_GROOVE, LAYOUT_FILL_X)));
  choose.items = fields;
  wizard.addPage(choose);

  FXKWizardPageDesc asked;
  asked.id = 2;
  asked.kind = 2;
  asked.pageClass = &TestPage::metaClass;
  asked.title = FXWString(u"\uFFFF");
  asked.items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  asked.items->addItem(new FXKWizardTextView(u"A page whose title is asked.", 0));
  wizard.addPage(asked);

  FXKWizardPageDesc ready;
  ready.id = 3;
  ready.flags = WIZPAGE_PROCEED;
  ready.title = FXWString(u"Ready");
  wizard.addPage(ready);

  FXKWizardPageDesc done;
  done.id = 4;
  done.flags = WIZPAGE_EXTERIOR;
  done.backColor = kWelcomeBlue;
  done.title = FXWString(u"Done");
  wizard.addPage(done);
}

constexpr FXuint kWizardOptions =
    WIZARD_BACK | WIZARD_NEXT | WIZARD_CANCEL | DECOR_TITLE | DECOR_BORDER | DECOR_CLOSE;

class WizardWindow : public WindowTest {
 protected:
  void SetUp() override {
    TestPage::refuseCancel = false;
    TestPage::titleQuestions = 0;
  }

  // Waits until the wizard shows page `number`.
  static bool waitForPage(TestWizard& wizard, int32_t number) {
    return waitOnGui([&] { return wizard.currentPage() == number; });
  }
  // The colour of the pixel `dx`, `dy` inside `window`.
  static unsigned long pixelIn(FXWindow* window, FXint dx, FXint dy) {
    FXint x = 0, y = 0;
    onGui([&] { window->translateCoordinatesTo(x, y, app()->getRootWindow(), dx, dy); });
    return stvtest::pixel_at(x, y);
  }
};

TEST_F(WizardWindow, UserWalksThroughAndFindsHisValuesAgain) {
  Answers answers;
  TestWizard wizard(mainWindow(), u"Test wizard", nullptr, nullptr, nullptr, FXWString(), FXWString(), 0,
                    kWizardOptions, 10, 10, 600, 440);
  describePages(wizard, answers);
  FXuint result = 99;
  bool backOnFirst = true;
  std::vector<FXint> widths;
  unsigned long sideColour = 0, headerColour = 0;
  bool titleBold = false, subtitleIndented = false;
  std::string nameShown, nextOnProceed;
  bool secondChecked = false, firstChecked = true;
  driveModal([&] { result = wizard.execute(PLACEMENT_SCREEN); }, [&] {
    unsigned long id = waitForWindow("Test wizard");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitForPage(wizard, 0));
    onGui([&] {
      backOnFirst = wizard.backButton()->isEnabled() != 0;
      for (FXButton* b : {wizard.backButton(), wizard.nextButton(), wizard.cancelButton()}) {
        widths.push_back(b->getWidth());
      }
    });
    // Painted once the GUI thread has got to it.
    waitUntil([&] {
      sideColour = pixelIn(wizard.sidePanel(), 2, 2);
      return sideColour == 0x003399u;
    });
    shoot("wizard_welcome", id);

    clickOn(wizard.nextButton());
    ASSERT_TRUE(waitForPage(wizard, 1));
    waitUntil([&] {
      headerColour = pixelIn(wizard.headerFrame(), 1, 1);
      return headerColour == 0xFFFFE0u;
    });
    FXTextField* field = nullptr;
    FXWindow* second = nullptr;
    onGui([&] {
      FXKTextView* header = wizard.headerView();
      titleBold = (header->markup().styleAt(0).flags & text_style::kBold) != 0;
      const auto& lines = header->lines();
      subtitleIndented = lines.size() >= 2 &&
                         header->markup().runs()[lines.back().firstRun].x >
                             header->markup().runs()[lines.front().firstRun].x;
      auto* page = dynamic_cast<FXKWizardChoosePage*>(wizard.currentPageObject());
      field = dynamic_cast<FXTextField*>(page->items()->firstChild->widget);
      second = page->items()->next->findChild(2)->widget;
    });
    shoot("wizard_inner", id);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(second, nullptr);
    clickOn(field);
    xdotool("type --delay 40 abc");
    clickOn(second);

    clickOn(wizard.nextButton());
    ASSERT_TRUE(waitForPage(wizard, 2));
    clickOn(wizard.backButton());
    ASSERT_TRUE(waitForPage(wizard, 1));
    onGui([&] {
      auto* page = dynamic_cast<FXKWizardChoosePage*>(wizard.currentPageObject());
      nameShown = dynamic_cast<FXTextField*>(page->items()->firstChild->widget)->getText().text();
      secondChecked = dynamic_cast<FXRadioButton*>(page->items()->next->findChild(2)->widget)->getCheck() == TRUE;
      firstChecked = dynamic_cast<FXRadioButton*>(page->items()->next->findChild(1)->widget)->getCheck() == TRUE;
    });
    shoot("wizard_back", id);

    clickOn(wizard.nextButton());
    ASSERT_TRUE(waitForPage(wizard, 2));
    clickOn(wizard.nextButton());
    ASSERT_TRUE(waitForPage(wizard, 3));
    onGui([&] { nextOnProceed = wizard.nextButton()->getText().text(); });
    shoot("wizard_proceed", id);
    clickOn(wizard.nextButton());
    ASSERT_TRUE(waitForPage(wizard, 4));
    clickOn(wizard.nextButton());
  });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(wizard.finished, 1);
  EXPECT_FALSE(backOnFirst);
  ASSERT_EQ(widths.size(), 3u);
  for (FXint w : widths) {
    EXPECT_EQ(w, widths[0]);
    EXPECT_GE(w, 70);
  }
  EXPECT_EQ(sideColour, 0x003399u);
  EXPECT_EQ(headerColour, 0xFFFFE0u);
  EXPECT_TRUE(titleBold);
  EXPECT_TRUE(subtitleIndented);
  EXPECT_EQ(nameShown, "abc");
  EXPECT_TRUE(secondChecked);
  EXPECT_FALSE(firstChecked);
  EXPECT_EQ(nextOnProceed, "Proceed");
  EXPECT_EQ(TestPage::titleQuestions, 2);  // asked at each of the two visits
  EXPECT_EQ(answers.name.toUtf8(), "abc");
  EXPECT_EQ(answers.way, 2);
}

// The waits of the window cases fail at once, with a screenshot, when what
// they wait for does not come: a click that the program handles and that
// turns no page is seen within seconds, not after the minute a page may take
// to come, and a button that stays off fails its wait.
TEST_F(WizardWindow, WaitsForAPageOrAButtonFailAtOnceWhenNothingComes) {
  Answers answers;
  TestWizard wizard(mainWindow(), u"Waited wizard", nullptr, nullptr, nullptr, FXWString(), FXWString(), 0,
                    kWizardOptions, 10, 10, 600, 440);
  describePages(wizard, answers);
  bool turned = false;
  driveModal([&] { wizard.execute(PLACEMENT_SCREEN); }, [&] {
    const unsigned long id = waitForWindow("Waited wizard");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitForPage(wizard, 0));
    // The buttons' middles in the window.
    FXint backX = 0, nextX = 0, buttonY = 0;
    onGui([&] {
      FXButton* back = wizard.backButton();
      FXButton* next = wizard.nextButton();
      back->translateCoordinatesTo(backX, buttonY, &wizard, back->getWidth() / 2, back->getHeight() / 2);
      next->translateCoordinatesTo(nextX, buttonY, &wizard, next->getWidth() / 2, next->getHeight() / 2);
    });
    // A click on the welcome page's side panel turns nothing.
    const auto clicked = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(
        (void)stvtest::page_turns_after(id, [&] { stvtest::click_in(id, 80, 200); }, "side-panel"),
        "turned no page");
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(20))
        << "a click that turns nothing is seen at once";
    // Back is off on the first page.
    EXPECT_NONFATAL_FAILURE((void)stvtest::wait_for_button(id, backX, buttonY, "back", std::chrono::seconds(2)),
                            "stayed off");
    turned = stvtest::turn_page(id, nextX, buttonY, "next") && waitForPage(wizard, 1);
    clickOn(wizard.cancelButton());
  });
  EXPECT_TRUE(turned) << "Next turns the page";
}

TEST_F(WizardWindow, CloseAsksConfirmQuitAndARefusingPageKeepsCancelOut) {
  Answers answers;
  auto* wizard = new TestWizard(app(), u"Closing wizard", nullptr, nullptr, nullptr, FXWString(), FXWString(), 0,
                                kWizardOptions, 10, 10, 600, 440);
  describePages(*wizard, answers);
  wizard->next = {{-1, 2}};  // starts on the page that refuses Cancel
  wizard->mayQuit = false;
  TestPage::refuseCancel = true;
  bool openAfterCancel = false, openAfterClose = false;
  int aboutsAfterMenu = 0;
  FXuint result = 99;
  driveModal([&] { result = wizard->execute(PLACEMENT_SCREEN); }, [&] {
    unsigned long id = waitForWindow("Closing wizard");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitForPage(*wizard, 2));
    clickOn(wizard->cancelButton());
    stvtest::caught_up(id);
    onGui([&] { openAfterCancel = wizard->shown() != 0 && wizard->currentPage() == 2; });
    stvtest::send_wm_delete(id);
    stvtest::caught_up(id);
    onGui([&] { openAfterClose = wizard->shown() != 0; });
    // The window menu: a right-click in the header offers "About...".
    const std::set<unsigned long> shown = stvtest::shown_windows();
    clickOn(wizard->headerView(), 3);
    ASSERT_NE(stvtest::wait_for_new_window(shown), 0u) << "the window menu";
    stvtest::settle(id);
    shoot("wizard_about_menu", id);
    xdotool("mousemove_relative --sync 12 8");
    xdotool("click 1");
    stvtest::caught_up(id);
    onGui([&] {
      aboutsAfterMenu = wizard->abouts;
      wizard->mayQuit = true;
    });
    stvtest::send_wm_delete(id);
  });
  EXPECT_TRUE(openAfterCancel);
  EXPECT_TRUE(openAfterClose);
  EXPECT_EQ(aboutsAfterMenu, 1);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(wizard->finished, 0);
  delete wizard;
}

// A choose group holding a row container whose field is the page's default:
// the field has the keyboard when the page shows, a radio in the row
// chooses in the group, and the description further down follows it.
TEST_F(WizardWindow, NestedContainersTakeTheKeyboardAndTheChoice) {
  FXWString name;
  int32_t way = 1;
  TestWizard wizard(mainWindow(), u"Nested wizard", nullptr, nullptr, nullptr, FXWString(), FXWString(), 0,
                    kWizardOptions, 10, 10, 560, 400);
  FXKWizardPageDesc only;
  only.id = 0;
  only.title = FXWString(u"Nested groups");
  auto* ways = new FXKWizardChooseItem(nullptr, &way, u"Choose a way:");
  ways->addItem(new FXKWizardRadio(1, u"First way", u"The first way is short.", RADIOBUTTON_NORMAL, nullptr));
  auto* row = new FXKWizardHorizontalItem(nullptr, nullptr, FXWString());
  auto* second = new FXKWizardRadio(2, u"Second way", u"The second way is long.", RADIOBUTTON_NORMAL, nullptr);
  row->addItem(second);
  auto* field = new FXKWizardTextField(&name, 16, u"Name:", FRAME_SUNKEN | FRAME_THICK);
  field->setDefault();
  row->addItem(field);
  ways->addItem(row);
  auto* about = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  auto* description = new FXKWizardDescription(ways, nullptr, fxOptions(FRAME_GROOVE, LAYOUT_FILL_X));
  about->addItem(description);
  ways->addItem(about);
  only.items = ways;
  wizard.addPage(only);
  FXKWizardPageDesc last;
  last.id = 1;
  last.title = FXWString(u"Done");
  wizard.addPage(last);
  wizard.lastPage = 1;
  std::string described;
  FXuint result = 99;
  driveModal([&] { result = wizard.execute(PLACEMENT_SCREEN); }, [&] {
    unsigned long id = waitForWindow("Nested wizard");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitForPage(wizard, 0));
    // Keys go to the wizard's window; the field has them without a click.
    pressKeys(id, "x y z");
    clickOn(second->widget);
    stvtest::settle(id);
    onGui([&] { described = description->view()->plainText().toUtf8(); });
    shoot("wizard_nested", id);
    clickOn(wizard.nextButton());
    ASSERT_TRUE(waitForPage(wizard, 1));
    clickOn(wizard.nextButton());
  });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(name.toUtf8(), "xyz");
  EXPECT_EQ(way, 2);
  EXPECT_EQ(described, "The second way is long.");
}

// The frame keeps its window's place and size in the section it is given: a
// stored geometry is the window's on screen, and where it was moved and
// sized to is stored when the window goes. Three of the four entries restore
// nothing; a window without a section stores nothing.
TEST_F(WizardWindow, GeometryComesBackFromItsSectionAndIsSavedWhenTheWindowGoes) {
  FXKRegistry& settings = app()->settings();
  auto stored = [&](const char* section) {
    std::map<std::string, FXint> out;
    for (const char* key : {"X", "Y", "Width", "Height"})
      if (settings.existingEntry(section, key)) out[key] = settings.readIntEntry(section, key, 0);
    return out;
  };
  using Geometry = std::map<std::string, FXint>;
  auto geometryOf = [](FXWindow& w) {
    return Geometry{{"X", w.getX()}, {"Y", w.getY()}, {"Width", w.getWidth()}, {"Height", w.getHeight()}};
  };

  // Given "X", "Y" and "Width" only: the window keeps what it was made with.
  {
    settings.deleteSection("GeometryPartial");
    for (auto [key, value] : Geometry{{"X", 300}, {"Y", 200}, {"Width", 500}})
      settings.writeIntEntry("GeometryPartial", key.c_str(), value);
    Answers answers;
    TestWizard wizard(mainWindow(), u"Partial wizard", nullptr, nullptr, nullptr, FXWString(), FXWString(), 0,
                      kWizardOptions, 10, 10, 600, 440);
    describePages(wizard, answers);
    wizard.setGeometrySection(FXWString(u"GeometryPartial"));
    wizard.create();
    EXPECT_FALSE(wizard.geometryRestored());
    EXPECT_EQ(geometryOf(wizard), (Geometry{{"X", 10}, {"Y", 10}, {"Width", 600}, {"Height", 440}}));
    wizard.destroy();
    EXPECT_EQ(stored("GeometryPartial"), (Geometry{{"X", 10}, {"Y", 10}, {"Width", 600}, {"Height", 440}}));
  }

  // No section: nothing is written.
  {
    const FXint sections = settings.no();
    Answers answers;
    TestWizard wizard(mainWindow(), u"Plain wizard", nullptr, nullptr, nullptr, FXWString(), FXWString(), 0,
                      kWizardOptions, 10, 10, 600, 440);
    describePages(wizard, answers);
    wizard.create();
    EXPECT_FALSE(wizard.geometryRestored());
    wizard.destroy();
    EXPECT_EQ(settings.no(), sections);
  }

  // All four: the window opens there, on the X server too; after a move and
  // a resize the section holds the new place and size.
  settings.deleteSection("GeometryFull");
  for (auto [key, value] : Geometry{{"X", 120}, {"Y", 90}, {"Width", 520}, {"Height", 380}})
    settings.writeIntEntry("GeometryFull", key.c_str(), value);
  Answers answers;
  TestWizard wizard(mainWindow(), u"Geometry wizard", nullptr, nullptr, nullptr, FXWString(), FXWString(), 0,
                    kWizardOptions | DECOR_RESIZE, 10, 10, 600, 440);
  describePages(wizard, answers);
  wizard.setGeometrySection(FXWString(u"GeometryFull"));
  wizard.create();
  EXPECT_TRUE(wizard.geometryRestored());
  wizard.show(PLACEMENT_DEFAULT);
  std::string onScreen;
  bool moved = false;
  driveWhileLooping([&] {
    const unsigned long id = waitForWindow("Geometry wizard");
    ASSERT_NE(id, 0u);
    onScreen = stvtest::run({"xdotool", "getwindowgeometry", "--shell", std::to_string(id)}).out;
    // Without a window manager the toolkit takes no position from the X
    // server's notices: the move is the toolkit's, the resize the server's.
    onGui([&] { wizard.move(200, 150); });
    xdotool("windowsize " + std::to_string(id) + " 560 420");
    moved = waitOnGui([&] { return wizard.getX() == 200 && wizard.getY() == 150 && wizard.getWidth() == 560 &&
                                   wizard.getHeight() == 420; });
  });
  EXPECT_NE(onScreen.find("X=120\nY=90\nWIDTH=520\nHEIGHT=380"), std::string::npos) << onScreen;
  EXPECT_TRUE(moved);
  wizard.hide();
  wizard.destroy();
  EXPECT_EQ(stored("GeometryFull"), (Geometry{{"X", 200}, {"Y", 150}, {"Width", 560}, {"Height", 420}}));
}

}  // namespace
