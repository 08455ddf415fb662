// pending_dialog.h --- FXKPendingDialog: progress and time left while a worker carries out pending operations
//
// Workers change it only through the setters, which hand the change to the
// GUI thread and return once it is applied; a setter does nothing once the
// dialog's native window is gone. Cancel, Escape and the window manager's
// close reach ID_CANCEL, which does nothing here: derived dialogs decide.
#pragma once

#include <fx.h>

#include <ctime>

#include "library/fxwstring.h"
#include "ui/dialogs/time_left.h"
#include "ui/look/progress_bar.h"

class FXKTextView;

class FXKPendingDialog : public FX::FXDialogBox {
  FXDECLARE(FXKPendingDialog)

 public:
  enum { PANEL_PROGRESS = 0, PANEL_CHECKING = 1, PANEL_CANCELLING = 2 };

  FXKPendingDialog(FX::FXWindow* owner, const FXWString& title, FX::FXuint options, FX::FXint x = 0, FX::FXint y = 0,
                   FX::FXint width = 0, FX::FXint height = 0, FX::FXint padLeft = 10, FX::FXint padRight = 10,
                   FX::FXint padTop = 10, FX::FXint padBottom = 10, FX::FXint hSpacing = 4, FX::FXint vSpacing = 4);
  ~FXKPendingDialog() override;

  // Any thread, while the dialog's loop runs.
  void setText(const FXWString& text);
  void setProgress(FX::FXuint value);
  void setProgressRange(FX::FXuint total);
  void setStatusText(const FXWString& text);
  void showProgressPanel();
  void showCheckingPanel();
  void showCancellingPanel();
  void setTotalProgress(FX::FXuint value);
  void setTotalRange(FX::FXuint total);

  // GUI thread.
  void setBannerColor(FX::FXColor colour);
  virtual void setCancelRequested() { cancelRequested_ = true; }
  bool cancelRequested() const { return cancelRequested_; }
  FX::FXuint getTotalProgress() const;
  FX::FXuint getProgressRange() const;

  FX::FXint getDefaultWidth() override;
  FX::FXint getDefaultHeight() override;

  FXKTextView* headerText() const { return headerText_; }
  FX::FXLabel* timeLeftLabel() const { return timeLeftLabel_; }
  FX::FXLabel* statusLabel() const { return statusLabel_; }
  FX::FXSwitcher* panelSwitcher() const { return panelSwitcher_; }
  FX::FXButton* cancelButton() const { return cancelButton_; }
  FXKProgressBar* progressBar() const { return progressBar_; }

  long onKeyPress(FX::FXObject*, FX::FXSelector, void*);
  long onClose(FX::FXObject*, FX::FXSelector, void*);
  long onCmdCancel(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKPendingDialog() : estimator_(0) {}
  // The calendar clock in seconds; a test may stand in for it.
  virtual int32_t now() const { return static_cast<int32_t>(std::time(nullptr)); }

 private:
  void showPanel(FX::FXint panel);

  FXKTextView* headerText_ = nullptr;
  FX::FXLabel* timeLeftLabel_ = nullptr;
  FX::FXLabel* statusLabel_ = nullptr;
  FX::FXSwitcher* panelSwitcher_ = nullptr;
  FXKProgressBar* progressBar_ = nullptr;
  FX::FXLabel* checkingLabel_ = nullptr;
  FX::FXLabel* cancellingLabel_ = nullptr;
  FXKProgressBar* totalBar_ = nullptr;
  FX::FXButton* cancelButton_ = nullptr;
  FX::FXVerticalFrame* bannerFrame_ = nullptr;
  FX::FXIcon* bannerIcon_ = nullptr;
  FX::FXIcon* logoIcon_ = nullptr;
  TimeLeftEstimator estimator_;
  bool cancelRequested_ = false;
};
