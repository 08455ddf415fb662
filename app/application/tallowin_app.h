// tallowin_app.h --- TallowinApp: the main program's application object
//
// Start-up: construct, init (the toolkit's options, then the program's
// arguments), create (single instance, engine hooks, engine session, the
// wizard), run (the wizard's modal loop), destroy (the wizard, the hooks,
// the engine session). There is no main window besides the wizard.
#pragma once

#include <fx.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/application/command_line.h"
#include "app/application/da_app.h"

class FXKTallowinWizard;
class MediaPrompt;

class TallowinApp : public FXKDaApp {
 public:
  TallowinApp();
  ~TallowinApp() override;

  void init(int& argc, char** argv, bool connect = true) override;
  void create() override;
  void destroy() override;
  // Shows the wizard centred and runs until it is hidden; nothing when the
  // start command cannot be carried out.
  void run();

  // The window of the innermost modal loop (a second start raises it).
  FX::FXWindow* getActivationWindow() override;
  FX::FXWindow* questionOwner() override;
  void reportOperationError(uint32_t item, uint32_t partitionNumber, bool flag, uint32_t code,
                            const char* englishText, bool askToContinue) override;
  // The session is started by create, with flags that depend on the start.
  void reinitEngine() override {}

  // The commit (tallowin_commit.cpp): image creation hands the wizard's
  // archive writer to the engine; the dialog can be cancelled and wears the
  // wizard's colour; a CD recorder's session has an expected duration.
  void commitOperations() override;
  FXKDaPendingDialog* createPendingDialog() override;
  uint32_t getRecordingRate() override;
  // Prepares the rescue start and restarts Windows; only the drive-in-use
  // question's Reboot button leads here, which this program never offers.
  uint8_t rebootToRescue() override;

  // The flags of the engine session for this start: the disks are opened at
  // once only for a create command of a completed installation.
  uint32_t sessionFlags() const;

  // The archive layer's next-volume callback, made on first use (GUI
  // thread) and kept for the program's lifetime.
  MediaPrompt* getMediaPrompt();
  // The running commit's clock stops while a media question is open, and
  // its own cancel question gives way to it.
  void pauseCommitClock();
  void resumeCommitClock();

  // The program's exit status: 1 when the last image or restore failed or
  // was cancelled; 2 when it was done, but without sectors the user let go
  // at the question of a failing sector (not read, or not written); else 0.
  int exitStatus() const { return lastOperationFailed ? 1 : lastOperationSkippedSectors ? 2 : 0; }

  std::unique_ptr<FX::FXToolTip> tooltip;
  bool dismountRequested = false;
  uint8_t startMode = 0;
  std::unique_ptr<char[]> startArchivePath;
  FXKTallowinWizard* wizard = nullptr;
  uint8_t mediaRequestCancelled = 0;
  std::unique_ptr<MediaPrompt> mediaPrompt;
  bool lastOperationFailed = false;
  bool lastOperationSkippedSectors = false;
  // The partitions that the user let the running image creation store
  // sector by sector after a failed check, named as the finish report
  // shows them. Such a Yes is no failure of the commit.
  std::vector<FXWString> sectorModePartitions;
};

// The text of an engine report during the wizard's `action`: the engine
// error's text with the advice of image creation (0) or restore (1).
// `driveText` names the partition of a snapshot failure (code 33).
FXWString operationErrorText(int32_t action, uint32_t code, const FXWString& errorText, const FXWString& driveText,
                             bool askToContinue);
