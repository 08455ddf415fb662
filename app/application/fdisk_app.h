// fdisk_app.h --- FXKFdiskApp: the engine's disk-I/O questions forwarded to the application
//
// The engine reports through process-wide hook pointers. The application
// that is created last receives them (`currentApp`): creating one saves the
// hooks it finds and installs forwarders to its virtual operations;
// destroying it puts them back, so applications stack.
#pragma once

#include <cstdint>

#include "engine/base/hooks.h"
#include "ui/app/korvane_app.h"

class FXKFdiskApp : public FXKorvaneApp {
 public:
  FXKFdiskApp(const FXWString& name, const FXWString& vendor, const char* classPrefix);

  void installEngineHooks() override;
  void restoreEngineHooks() override;

  // A sector that cannot be read (operation 2), written (3) or verified (4):
  // Retry 5, Ignore 2, Ignore all 3, anything else 1.
  virtual uint8_t showEngineMessage(uint32_t deviceNumber, uint8_t operation, uint32_t sector);
  // A volume that other programs hold open: 5 retry, 6 dismount and retry,
  // 1 give up. `openFiles` is the engine's block of `openFilesSize` bytes.
  virtual uint8_t askDriveInUse(uint32_t partitionNumber, bool dismountPossible, const uint8_t* openFiles,
                                uint32_t openFilesSize);
  virtual void onLockPartition(uint32_t partitionNumber, uint32_t done, uint32_t total);

  // The window the engine's questions belong to: the program's own window
  // while it has one on screen, else the root window.
  virtual FX::FXWindow* questionOwner();

  FXKFdiskApp* previousApp = nullptr;
  // The user let a failing sector go (Ignore, Ignore all at the question of
  // showEngineMessage) since this was last cleared: the work went on
  // without it.
  bool sectorsSkipped = false;

 protected:
  FXKFdiskApp() = default;
  // Lets the toolkit handle what is pending (repaints of the dialogs).
  void processPendingEvents();

 private:
  DiskIoErrorHook savedErrorHook_ = nullptr;
  DiskIoQuestionHook savedQuestionHook_ = nullptr;
  DiskIoProgressHook savedProgressHook_ = nullptr;
};

// The application that receives the engine's hooks; null outside.
extern FXKFdiskApp* currentApp;

// The text of the disk-I/O error question: message 399 (read), 401 (write)
// or 400 (verify) with the sector after "sector" and `diskNumber` after
// "hard disk"; empty for another operation.
FXWString diskErrorQuestionText(uint8_t operation, uint32_t sector, uint32_t diskNumber);
// The answer to the engine for the button pressed in that question.
uint8_t diskErrorAnswer(FX::FXuint pressed);
