// headless_app.h --- the application of a test process that builds widgets without a display
#pragma once

#include "tests/ui/ui_catalogue.h"
#include "ui/app/korvane_app.h"

namespace stvtest {

// Makes the process's one application with the main program's catalogue, on
// first use, and initialises it without opening a display: widgets can be
// built and asked, but nothing is ever created on a screen.
inline FXKorvaneApp* headless_app() {
  static FXKorvaneApp* app = [] {
    install_ui_catalogue();
    auto* made = new FXKorvaneApp(u"Stavemark", u"Korvane", nullptr);
    static int argc = 1;
    static char name[] = "stavemark-test";
    static char* argv[] = {name, nullptr};
    made->init(argc, argv, false);
    return made;
  }();
  return app;
}

}  // namespace stvtest
