// wizard_file_items.h --- page items that put the file-browsing widgets on a wizard page
//
// Each item builds one view of the wizard's file browser; the views talk to
// the browser, not to the page, so these items read and write no value.
#pragma once

#include "ui/files/file_browser.h"
#include "ui/wizard/wizard_item.h"

// The common part: a browser, no label, an automatic id.
class FXKWizardFileItem : public FXKWizardItem {
 public:
  FXKWizardFileItem(FXKFileBrowser* browser, FX::FXuint options);
  FX::FXComposite* createFrame(FX::FXComposite* parent) override { return parent; }
  FXKFileBrowser* browser() const { return static_cast<FXKFileBrowser*>(binding); }
};

// A folder tree in a line frame that fills the page.
class FXKWizardDirTreeList : public FXKWizardFileItem {
 public:
  using FXKWizardFileItem::FXKWizardFileItem;
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
};

class FXKWizardFileNameField : public FXKWizardFileItem {
 public:
  using FXKWizardFileItem::FXKWizardFileItem;
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
};

class FXKWizardFileNameFilter : public FXKWizardFileItem {
 public:
  using FXKWizardFileItem::FXKWizardFileItem;
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
};

// A preview panel of 300 by 400 pixels in a line frame of the page's height.
class FXKWizardFilePreviewPanel : public FXKWizardFileItem {
 public:
  using FXKWizardFileItem::FXKWizardFileItem;
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
};

// A file list in a line frame that fills the page.
class FXKWizardFileList : public FXKWizardFileItem {
 public:
  using FXKWizardFileItem::FXKWizardFileItem;
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
};

// The same as the file list; the wizard gives it the drive chooser.
class FXKWizardSelectDrive : public FXKWizardFileList {
 public:
  using FXKWizardFileList::FXKWizardFileList;
};
