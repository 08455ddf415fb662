// tallowin_wizard.h --- FXKTallowinWizard: the main program's only window
//
// Its fields hold every choice made on the pages. The pages are described
// once, in the constructor and in createChoicePages; which page follows
// which is page_graph.h; entering, leaving and going back are wizard_flow.cpp.
#pragma once

#include <fx.h>

#include <array>
#include <cstdint>
#include <memory>

#include "app/wizard/page_graph.h"
#include "library/fxwstring.h"
#include "ui/widgets/dismount_list.h"
#include "ui/wizard/wizard_dialog.h"

class ArchiveHolder;
class DriveLetterBox;
class FXKWizardContainer;
class FXKWizardResizeParamsFS;
class RestoreSelection;
class BackupSlider;
class FXKFileBrowser;
class FXKWizardDriveStructView;
class FXKWizardItem;
class PartitionSelectionList;
class TallowinApp;
namespace volcore {
class BackupImageBuilderImp;
}

// Flags the wizard shares with the image-creation set-up (getState).
struct WizardState {
  uint8_t disksOpened = 0;
  uint8_t explorerReady = 0;
  uint8_t finished = 0;
  ArchiveHolder* archiveHolder = nullptr;  // owned by the wizard
  uint8_t startedByCommand = 0;
};

class FXKTallowinWizard : public FXKWizardDialog {
  FXDECLARE(FXKTallowinWizard)

 public:
  // `startPath` (system code page) may be null.
  FXKTallowinWizard(TallowinApp* app, uint8_t startMode, const char* startPath);
  ~FXKTallowinWizard() override;

  // Describes the action page.
  void createChoicePages();
  void create() override;
  void destroy() override;

  int32_t getNextPage(int32_t current) override;
  void onFinish() override;
  void onAbout() override;
  void* getWizardData() override { return getState(); }
  long onUpdPageControl(FX::FXObject* sender, int32_t current, void* item) override;
  long onChgPageControl(FX::FXObject* sender, int32_t current, void* item) override;
  int32_t onPageLeave(int32_t target) override;
  bool canGoBack(int32_t target) override { return onPageBack(target); }
  void onPageEnter(int32_t number) override;
  void onPageShown(int32_t number) override;
  bool confirmQuit() override;
  long onArchiveChanged(FX::FXObject*, FX::FXSelector, void*);
  long onMediaChanged(FX::FXObject*, FX::FXSelector, void*);
  // The restore destination page asks for its title and subtitle.
  long onCmdPageTitle(FX::FXObject*, FX::FXSelector, void*);
  long onCmdPageSubtitle(FX::FXObject*, FX::FXSelector, void*);

  virtual bool onPageBack(int32_t target);
  virtual void saveArchiveSettings(int32_t pageLeft);
  virtual FX::FXColor getPageColor() { return 0xFF003399; }
  virtual WizardState* getState() { return &state; }
  // The archive chosen in the archive browser, opened into a new holder;
  // false (after saying why) when there is none or it cannot be read.
  bool checkArchiveFile();
  bool closeArchive();
  // The open archive's computer made current, else checkArchiveFile.
  bool openArchive();
  // The local computer made current.
  bool clearDiskSelection();
  // Whether the start command can be carried out; false ends the program.
  bool checkStartCommand();

  // Image creation (image_creation.cpp). The imaged items marked in the
  // engine, the writer made, compression, comments and password given;
  // false when no writer can be made, `failure` then holding the volume
  // layer's status.
  bool prepareImageCreation(uint8_t* failure = nullptr);
  bool selectImagedItems();
  // Page 11's preparation: prepareImageCreation, or (no writer) an error
  // naming why, the engine's marks undone, and false.
  bool prepareCreateReadyPage();
  // Back from page 11: the marks undone, a writer not handed over freed.
  void forgetImageCreation();
  // Proceed of create and restore: the commit's result (0 success).
  int32_t startOperations();
  // Page 9's fields keep at most kPasswordLimit characters, so that the
  // password's 8-bit form fits the archive's record.
  void limitPasswordFields();
  // Proceed's action (wizard_finish.cpp): true when it succeeded.
  bool runFinishAction();

