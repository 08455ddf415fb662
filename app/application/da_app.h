// da_app.h --- FXKDaApp: the engine's hooks, its questions and progress on screen
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "app/application/fdisk_app.h"
#include "library/fxwstring.h"

class FXKDaPendingDialog;
class FXKSimpleProgressDialog;

class FXKDaApp : public FXKFdiskApp {
  FXDECLARE(FXKDaApp)

 public:
  // The question box's buttons report here first (its message id).
  // ID_COMMIT_DONE: the commit's worker has ended (its GUI signal).
  enum { ID_OPEN_FILES = FXKorvaneApp::ID_LAST, ID_COMMIT_DONE, ID_LAST };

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

  // The commit (commit.cpp): the engine's queued work on a worker thread
  // behind the pending dialog. 0 success, 23 cancelled by the user, 2 when
  // the dialog cannot be made, else the code of the last engine report.
  // GUI thread only.
  uint32_t commitPendingOperations(bool create);
  // What the worker does: apply the engine's journal.
  virtual void commitOperations();
  virtual FXKDaPendingDialog* createPendingDialog();
  // The expected duration of a recording phase in milliseconds; 0 for none.
  virtual uint32_t getRecordingRate() { return 0; }
  // The last step cannot be cancelled: Cancel is disabled, and a recording
  // phase runs the timed bar.
  virtual void disableCancel();
  long onCommitDone(FX::FXObject*, FX::FXSelector, void*);

  // The small "Processing, please wait..." window used outside a commit.
  FXKSimpleProgressDialog* showProcessingDialog();
  void setProcessingProgress(const FXWString& label, uint32_t percent);
  void closeProcessingDialog();

  // The question box's More... button (data: the pressed button's bit).
  long showOpenFilesDialog(FX::FXObject* sender, FX::FXSelector, void* data);

  // The running commit's dialog; null outside a commit.
  FXKDaPendingDialog* pendingDialog = nullptr;
  FXWString driveLetterText;
  uint8_t failureFlag = 0;
  uint32_t resultCode = 0;
  FXWString failureText;
  FXKSimpleProgressDialog* processingDialog = nullptr;
  // The open-files block of the question being asked; valid during it only.
  const uint8_t* openFilesData = nullptr;
  uint32_t openFilesSize = 0;
  // Set by the worker once its engine call has returned.
  std::atomic<uint32_t> doneFlag{0};

 protected:
  FXKDaApp() = default;
  // Hides the commit's cancel question before another box is shown.
  void hideCancelQuestion();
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
  std::unique_ptr<FX::FXGUISignal> commitSignal_;
};

// The drive-in-use question's message: 770, 772, 774, 775, 776 or 777 by
// whether the partition has a letter and what may be offered.
uint32_t driveInUseMessage(bool hasLetter, bool dismountPossible, bool canReboot);
