// The box of an engine error met while restoring, read back from the shown
// window: the engine's text and the advice stay apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "library/message_catalog.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_flavour.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/gui_drive.h"
#include "tests/ui/ui_catalogue.h"
#include "ui/dialogs/message_box.h"
#include "ui/text/text_view.h"

namespace {

// Raises one engine error box per case in a real window and checks that it shows the engine's
// text, a blank line and then the advice from the message catalogue. The suite creates one
// application on a test display. The test hands drive_gui two callbacks: one calls
// reportOperationError, the other waits for the box, reads it and closes it with Return. What was
// read comes back through a local string, which is compared once drive_gui has returned.
TallowinApp* theApp = nullptr;
stvtest::TempDir* scratch = nullptr;

void shot(const std::string& name, unsigned long window) {
  const char* binary = std::getenv("STV_BINARY_DIR");
  const std::string dir = std::string(binary != nullptr ? binary : ".") + "/screenshots";
  std::filesystem::create_directories(dir);
  stvtest::screenshot(dir + "/stvmark-" + name + ".png", window);
}

class RestoreTexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    flavour_.emplace("nt");
    stvtest::start_x_display();
    stvtest::install_ui_catalogue();
    scratch = new stvtest::TempDir;
    setenv("STAVEMARK_HOME", scratch->path().c_str(), 1);
    theApp = new TallowinApp;
    // The application outlives this function, so the argument count, the name and the array it is
    // given have static storage.
    static int argc = 1;
    static char name[] = "app_restore_texts_window_test";
    static char* argv[] = {name, nullptr};
    theApp->init(argc, argv);
    theApp->create();
  }

  static inline std::optional<stvtest::WindowsFlavour> flavour_;
};

// A read or write error during a restore: the engine's text, then its
// advice as a paragraph of its own.
TEST_F(RestoreTexts, ErrorBoxKeepsTheErrorAndItsAdviceApart) {
  struct Case {
    uint32_t code;
    const char* english;
    uint32_t advice;
  };
  theApp->wizard->action = kActionRestore;
  for (const Case& c : {Case{4, "Write error", 1153}, Case{3, "Read error", 1152}}) {
    SCOPED_TRACE(c.code);
    std::string text;
    auto report = [&] { theApp->reportOperationError(0, 0, false, c.code, c.english, false); };
    stvtest::drive_gui(*theApp, [&] {
      const unsigned long box = stvtest::wait_for_window("^Error$");
      // A failed assertion leaves only this callback. The text then stays empty, so the comparison
      // after drive_gui fails as well.
      ASSERT_NE(box, 0u);
      shot("restore-error-" + std::to_string(c.code), box);
      // The window list and the text view belong to the GUI thread, so they are read there and
      // only a plain string is carried out.
      theApp->callOnGuiThread([&] {
        for (FX::FXWindow* w = theApp->getRootWindow()->getFirst(); w != nullptr; w = w->getNext())
          if (auto* message = dynamic_cast<FXKMessageBox*>(w); message != nullptr && message->shown())
            text = message->textView()->plainText().toUtf8();
      });
      stvtest::press_keys(box, "Return");
      EXPECT_TRUE(stvtest::wait_for_window_gone(box)) << "Return closes the box";
    }, report);
    EXPECT_EQ(text, std::string(c.english) + "\n\n" + FXWString(messageText(c.advice)).toUtf8());
  }
  // The wizard lives as long as the suite's application, so the restore action would otherwise
  // remain set after this test.
  theApp->wizard->action = kActionCreate;
}

}  // namespace
