// spinner_test.cpp --- typed sizes, clamping, steps, arrows and keys of the spinners, without a display
#include <memory>
#include <string>
#include <vector>

#include <fxkeys.h>
#include <gtest/gtest.h>

#include "library/fxwstring_fox.h"
#include "library/locale_format.h"
#include "library/string_number.h"
#include "tests/ui/headless_app.h"
#include "ui/app/korvane_app.h"
#include "ui/toolkit/fx_options.h"
#include "ui/widgets/size_spinner.h"
#include "ui/widgets/size_text.h"
#include "ui/widgets/wizard_size_spinner.h"
#include "ui/widgets/wizard_text.h"

namespace {

using namespace FX;

// Drives the spinner widgets and the wizard items built on them by handing them toolkit messages
// directly, with no event loop running. One application and one parent window serve all cases,
// while each case builds its own spinners on the stack. Typed text goes from the text field
// through ID_ENTRY to the parsed, clamped value, and a SpinnerListener records what the target
// hears. With no loop to refresh the widgets, the cases call update() themselves after storing a
// value and before reading the text or step.
constexpr int64_t KB = 1024;
constexpr int64_t GB = KB * KB * KB;
constexpr int64_t TB = GB * KB;

FXKorvaneApp* spinnerApp = nullptr;
FXMainWindow* spinnerWindow = nullptr;

// What the spinner tells its target.
class SpinnerListener : public FXObject {
 public:
  long handle(FXObject*, FXSelector selector, void* ptr) override {
    // SEL_CHANGED carries a pointer to the new int64_t, so the value is copied out during the
    // call.
    if (FXSELTYPE(selector) == SEL_CHANGED) changed.push_back(*static_cast<int64_t*>(ptr));
    if (FXSELTYPE(selector) == SEL_COMMAND) ++commands;
    return 1;
  }
  std::vector<int64_t> changed;
  int commands = 0;
};

class Spinner : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A repeated run of the suite in one process keeps the application and window it already has.
    if (spinnerApp != nullptr) return;
    spinnerApp = stvtest::headless_app();
    ASSERT_TRUE(initLocaleFormats());
    spinnerWindow = new FXMainWindow(spinnerApp, "Spinners");
  }
  // The user types `text` and presses Enter.
  static void type(FXKSpinner& spinner, const std::string& text) {
    // Setting the text does not send a command, so both messages of an Enter are delivered by
    // hand: first to the field itself, then to the spinner with the field as sender.
    spinner.textField()->setText(text.c_str());
    spinner.textField()->handle(spinner.textField(), FXSEL(SEL_COMMAND, 0), nullptr);
    spinner.handle(spinner.textField(), FXSEL(SEL_COMMAND, FXKSpinner::ID_ENTRY), nullptr);
  }
  static bool arrowEnabled(FXKSpinner& spinner, FXArrowButton* arrow) {
    const FXSelector id = arrow == spinner.upArrow() ? FXKSpinner::ID_INCREMENT : FXKSpinner::ID_DECREMENT;
    // The arrow's state is brought up to date by SEL_UPDATE, which must come before isEnabled() or
    // a stale state is read.
    spinner.handle(arrow, FXSEL(SEL_UPDATE, id), nullptr);
    return arrow->isEnabled() != 0;
  }
  // Googletest builds a new fixture for each case, so the counts start empty.
  SpinnerListener listener;
};

TEST_F(Spinner, TypedSizesTakeTheUnitAfterTheNumber) {
  struct Case {
    const char* text;
    int64_t bytes;
  };
  // An unknown word after the number counts as bytes, text without a number gives 0, and a product
  // outside int64_t saturates at the limit of its sign. In "1,024 MB" the comma groups digits:
  // 1024 * 1048576 is exactly 1 GB.
  const Case cases[] = {
      {"2T", 2 * TB},          {"700", 700},          {"512 bytes", 512},   {"1 byte", 1},
      {"1.5 GB", GB * 3 / 2},  {"3 gb", 3 * GB},      {"64 k", 64 * KB},    {"10 Mb", 10 * KB * KB},
      {"  7 KB", 7 * KB},      {"1,024 MB", GB},      {"5 things", 5},      {"abc", 0},
      {"", 0},                 {"-5 GB", -5 * GB},    {"99999999 TB", INT64_MAX}, {"-99999999 TB", INT64_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseSizeText(FXWString::fromUtf8(c.text), stringNumberFormat()), c.bytes) << c.text;
  }
  // A German number format reads the comma as the decimal separator.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> german(icu::NumberFormat::createInstance(icu::Locale::getGermany(), status));
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(parseSizeText(u"1,5 GB", german.get()), 1610612736);
  // Here the point groups digits, so this is 1024 MB and not a little over one.
  EXPECT_EQ(parseSizeText(u"1.024 MB", german.get()), GB);
}

