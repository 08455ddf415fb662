// main.cpp --- stvkit: the rescue-media builder
//
// Exit code 1 when the user went back into setup from the builder's first
// page or after the uninstaller ("-uninstall"), otherwise 0.
#include <memory>

#include "builder/app/builder_app.h"
#include "builder/app/builder_titles.h"
#include "builder/app/builder_wizard.h"
#include "library/message_catalog.h"
#include "ui/app/ui_texts.h"

STV_MESSAGE_CATALOGUE("stvkit.msg", 1483)

namespace {
constexpr uint32_t kApplicationName = 1029;
constexpr uint32_t kVendorName = 50;
}  // namespace

int main(int argc, char** argv) {
  setUiTextTable(builderProgramTexts);
  auto* app = new imager_app(FXWString(messageText(kApplicationName)), FXWString(messageText(kVendorName)), "BUILDER");
  app->init(argc, argv);
  // Owned by the application's window tree.
  auto* wizard = new fx_imager_builder(app);
  app->create();
  int code;
  if (app->uninstall_mode) {
    // The wizard is made but never shown.
    code = app->run_uninstall() == 0 ? 1 : 0;
  } else {
    wizard->show(app->started_by_setup ? FX::PLACEMENT_DEFAULT : FX::PLACEMENT_SCREEN);
    code = app->runModalFor(wizard);
  }
  app->destroy();
  delete app;
  return code;
}
