// da_app.h --- FXKDaApp: the engine's hooks, its questions and progress on screen
#pragma once

#include <cstdint>

#include "app/fdisk_app.h"
#include "library/fxwstring.h"

class FXKPendingDialog;
class FXKSimpleProgressDialog;

class FXKDaApp : public FXKFdiskApp {
  FXDECLARE(FXKDaApp)

 public:
  // The question box's buttons report here first (its message id).
  enum { ID_OPEN_FILES = FXKorvaneApp::ID_LAST, ID_LAST };

  FXKDaApp(const FXWString& name, const FXWString& vendor, const char* classPrefix);
  ~FXKDaApp() override;

  void create() override;
  void destroy() override;
  void installEngineHooks() override;
  void restoreEngineHooks() override;

  uint8_t showEngineMessage(uint32_t deviceNumber, uint8_t operation, uint32_t sector) override;
  uint8_t askDriveInUse(uint32_t partitionNumber, bool dismountPossible, const uint8_t* openFiles,
                        uint32_t openFilesSize) override;
  void onLockPartition(uint32_t partitionNumber, uint32_t done, uint32_t total) override;

  virtual void onAnalyzePartition(uint32_t partitionNumber, bool flag, uint32_t done, uint32_t total);
  // Steps and progress of a commit; they show only in its pending dialog.
  virtual void onNextOperation(uint8_t operation);
  virtual void onProgress(uint32_t done, uint32_t total);
  // A failed engine step: this version records it (recordOperationFailure).
  virtual void reportOperationError(uint32_t item, uint32_t partitionNumber, bool flag, uint32_t code,
                                    const char* englishText, bool askToContinue);
  virtual bool confirmUserOperation(uint32_t first, uint32_t second, uint32_t* number);
  virtual void releaseUserOperation(uintptr_t key);
  virtual void fetchUserOperation(uint32_t first, uint32_t* second, uint32_t* third, uintptr_t* number,
                                  uintptr_t* value);
  virtual FXWString engineErrorMessage(uint32_t code, const char* englishText);
  virtual FXWString engineStartErrorMessage(uint32_t code);
  // The drive letter of an engine partition ("E", or "E:" with the colon);
  // empty when it has none. The engine's selection is kept.
  virtual FXWString getPartitionDriveLetter(uint32_t partitionNumber, bool withColon);
  virtual void reinitEngine();
  // Whether a locked drive may be changed after a rescue restart; never here.
  virtual bool canContinueAfterReboot() { return false; }
  virtual uint8_t rebootToRescue() { return 1; }

  // The small "Processing, please wait..." window used outside a commit.
  FXKSimpleProgressDialog* showProcessingDialog();
  void setProcessingProgress(const FXWString& label, uint32_t percent);
  void closeProcessingDialog();

  // The question box's More... button (data: the pressed button's bit).
  long showOpenFilesDialog(FX::FXObject* sender, FX::FXSelector, void* data);

  FXKPendingDialog* pendingDialog = nullptr;
  FXWString driveLetterText;
  uint8_t failureFlag = 0;
  uint32_t resultCode = 0;
  FXWString failureText;
  FXKSimpleProgressDialog* processingDialog = nullptr;
  // The open-files block of the question being asked; valid during it only.
  const uint8_t* openFilesData = nullptr;
  uint32_t openFilesSize = 0;
  uint32_t doneFlag = 0;

 protected:
  FXKDaApp() = default;
  void recordOperationFailure(bool flag, uint32_t code, const char* englishText);
  // Progress of analysing (message 5) or locking (773) a partition.
  void showPartitionProgress(uint32_t messageId, uint32_t partitionNumber, uint32_t done, uint32_t total);

 private:
  EngineProgressHook savedProgress_ = nullptr;
  EngineNotifyHook savedNotify_ = nullptr;
  EngineReportHook savedReport_ = nullptr;
  EngineOverallProgressHook savedOverall_ = nullptr;
  EngineConfirmHook savedConfirm_ = nullptr;
  EngineReleaseHook savedRelease_ = nullptr;
  EngineFetchHook savedFetch_ = nullptr;
};

// The drive-in-use question's message: 770, 772, 774, 775, 776 or 777 by
// whether the partition has a letter and what may be offered.
uint32_t driveInUseMessage(bool hasLetter, bool dismountPossible, bool canReboot);
