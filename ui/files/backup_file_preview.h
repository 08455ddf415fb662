// backup_file_preview.h --- FXKBackupFilePreview: an archive's comments, password state and disks
//
// Opens the chosen file with the archive reader, shows its comments as
// plain text (at most 64 KiB of them), says when it is no archive or is
// protected by a password, and draws each of its disks. Every entry it is
// given is marked with what it found (archiveState), so that the wizard can
// decide whether the file can be restored; the browser's target is told.
#pragma once

#include <memory>

#include "ui/files/file_preview.h"

namespace volcore {
class BackupImageReaderImp;
}
class FXKPartitionView;
class FXKTextView;

// Archive flags of the preview.
constexpr uint32_t BACKUPPREVIEW_DISKS = 0x100;
constexpr uint32_t BACKUPPREVIEW_PASSWORD = 0x200;

// The most comment bytes shown.
constexpr uint32_t kMaxCommentBytes = 64 * 1024;

class FXKBackupFilePreview : public FXKFileDefaultPreview {
  FXDECLARE(FXKBackupFilePreview)

 public:
  FXKBackupFilePreview(FX::FXComposite* parent, FXKFileBrowser* browser);
  ~FXKBackupFilePreview() override;

  void update(FXKFileBrowserItem* entry) override;
  void layout() override;

  FXKTextView* getTextView() const { return textView_; }
  FX::FXComposite* getDiskList() const { return diskList_; }
  FX::FXComposite* getDiskFrame() const { return diskFrame_; }
  uint32_t getArchiveFlags() const { return archiveFlags_; }
  // Rows of disks on show.
  int diskRowCount() const;
  FXKPartitionView* getLastPartitionView() const { return lastPartitionView_; }
  // How often an archive was opened anew (for the tests of re-opening).
  int openCount() const { return openCount_; }

 protected:
  FXKBackupFilePreview() = default;

 private:
  void showFailure(FXKFileBrowserItem* entry);
  void tellTarget();
  void dropDisks();

  FXKTextView* textView_ = nullptr;
  FX::FXVerticalFrame* diskList_ = nullptr;
  FX::FXPacker* textFrame_ = nullptr;
  FX::FXPacker* diskFrame_ = nullptr;
  FX::FXScrollWindow* diskScroller_ = nullptr;
  std::unique_ptr<volcore::BackupImageReaderImp> imageReader_;
  uint32_t archiveFlags_ = 0;
  FXWString shownPath_;        // the archive on show, by its full path; empty after a failure
  uint32_t shownState_ = 0;    // what it was found to be
  FXKPartitionView* lastPartitionView_ = nullptr;  // its row sets the scroll step
  int openCount_ = 0;
};

FXKFilePreview* newBackupFilePreview(FX::FXComposite* parent, FXKFileBrowser* browser);