TEST_F(Spinner, ItsOwnTextReadsBackAsTheValue) {
  FXKSpinner spinner(spinnerWindow, 10, &listener, 1, FRAME_SUNKEN | SPIN_SIZE);
  for (int64_t value : {int64_t(512), int64_t(65536), 3 * GB / 2, 2 * TB}) {
    spinner.storeValue(value);
    spinner.update();
    const std::string shown = spinner.textField()->getText().text();
    // Feeding the shown text back in ties the formatter to the parser: a unit written by one must
    // be understood by the other.
    type(spinner, shown);
    // The text rounds to its decimals; within that the value comes back.
    EXPECT_NEAR(double(spinner.getValue()), double(value), double(value) / 1000) << shown;
  }
  spinner.storeValue(512);
  spinner.update();
  EXPECT_EQ(std::string(spinner.textField()->getText().text()), "512 bytes");
  type(spinner, "512 bytes");
  EXPECT_EQ(spinner.getValue(), 512);
}

TEST_F(Spinner, SizeSpinnerClampsWhatIsTypedAndSaysSo) {
  struct Case {
    const char* text;
    bool toMaximum;  // else to the minimum, 64 KB
  };
  const Case cases[] = {{"1 KB", false}, {"abc", false}, {"-5 GB", false}, {"1e30 TB", true},
                        {"99999999999 TB", true}, {"512 bytes", false}};
  for (const Case& c : cases) {
    // A fresh listener for each text lets the check below demand exactly one report, holding the
    // clamped value and not the typed one. It is declared before the spinner so that it outlives
    // the widget that targets it.
    SpinnerListener heard;
    FXKSizeSpinner spinner(spinnerWindow, 10, &heard, 1);
    type(spinner, c.text);
    const int64_t want = c.toMaximum ? spinner.getMaximum() : 65536;
    EXPECT_EQ(spinner.getValue(), want) << c.text;
    EXPECT_EQ(heard.changed, std::vector<int64_t>{want}) << c.text;
  }
  // An explicit range holds only with SPIN_RANGE.
  FXKSizeSpinner ranged(spinnerWindow, 10, &listener, 1, SPIN_SIZE | SPIN_RANGE);
  // The range lies wholly below the usual 64 KB minimum, so 3072 coming back as 2048 and 1 as 1024
  // show that the explicit limits replaced it.
  ranged.setRange(KB, 2 * KB);
  type(ranged, "3 KB");
  EXPECT_EQ(ranged.getValue(), 2 * KB);
  type(ranged, "1 byte");
  EXPECT_EQ(ranged.getValue(), KB);
}