  TallowinApp* application() const { return app_; }
  // What the page graph needs to know now.
  PageGraphFacts graphFacts();

  std::unique_ptr<FX::FXFont> scheduleFont;
  std::unique_ptr<FX::FXIcon> welcomePicture;
  std::unique_ptr<FX::FXIcon> attentionPicture;
  WizardState state;
  FXWString workDirectory;
  int32_t action = kActionCreate;
  FXKWizardDriveStructView* imagingView = nullptr;
  std::unique_ptr<PartitionSelectionList> imagedItems;
  int32_t archiveLocation = 0;
  FXWString removableFileName;
  int32_t compressionLevel = 3;
  BackupSlider* compressionSlider = nullptr;
  int32_t splitType = 0;
  int64_t splitSize = 0;
  FXKWizardItem* splitSizeSpinner = nullptr;
  FXWString comments;
  FXKWizardItem* commentsField = nullptr;
  FXWString password;
  FXWString passwordConfirm;
  FXKWizardItem* passwordField = nullptr;
  FXKWizardItem* passwordConfirmField = nullptr;
  FXWString restorePassword;
  int32_t resizeChoice = 1;
  int32_t clearDiskChoice = 1;
  int32_t letterChoice = 1;
  char driveLetter = 'C';
  int32_t anotherSelectionChoice = 1;
  // The file browser of the archive pages; its recent paths are kept in
  // section "FileHistory".
  std::unique_ptr<FXKFileBrowser> archiveBrowser;
  // The drive chooser of the removable-media pages.
  std::unique_ptr<FXKFileBrowser> mediaBrowser;
  FXKWizardItem* exploreRadio = nullptr;
  FXWString explorePassword;
  FXKWizardItem* explorePasswordField = nullptr;
  // Set when page 25 accepted explorePassword for the open archive: each
  // attach then hands it to the image-mounting library.
  bool explorePasswordAccepted = false;
  FXKWizardDriveStructView* exploreView = nullptr;
  std::unique_ptr<PartitionSelectionList> exploreItems;
  int32_t exploreLetterIndex = -1;
  FXKWizardItem* exploreLetterCombo = nullptr;
  uint32_t usedDriveMask = 0;
  FXKWizardItem* dismountSelector = nullptr;
  // The drives chosen on page 28; a record whose disk size is 0 ends the table.
  std::array<DeviceRecord, 32> mountedDrives{};
  FXWString startArchivePath;
  // The page-4 item tree, shown by pages 12 and 24 as well.
  FXKWizardContainer* archivePageItems = nullptr;
  // Restore pages 12 to 23 (wizard_pages_restore.cpp, wizard_flow_restore.cpp).
  std::unique_ptr<RestoreSelection> restore;
  int32_t partitionKindChoice = 0;
  FXKWizardItem* restorePasswordField = nullptr;
  FXKWizardDriveStructView* sourceView = nullptr;
  FXKWizardContainer* sourceGroup = nullptr;
  FXKWizardDriveStructView* targetView = nullptr;
  FXKWizardContainer* targetGroup = nullptr;
  FXKWizardItem* primaryRadio = nullptr;
  FXKWizardItem* logicalRadio = nullptr;
  FXKWizardResizeParamsFS* fileSystemPanel = nullptr;
  FXKWizardItem* partitionSizer = nullptr;
  FXKWizardItem* freeBeforeSpinner = nullptr;
  FXKWizardItem* partitionSizeSpinner = nullptr;
  FXKWizardItem* freeAfterSpinner = nullptr;
  DriveLetterBox* driveLetterChooser = nullptr;
  // Made on the way to page 11; the commit hands it to the engine, which
  // destroys it, and clears this field.
  volcore::BackupImageBuilderImp* archiveWriter = nullptr;

