// file_preview.h --- previews of the browser's current entry: the base, the generic and the folder preview
#pragma once

#include <fx.h>

#include "ui/files/file_browser_item.h"

class FXKFileBrowser;

class FXKFilePreview : public FX::FXPacker {
  FXDECLARE_ABSTRACT(FXKFilePreview)

 public:
  FXKFilePreview(FX::FXComposite* parent, FXKFileBrowser* browser);
  // Shows what is known of `entry` (null changes nothing).
  virtual void update(FXKFileBrowserItem* entry) = 0;
  FXKFileBrowser* getBrowser() const { return browser_; }

 protected:
  FXKFilePreview() = default;
  FXKFileBrowser* browser_ = nullptr;
};

// Icon and display name, the type name when there is a type label.
class FXKFileDefaultPreview : public FXKFilePreview {
  FXDECLARE(FXKFileDefaultPreview)

 public:
  FXKFileDefaultPreview(FX::FXComposite* parent, FXKFileBrowser* browser, bool withType,
                        FX::FXint typeTop = 0, FX::FXint typeBottom = 10);
  void update(FXKFileBrowserItem* entry) override;
  FX::FXLabel* getNameLabel() const { return nameLabel_; }
  FX::FXLabel* getTypeLabel() const { return typeLabel_; }

 protected:
  FXKFileDefaultPreview() = default;
  // The generic part: icon, display name and type.
  void showEntry(FXKFileBrowserItem* entry);
  FX::FXLabel* nameLabel_ = nullptr;
  FX::FXLabel* typeLabel_ = nullptr;
};

// The generic part and the free and total space of the folder's volume.
class FXKFileDirPreview : public FXKFileDefaultPreview {
  FXDECLARE(FXKFileDirPreview)

 public:
  FXKFileDirPreview(FX::FXComposite* parent, FXKFileBrowser* browser);
  void update(FXKFileBrowserItem* entry) override;
  FX::FXLabel* getSpaceLabel() const { return spaceLabel_; }

 protected:
  FXKFileDirPreview() = default;
  FX::FXLabel* spaceLabel_ = nullptr;
};
