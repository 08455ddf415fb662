// tallowin_test_app.h --- the main program's application in a test process, without a display
#pragma once

#include "app/application/tallowin_app.h"
#include "library/locale_format.h"
#include "tests/ui/ui_catalogue.h"

namespace stvtest {

// Makes the process's one TallowinApp on first use, with the program's
// catalogue and number formats, initialised without opening a display:
// wizards can be built and asked, but nothing is created on a screen.
inline TallowinApp* tallowin_app() {
  static TallowinApp* app = [] {
    install_ui_catalogue();
    initLocaleFormats();
    auto* made = new TallowinApp;
    static int argc = 1;
    static char name[] = "stvmark-test";
    static char* argv[] = {name, nullptr};
    made->init(argc, argv, false);
    return made;
  }();
  return app;
}

}  // namespace stvtest
