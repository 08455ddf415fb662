// uninstall_dialog.cpp --- the uninstaller's questions and reports
//
// Notes: the outcome box says "successfully uninstalled" only when
// uninstall_product found nothing left behind by mistake; a failure asks no
// restart question even when something was scheduled, as the user is told
// the product was not uninstalled.
#include <fx.h>

#include "app/application/shell_command.h"
#include "builder/app/builder_app.h"
#include "builder/app/builder_titles.h"
#include "builder/uninstall/uninstall.h"
#include "host/restart.h"
#include "library/message_catalog.h"
#include "ui/dialogs/message_box.h"

namespace {
constexpr uint32_t kProductShortName = 1029;
constexpr uint32_t kRestartToRemove = 913;
constexpr uint32_t kConfirmRemoval = 1385;
constexpr uint32_t kRestartFirst = 1386;
constexpr uint32_t kNotUninstalled = 1387;
constexpr uint32_t kUninstalled = 1388;
}  // namespace

int imager_app::run_uninstall() {
  FX::FXWindow* owner = getRootWindow();
  const FXWString title(product_title());
  if (!isInstallComplete(true, FXWString(messageText(kProductShortName)))) {
    showMessage(owner, MSG_WARNING, builder_message(kRestartFirst), title);
    return 0;
  }
  if (showMessage(owner, MSG_CONFIRMATION, builder_message(kConfirmRemoval), title) != mb::kYes) return 0;
  if (!uninstall_product(uninstall_steps::kAllSteps)) {
    showMessage(owner, MSG_ERROR, builder_message(kNotUninstalled), title);
    return 0;
  }
  showMessage(owner, MSG_INFORMATION, builder_message(kUninstalled), title);
  if (restart_needed) {
    if (showMessage(owner, MSG_CONFIRMATION, builder_message(kRestartToRemove), title) == mb::kYes)
      rebootSystem();
    else
      set_install_state(false);
  }
  return 0;
}
