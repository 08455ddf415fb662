// open_disks.cpp --- opening this machine's disks in the engine
#include "app/wizard/open_disks.h"

#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "engine/command/session.h"
#include "ui/dialogs/message_box.h"

bool openDisks(FXKTallowinWizard* wizard) {
  WizardState* state = wizard->getState();
  if (!state->disksOpened) {
    TallowinApp* app = wizard->application();
    // A create start command shows no wizard until the disks are open.
    FX::FXWindow* owner = state->startedByCommand && wizard->action == kActionCreate
                              ? static_cast<FX::FXWindow*>(app->getRootWindow())
                              : static_cast<FX::FXWindow*>(wizard);
    engineCommand(14, 0);
    const uint32_t code = static_cast<uint32_t>(engineQuery(117));
    if (code != 0) {
      showMessage(owner, MSG_ERROR, app->engineStartErrorMessage(code));
      engineCommand(18, 0);
      return false;
    }
    state->disksOpened = 1;
  }
  return wizard->clearDiskSelection();
}