TEST_F(Spinner, ArrowsStepByAHundredthAndStopAtTheLimits) {
  struct Case {
    int64_t value, step;
  };
  // The step is the value divided by 100, rounded down, but at least 1: 250 gives 2, 199 gives 1,
  // and 0 still gives 1.
  for (const Case& c : {Case{0, 1}, Case{250, 2}, Case{199, 1}, Case{100000, 1000}}) {
    FXKSpinner spinner(spinnerWindow, 10, &listener, 1, FRAME_SUNKEN);
    spinner.storeValue(c.value);
    spinner.update();
    EXPECT_EQ(spinner.getStep(), c.step) << c.value;
  }
  FXKSizeSpinner spinner(spinnerWindow, 10, &listener, 1);
  spinner.setValue(65536);
  spinner.update();
  EXPECT_FALSE(arrowEnabled(spinner, spinner.downArrow()));
  EXPECT_TRUE(arrowEnabled(spinner, spinner.upArrow()));
  // The up arrow and the Up key add a step; the key also reaches the target.
  spinner.handle(spinner.upArrow(), FXSEL(SEL_COMMAND, FXKSpinner::ID_INCREMENT), nullptr);
  EXPECT_EQ(spinner.getValue(), 65536 + 655);
  // The value is now 66191, whose hundredth is 661; taking that off gives 65530, so the Down key
  // below has to be clamped.
  spinner.update();
  EXPECT_TRUE(arrowEnabled(spinner, spinner.downArrow()));
  FXEvent key;
  key.type = SEL_KEYPRESS;
  key.code = KEY_Down;
  // The arrow step above used the same listener, so only the difference in the count is
  // meaningful.
  const int commandsBefore = listener.commands;
  spinner.handle(&spinner, FXSEL(SEL_KEYPRESS, 0), &key);
  EXPECT_EQ(spinner.getValue(), 65536);  // a step of 661 would pass the minimum
  EXPECT_EQ(listener.commands, commandsBefore + 1);
  // At the top of the range a step saturates instead of wrapping.
  FXKSpinner top(spinnerWindow, 10, &listener, 1, FRAME_SUNKEN);
  // One below the limit, a step of a hundredth would overflow int64_t by far, which is undefined
  // for signed numbers unless the addition is guarded.
  top.storeValue(INT64_MAX - 1);
  top.update();
  top.increment();
  EXPECT_EQ(top.getValue(), INT64_MAX);
}

TEST_F(Spinner, WizardItemsCarryTheirVariables) {
  int64_t size = 2 * GB;
  FXKWizardSizeSpinner sizeItem(&size, FRAME_SUNKEN | SPIN_SIZE);
  sizeItem.createWidget(spinnerWindow, &listener, 1);
  ASSERT_NE(sizeItem.spinner(), nullptr);
  EXPECT_EQ(sizeItem.spinner()->getValue(), 2 * GB);
  // writeValue() carries the variable into the widget and readValue() carries the widget back,
  // returning true only if the variable changed: 2 GB to 3 GB is a change, a second read is not.
  sizeItem.writeValue();
  EXPECT_EQ(std::string(sizeItem.spinner()->textField()->getText().text()), "2 GB");
  type(*sizeItem.spinner(), "3 GB");
  EXPECT_TRUE(sizeItem.readValue());
  EXPECT_EQ(size, 3 * GB);
  EXPECT_FALSE(sizeItem.readValue());
  EXPECT_EQ(std::string(sizeItem.spinner()->textField()->getText().text()), "3 GB");

  FXWString notes(u"one");
  FXKWizardText framed(&notes, fxOptions(FRAME_SUNKEN, TEXT_READONLY, LAYOUT_FILL_X));
  framed.createWidget(spinnerWindow, &listener, 2);
  auto* text = dynamic_cast<FXText*>(framed.widget);
  ASSERT_NE(text, nullptr);
  // The requested frame style is not put on the text: a parent frame with a plain line surrounds
  // it and takes over the fill hint.
  auto* frame = dynamic_cast<FXVerticalFrame*>(text->getParent());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->getFrameStyle(), FXuint(FRAME_LINE));
  EXPECT_TRUE(frame->getLayoutHints() & LAYOUT_FILL_X);
  framed.writeValue();
  EXPECT_EQ(std::string(text->getText().text()), "one");
  // This changes the widget alone; notes keeps "one" until readValue().
  text->setText("two");
  EXPECT_TRUE(framed.readValue());
  EXPECT_FALSE(framed.readValue());
  EXPECT_EQ(notes.toUtf8(), "two");
  // Read-only stays read-only; a plain text becomes editable again.
  framed.disable();
  framed.enable();
  EXPECT_FALSE(text->isEditable());
  FXKWizardText plain(&notes, 0);
  plain.createWidget(spinnerWindow, &listener, 3);
  plain.disable();
  EXPECT_FALSE(dynamic_cast<FXText*>(plain.widget)->isEditable());
  plain.enable();
  EXPECT_TRUE(dynamic_cast<FXText*>(plain.widget)->isEditable());
}

}  // namespace
