// A program on the application base with one main window: the single-instance rule under test.
#include <fx.h>

#include "ui/app/korvane_app.h"

namespace {

class ProbeApp : public FXKorvaneApp {
 public:
  ProbeApp() : FXKorvaneApp(u"Probe", u"Korvane", "PROBE") {}
  FX::FXWindow* getActivationWindow() override {
    FX::FXWindow* modal = getModalWindow();
    return modal != nullptr ? modal : mainWindow;
  }
  FX::FXMainWindow* mainWindow = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  ProbeApp app;
  app.init(argc, argv);
  app.mainWindow = new FX::FXMainWindow(&app, "Instance probe", nullptr, nullptr, FX::DECOR_ALL, 0, 0, 300, 200);
  app.create();
  app.mainWindow->show(FX::PLACEMENT_SCREEN);
  return app.run();
}
