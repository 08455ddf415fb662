// file_preview_panel.h --- FXKFilePreviewPanel: the preview of the browser's current entry
//
// The file type of the current entry chooses the preview class; the panel
// builds a new preview only when the type changes, and fills it 500 ms
// after the last change of the current entry.
#pragma once

#include <fx.h>

#include "ui/files/file_browser.h"
#include "ui/files/file_preview.h"

class FXKFilePreviewPanel : public FX::FXComposite {
  FXDECLARE(FXKFilePreviewPanel)

 public:
  enum { ID_FILL = FX::FXComposite::ID_LAST, ID_LAST };

  FXKFilePreviewPanel(FX::FXComposite* parent, FXKFileBrowser* browser, FX::FXuint options = 0, FX::FXint x = 0,
                      FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0);
  ~FXKFilePreviewPanel() override;

  void create() override;
  void destroy() override;
  void layout() override;
  FX::FXint getDefaultWidth() override;
  FX::FXint getDefaultHeight() override;
  // Chooses the preview for the current entry and starts the fill timer.
  virtual void update();

  FXKFilePreview* getPreview() const { return preview_; }

  long onFillTimer(FX::FXObject*, FX::FXSelector, void*);
  long onBrowserChanged(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKFilePreviewPanel() = default;

 private:
  FXKFilePreview* preview_ = nullptr;
  const FXKFileTypeDesc* previewType_ = nullptr;
  FXKFileBrowser* browser_ = nullptr;
};
