// header.h --- FXKHeader: a list header whose items and filler the look may draw
//
// It may carry a popup menu (none unless set), posted by a right-click over
// one of its items and made and destroyed with the header.
#pragma once

#include <fx.h>

class FXKHeader : public FX::FXHeader {
  FXDECLARE(FXKHeader)

 public:
  enum { ID_POPUP = FX::FXHeader::ID_LAST, ID_LAST };

  FXKHeader(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
            FX::FXuint options = FX::HEADER_NORMAL, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0,
            FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD, FX::FXint padRight = FX::DEFAULT_PAD,
            FX::FXint padTop = FX::DEFAULT_PAD, FX::FXint padBottom = FX::DEFAULT_PAD);

  void create() override;
  void destroy() override;
  void setPopup(FX::FXPopup* popup) { popup_ = popup; }
  FX::FXPopup* getPopup() const { return popup_; }

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  long onRightBtnPress(FX::FXObject*, FX::FXSelector, void*);
  long onRightBtnRelease(FX::FXObject*, FX::FXSelector, void*);
  long onCmdPopup(FX::FXObject*, FX::FXSelector, void*);

  // For the look: the caption and icon of item `index` drawn into (x, y, w, h).
  void drawItemCaption(FX::FXDC& dc, int index, int x, int y, int w, int h) const;

 protected:
  FXKHeader() = default;

 private:
  FX::FXPopup* popup_ = nullptr;
};