 protected:
  FXKTallowinWizard() = default;

 private:
  void describePages();
  void describeRestorePages();
  // Pages 14 and 16, built around partition views (createChoicePages).
  void describeRestoreViewPages();
  // The restore pages' rows of the flow; see wizard_flow_restore.cpp.
  void makeRestoreSelection();
  // Checks of a restore page being left and preparation of one entered: 0
  // keeps the page, 1 goes on, -n goes to page n.
  int32_t leaveRestorePage(int32_t left, int32_t target);
  int32_t prepareRestorePage(int32_t left, int32_t target);
  void enterRestorePage(int32_t number);
  void showRestorePage(int32_t number);
  void backRestorePage(int32_t left, int32_t target);
  void updateRestorePage(int32_t page);
  // The page graph's questions about the restore steps.
  int32_t afterRestoreSource();
  int32_t afterRestoreTarget();
  uint8_t restoreItemKind();
  bool restoreNeedsLetterPage();
  void setRestoreNext(bool on);
  // Pages 24, 25 and 28; the ready pages 27 and 29; page 26 (letters).
  void describeExplorePages();
  void describeExploreReadyPages();
  void describeLetterPage();
  // The explore and unplug branch's part of the flow (wizard_flow_explore.cpp).
  // Checks of a page being left: 1 goes on, 0 stays, -n goes to page n.
  int32_t leaveExplorePage(int32_t left, int32_t target);
  // Preparation of the page about to be entered: 1 goes on, 0 stays, -n
  // goes to page n; `final` is set when the answer ends the leave at once.
  int32_t prepareExplorePage(int32_t left, int32_t target, bool& final);
  void enterExplorePage(int32_t number);
  void backFromExplorePage(int32_t left, int32_t target);
  void updateExplorePage(FX::FXObject* sender, int32_t current);
  long changeExplorePage(FX::FXObject* sender, int32_t current);
  // Page 26's letter box refilled for the selected partition.
  void fillLetterCombo();
  // The partition whose letters page 26's box shows (-1: none yet).
  int32_t letterComboPartition_ = -1;
  // Pages 7 and 8, and the create branch's ready page 11.
  void describeCompressionPages();
  void describeCreateReadyPage();
  // Page 7: the amount of data to image goes to the slider and the speeds
  // are measured (once per run, behind a "please wait" window).
  void enterCompressionPage();
  // Page 8: the size is asked for only with a fixed size, and must be > 0.
  void updateSplitPage();
  // Page 4: a default archive name in the browser's folder when nothing
  // usable is chosen, and the checks on the chosen file when it is left.
  void proposeArchiveFile();
  bool acceptArchiveFile();
  // Whether the chosen archive file lies on a partition, or on a disk,
  // chosen for imaging.
  bool archiveOnImagedPartition();
  void updateArchiveNext();
  void updateMediaNext();
  // Whether the last source chosen for restore is a whole disk.
  bool restoreSourceIsDisk();
  // Whether the partition view of page 2 has a disk or a partition chosen.
  bool imagingChosen() const;
  TallowinApp* app_ = nullptr;
  bool quitAsked_ = false;
  bool aboutShown_ = false;
};

// The longest archive password, in UTF-16 units.
constexpr int32_t kPasswordLimit = 255;
// The longest archive comment, in UTF-16 units.
constexpr int32_t kCommentsLimit = 4096;
// Cuts `text` to kCommentsLimit units; false when it was not longer.
bool cutComments(FXWString& text);

// The restore destination page's header for a whole disk or a partition.
FXWString restoreTargetTitle(bool wholeDisk);
FXWString restoreTargetSubtitle(bool wholeDisk);

// The wizard window's title: the product's name.
FXWString getWizardTitle();
// Whether `text` can name an archive on a CD: 1 to 24 characters, each an
// ASCII letter, a digit or "_".
bool cdNameValid(const FXWString* text);
