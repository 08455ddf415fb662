// builder_wizard.h --- the rescue-media wizard: welcome, drive choice, build, restart from the CD
//
// Pages: 0 welcome, 2 no drive found, 3 drive choice, 4 insert diskette,
// 5 insert CD, 6 boot device choice and 7 restart from the CD (6 and 7 only
// when the program runs from a CD-ROM drive). The builds run on the GUI
// thread while the wizard leaves page 4 or 5; before a build the wizard
// leaves the screen (or, when setup started the builder, stays and takes no
// input) and never comes back: the build's end finishes it.
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"
#include "ui/wizard/wizard_dialog.h"

class fx_builder_app;
class FXKSelectDriveBrowser;

class fx_builder_wizard : public FXKWizardDialog {
  FXDECLARE(fx_builder_wizard)

 public:
  enum Page : int32_t {
    kWelcome = 0,
    kNoDrive = 2,
    kDriveChoice = 3,
    kInsertDiskette = 4,
    kInsertCd = 5,
    kBootDevice = 6,
    kRestartFromCd = 7,
  };

  explicit fx_builder_wizard(fx_builder_app* app);
  ~fx_builder_wizard() override;

  void create() override;
  int32_t getNextPage(int32_t current) override;
  void onFinish() override {}
  void* getWizardData() override { return nullptr; }
  void onPageEnter(int32_t number) override;
  void onPageShown(int32_t number) override;
  bool confirmQuit() override;
  virtual FX::FXColor getPageColor() { return 0xFF780000; }
  virtual int32_t getDisketteCount() { return 1; }

  // From page 3: 4 for a diskette drive (drive_path then ends with "\"), 5
  // for a CD drive or recorder, -1 otherwise.
  int32_t readSelectedDrive();

  long onCmdBack(FX::FXObject*, FX::FXSelector, void*);

  uint32_t notify_message_id = 0;
  int32_t boot_choice = 1;
  FXWString drive_path;
  // The drives and recorders of page 3, its first entry current; owned.
  FXKSelectDriveBrowser* drive_browser = nullptr;

 protected:
  fx_builder_wizard() = default;

 private:
  void addPages();
  bool startedBySetup() const;
  bool hasDrives();
  void prepareBuild();
  // The position setup's notification 2 carries: y high, x low.
  uint32_t packedPosition() const;

  fx_builder_app* app_ = nullptr;
  bool fromCdrom_ = false;
};

// The object the program builds: the product's About box, its page colour
// and the diskette count its texts quote.
class fx_imager_builder : public fx_builder_wizard {
 public:
  explicit fx_imager_builder(fx_builder_app* app) : fx_builder_wizard(app) {}

  void onAbout() override;
  FX::FXColor getPageColor() override { return 0xFF003399; }
  int32_t getDisketteCount() override { return 3; }
};
