// box_label.h --- what radio and check buttons share under the look: box size, layout, label and hover
//
// The toolkit draws their 13-pixel box inside its own paint handler and
// sizes the widget for it; a look that answers getCheckSize gets the box
// laid out, and the widget sized, for its own box.
#pragma once

#include <fx.h>

#include "ui/look/look.h"

// The parts of a radio or check button the look draws with.
class FXKBoxLabel {
 public:
  virtual ~FXKBoxLabel() = default;
  virtual FX::FXLabel* boxWidget() = 0;
  // The toolkit's pressed flag (the button is held down).
  virtual bool boxPressed() const = 0;
  // Box of side `box` at (ix, iy) and label at (tx, ty, tw, th), placed as
  // the toolkit places them.
  virtual void placeBox(int box, int& tx, int& ty, int& tw, int& th, int& ix, int& iy) = 0;
  // The label in the text colour with its hot-key underline, or engraved when disabled.
  virtual void drawBoxLabel(FX::FXDCWindow& dc, int tx, int ty, int tw, int th) = 0;
  virtual void drawBoxFrame(FX::FXDCWindow& dc) = 0;
};

// Box state as the skin's strips number it: pressed 2, else hot 1 or normal
// 0 when enabled, disabled 3; plus 4 when checked (any nonzero check state).
int checkBoxState(bool pressed, bool enabled, bool hot, int check);

template <class Base, int Kind>
class FXKBoxLabelOf : public Base, public FXKBoxLabel {
 public:
  using Base::Base;

  FX::FXLabel* boxWidget() override { return this; }
  bool boxPressed() const override { return (this->flags & FX::FXWindow::FLAG_PRESSED) != 0; }

  void placeBox(int box, int& tx, int& ty, int& tw, int& th, int& ix, int& iy) override {
    tw = th = 0;
    if (!this->label.empty()) {
      tw = this->labelWidth(this->label);
      th = this->labelHeight(this->label);
    }
    this->just_x(tx, ix, tw, box);
    this->just_y(ty, iy, th, box);
  }

  void drawBoxLabel(FX::FXDCWindow& dc, int tx, int ty, int tw, int th) override {
    if (this->label.empty()) return;
    dc.setFont(this->font);
    if (this->isEnabled()) {
      dc.setForeground(this->textColor);
      this->drawLabel(dc, this->label, this->hotoff, tx, ty, tw, th);
    } else {
      dc.setForeground(this->hiliteColor);
      this->drawLabel(dc, this->label, this->hotoff, tx + 1, ty + 1, tw, th);
      dc.setForeground(this->shadowColor);
      this->drawLabel(dc, this->label, this->hotoff, tx, ty, tw, th);
    }
  }

  void drawBoxFrame(FX::FXDCWindow& dc) override { this->drawFrame(dc, 0, 0, this->width, this->height); }

  FX::FXint getDefaultWidth() override {
    const int box = boxSize();
    if (box == 13) return Base::getDefaultWidth();
    int tw = 0, s = 0;
    if (!this->label.empty()) {
      tw = this->labelWidth(this->label);
      s = 4;
    }
    const int w = (this->options & (FX::ICON_AFTER_TEXT | FX::ICON_BEFORE_TEXT)) ? tw + box + s : FXMAX(tw, box);
    return this->padleft + this->padright + w + (this->border << 1);
  }

  FX::FXint getDefaultHeight() override {
    const int box = boxSize();
    if (box == 13) return Base::getDefaultHeight();
    const int th = this->label.empty() ? 0 : this->labelHeight(this->label);
    const int h = (this->options & (FX::ICON_ABOVE_TEXT | FX::ICON_BELOW_TEXT)) ? th + box : FXMAX(th, box);
    return this->padtop + this->padbottom + h + (this->border << 1);
  }

  long onBoxPaint(FX::FXObject* sender, FX::FXSelector sel, void* ptr) {
    if (FXKLook* look = lookOf(this->getApp())) {
      FX::FXDCWindow dc(this, static_cast<FX::FXEvent*>(ptr));
      if (look->drawCheck(dc, this, Kind, this->getCheck())) return 1;
    }
    return Base::onPaint(sender, sel, ptr);
  }

  long onBoxEnter(FX::FXObject* sender, FX::FXSelector sel, void* ptr) {
    Base::onEnter(sender, sel, ptr);
    hoverRepaint();
    return 1;
  }

  long onBoxLeave(FX::FXObject* sender, FX::FXSelector sel, void* ptr) {
    Base::onLeave(sender, sel, ptr);
    hoverRepaint();
    return 1;
  }

  // The side of the box: the look's, else the toolkit's 13.
  int boxSize() {
    int size = 13;
    FXKLook* look = lookOf(this->getApp());
    if (look == nullptr || !look->getCheckSize(size, Kind) || size <= 0) size = 13;
    return size;
  }

 protected:
  FXKBoxLabelOf() = default;

 private:
  void hoverRepaint() {
    FXKLook* look = lookOf(this->getApp());
    const auto kind = Kind == CHECK_KIND_RADIO ? FXKHoverKind::RadioButton : FXKHoverKind::CheckButton;
    if (look != nullptr && look->repaintOnHover(kind)) this->update();
  }
};
