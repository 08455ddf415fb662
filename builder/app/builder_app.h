// builder_app.h --- the rescue-media builder's application classes
//
// fx_builder_app reads whether the product's setup program started the
// builder ("under_install", any case); imager_app is the object the program
// builds. Neither answers a second start with a window
// (getActivationWindow stays 0), so a second builder runs beside the first.
#pragma once

#include "ui/app/korvane_app.h"

class fx_builder_app : public FXKorvaneApp {
 public:
  fx_builder_app(const FXWString& name, const FXWString& vendor, const char* classPrefix)
      : FXKorvaneApp(name, vendor, classPrefix) {}

  void init(int& argc, char** argv, bool connect = true) override;

  bool started_by_setup = false;
};

class imager_app : public fx_builder_app {
 public:
  using fx_builder_app::fx_builder_app;

  // The builder's command line, then "-uninstall" (any case).
  void init(int& argc, char** argv, bool connect = true) override;

  // The uninstaller's dialogue: asks once, removes the product, reports
  // the outcome and offers a restart when something waits for it. Always 0.
  virtual int run_uninstall();

  bool uninstall_mode = false;
};

// Whether the arguments 1 to argc-1 hold "under_install" (ASCII case ignored).
bool has_under_install(int argc, char** argv);
// Whether they hold "-uninstall" (ASCII case ignored).
bool has_uninstall_switch(int argc, char** argv);

// The application the wizard was built with; null before.
extern fx_builder_app* builder_app;
