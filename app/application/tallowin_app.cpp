// tallowin_app.cpp --- TallowinApp: start-up, the wizard's loop, shut-down, engine reports
#include "app/application/tallowin_app.h"

#include "app/texts/markup_literal.h"
#include "app/commit/media_prompt.h"
#include "app/application/shell_command.h"
#include "app/wizard/tallowin_wizard.h"
#include "app/wizard/wizard_finish.h"
#include "engine/command/labels.h"
#include "engine/command/session.h"
#include "generic/iface.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "ui/dialogs/message_box.h"
#include "app/commit/da_pending_dialog.h"

TallowinApp::TallowinApp()
    : FXKDaApp(FXWString(messageText(1033)), FXWString(messageText(50)), "STAVEMARK") {
  volcore::registerFileSystems();
  tooltip = std::make_unique<FX::FXToolTip>(this, 0, 0, 0, 0, 0);
}

TallowinApp::~TallowinApp() = default;

MediaPrompt* TallowinApp::getMediaPrompt() {
  if (!mediaPrompt) mediaPrompt = std::make_unique<MediaPrompt>(this);
  return mediaPrompt.get();
}


void TallowinApp::init(int& argc, char** argv, bool connect) {
  FXKDaApp::init(argc, argv, connect);
  StartCommand start;
  scanCommandLine(argc, argv, start);
  dismountRequested = start.dismountRequested;
  startMode = start.startMode;
  startArchivePath = std::move(start.startArchivePath);
}

uint32_t TallowinApp::sessionFlags() const {
  return startMode == 3 && isInstallComplete(true) ? 0 : volcore::kSessionNoDisks;
}

void TallowinApp::create() {
  FXKDaApp::create();
  volcore::engineStartSession(sessionFlags());
  wizard = new FXKTallowinWizard(this, startMode, startArchivePath.get());
  wizard->createChoicePages();
  wizard->create();
}

void TallowinApp::run() {
  if (wizard == nullptr || !wizard->checkStartCommand()) return;
  // Centred, unless the window comes back where the user left it last time.
  wizard->show(wizard->geometryRestored() ? FX::PLACEMENT_DEFAULT : FX::PLACEMENT_SCREEN);
  wizard->setFocus();
  runModalWhileShown(wizard);
}

void TallowinApp::destroy() {
  if (wizard != nullptr) {
    wizard->destroy();
    delete wizard;
    wizard = nullptr;
    // The wizard keeps its folder and recent archives as it goes, after the
    // loop that wrote the settings has ended.
    settings().writeAll();
  }
  FXKDaApp::destroy();
}

FX::FXWindow* TallowinApp::getActivationWindow() { return getModalWindow(); }

FX::FXWindow* TallowinApp::questionOwner() {
  if (wizard != nullptr && wizard->id() != 0 && wizard->shown()) return wizard;
  return getRootWindow();
}

FXWString operationErrorText(int32_t action, uint32_t code, const FXWString& errorText, const FXWString& driveText,
                             bool askToContinue) {
  FXWString text = errorText;
  if (action == kActionCreate) {
    if (code == 33) {
      formatMessage2(text, FXWString(messageText(1154)), FXFormattable(markupLiteral(driveText)),
                     FXFormattable(FXWString()));
    } else if (code == 3) {
      text = FXWString(messageText(1124));
    } else if (code == 4) {
      text = FXWString(messageText(1125));
    }
    if (askToContinue) text.append(FXWString(messageText(394)));
  } else if (action == kActionRestore) {
    if (code >= 5 && code <= 30) {
      text.append(FXWString(messageText(414)));
    } else if (code == 3 || code == 4) {
      // These advices carry no leading break of their own, unlike 414 and 394.
      text.append(FXWString(u"\n\n"));
      text.append(FXWString(messageText(code == 3 ? 1152 : 1153)));
    }
  }
  return text;
}

void TallowinApp::reportOperationError(uint32_t item, uint32_t partitionNumber, bool flag, uint32_t code,
                                       const char* englishText, bool askToContinue) {
  if (!mediaRequestCancelled) {
    FX::FXWindow* owner = pendingDialog != nullptr ? static_cast<FX::FXWindow*>(pendingDialog) : questionOwner();
    const int32_t action = wizard != nullptr ? wizard->action : kActionCreate;
    FXWString driveText;
    if (action == kActionCreate && code == 33 && partitionNumber != 0) {
      engineCommand(44, 103);
      engineCommand(44, 36);
      engineCommand(36, partitionNumber);
      const uintptr_t letter = engineQuery(39);
      if (letter >= 'A' && letter <= 'Z') {
        driveText = FXWString(static_cast<char16_t>(letter));
      } else {
        driveText = volumeTextToString(nullptr, 0);
      }
      engineCommand(43, 103);
    }
    const FXWString text =
        operationErrorText(action, code, engineErrorMessage(code, englishText), driveText, askToContinue);
    hideCancelQuestion();
    if (askToContinue) {
      const FX::FXuint answer = showMessage(owner, MSG_ERROR, text, FXWString(), mb::kYes | mb::kNo);
      // The user's Yes stores the partition sector by sector: the image
      // goes on and is sound, so that is no failure of the commit; the
      // finish report names the partition instead.
      if (answer == mb::kYes && action == kActionCreate) {
        sectorModePartitions.push_back(partitionReportName(partitionNumber));
        return;
      }
      // A refusal cancels the commit: the engine stops at its next test.
      if (answer != mb::kYes && pendingDialog != nullptr) {
        FXKDaPendingDialog* dialog = pendingDialog;
        callOnGuiThread([dialog] { dialog->requestCancel(); });
      }
    } else {
      showMessage(owner, MSG_ERROR, text);
    }
  }
  FXKDaApp::reportOperationError(item, partitionNumber, flag, code, englishText, askToContinue);
}
