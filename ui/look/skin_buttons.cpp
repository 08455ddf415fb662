// skin_buttons.cpp --- FXKSkin: push buttons, radio and check boxes, menu buttons, field frames
#include "ui/look/box_label.h"
#include "ui/look/button.h"
#include "ui/look/frame_painters.h"
#include "ui/look/menu_button.h"
#include "ui/look/paint_buffer.h"
#include "ui/look/skin.h"

using namespace FX;

namespace {

// Paints push buttons, check and radio boxes and menu buttons from the skin's pictures, and field
// frames with plain lines. The picture hooks answer false before drawing if a picture is invalid;
// otherwise the widget's state selects a row of the picture, which goes into an off-screen buffer.
// Push buttons and boxes then draw their own content over the rendered image before it is copied
// out. The two field frame hooks draw directly on the given context and always answer true.
FXRectangle whole(const FXWindow* widget) { return FXRectangle(0, 0, widget->getWidth(), widget->getHeight()); }

// Shadow and base colours of a framed widget or packer (a combo box is one).
void frameColors(FXWindow* widget, FXColor& shadow, FXColor& base) {
  // The application's colours stand for widgets that are neither a frame nor a packer.
  shadow = widget->getApp()->getShadowColor();
  base = widget->getApp()->getBaseColor();
  if (auto* frame = dynamic_cast<FXFrame*>(widget)) {
    shadow = frame->getShadowColor();
    base = frame->getBaseColor();
  } else if (auto* packer = dynamic_cast<FXPacker*>(widget)) {
    shadow = packer->getShadowColor();
    base = packer->getBaseColor();
  }
}

}  // namespace

int checkBoxState(bool pressed, bool enabled, bool hot, int check) {
  // Pressed wins over disabled, and disabled over hot. The checked rows follow four further on,
  // and any non-zero check counts: a hot, checked box uses row 1 + 4 = 5.
  const int base = pressed ? 2 : !enabled ? 3 : hot ? 1 : 0;
  return base + (check != 0 ? 4 : 0);
}

int FXKSkin::buttonState(FXKButton* button) {
  // Anything but up counts as pressed, so a button toggled on keeps the pressed look.
  if (button->getState() != STATE_UP) return 2;
  if (!button->isEnabled()) return 3;
  if (isHot(button)) return 1;
  // The default ring: a focused button, or the default one, in the active window.
  FXWindow* shell = button->getShell();
  const bool active = shell != nullptr && shell->hasFocus();
  if (active && (button->hasFocus() || button->isDefault())) return 4;
  return 0;
}

bool FXKSkin::drawButton(FXDC& dc, const FXRectangle&, FXKButton* button) {
  const FXKPicture picture = pictures_->picture(SKIN_BUTTON);
  if (!picture.valid()) return false;
  FXKPaintBuffer buffer(app_, button->getWidth(), button->getHeight(), app_->getBaseColor());
  paintShapeFrame(buffer.canvas(), whole(button), picture,
                  stripRow(picture, buttonState(button), pictures_->rowHeight(SKIN_BUTTON)));
  // The content is drawn on the image, so the background has to be rendered into it first.
  buffer.render();
  {
    FXDCWindow content(buffer.image());
    button->drawContent(content);
  }
  buffer.copyTo(dc);
  return true;
}

bool FXKSkin::drawCheck(FXDC& dc, FXKBoxLabel* box, int kind, int checkState) {
  const int entry = kind == CHECK_KIND_RADIO ? SKIN_RADIO : SKIN_CHECK;
  const FXKPicture picture = pictures_->picture(entry);
  if (!picture.valid()) return false;
  FXLabel* widget = box->boxWidget();
  const int state = checkBoxState(box->boxPressed(), widget->isEnabled(), isHot(widget), checkState);
  const int row = pictures_->rowHeight(entry);
  int tx, ty, tw, th, ix, iy;
  // Gives the text's rectangle and the box's corner, both of which the focus ring below needs as
  // well.
  box->placeBox(picture.width, tx, ty, tw, th, ix, iy);

  FXKPaintBuffer buffer(app_, widget->getWidth(), widget->getHeight(), widget->getBackColor());
  buffer.canvas().drawPicture(picture, 0, state * row, picture.width, row, ix, iy);
  buffer.render();
  {
    FXDCWindow content(buffer.image());
    box->drawBoxLabel(content, tx, ty, tw, th);
    // The ring goes around the text, one pixel outside it. A box without text gets it around the
    // picture instead, two pixels out; a box of 13 at 4 has its ring start at 2 with size 17.
    if (widget->isEnabled() && widget->hasFocus()) {
      if (tw > 0) {
        content.drawFocusRectangle(tx - 1, ty - 1, tw + 2, th + 2);
      } else {
        content.drawFocusRectangle(ix - 2, iy - 2, picture.width + 4, picture.width + 4);
      }
    }
    box->drawBoxFrame(content);
  }
  buffer.copyTo(dc);
  return true;
}

bool FXKSkin::drawMenuButton(FXDC& dc, FXMenuButton* button) {
  const FXKPicture face = pictures_->picture(SKIN_MENU_BUTTON);
  const FXKPicture glyphs = pictures_->picture(SKIN_ARROWS);
  if (!face.valid() || !glyphs.valid()) return false;
  auto* skinned = dynamic_cast<FXKMenuButton*>(button);
  // A menu button of another class cannot tell whether its menu is open, so it is drawn as closed.
  const bool shown = skinned != nullptr ? skinned->menuShown() : false;
  const int state = shown ? 2 : !button->isEnabled() ? 3 : isHot(button) ? 1 : 0;
  const int w = button->getWidth(), h = button->getHeight();
  FXKPaintBuffer buffer(app_, w, h, button->getBackColor());
  paintPictureFrame(buffer.canvas(), whole(button), face, stripRow(face, state, pictures_->rowHeight(SKIN_MENU_BUTTON)));
  const int glyphRow = pictures_->rowHeight(SKIN_ARROWS);
  // The glyph rows start at 4, the same four that a vertical scroll bar's second arrow uses. The
  // added 1 rounds an odd remainder downwards on screen: a height of 23 gives 7, not 6.
  buffer.canvas().drawPicture(glyphs, 0, (4 + state) * glyphRow, glyphs.width, glyphRow, (w - 10) / 2,
                              (h - 10 + 1) / 2);
  buffer.render();
  buffer.copyTo(dc);
  return true;
}

bool FXKSkin::drawFieldFrame(FXDC& dc, FXWindow* widget) {
  const int w = widget->getWidth(), h = widget->getHeight();
  const bool enabled = widget->isEnabled();
  FXColor shadow, base;
  frameColors(widget, shadow, base);
  dc.setForeground(enabled ? kLineColor : shadow);
  // An outline covers one pixel more than the width and height passed, hence the 1 taken off to
  // stay inside the widget.
  dc.drawRectangle(0, 0, w - 1, h - 1);
  dc.setForeground(enabled ? widget->getBackColor() : base);
  dc.fillRectangle(1, 1, w - 2, h - 2);
  return true;
}

bool FXKSkin::drawTextFieldFrame(FXDC& dc, const FXRectangle& frame, FXTextField* field) {
  // The toolkit's sunken frame is as thick as the border: the ring inside the
  // line takes the field's background.
  const int b = field->getBorderWidth();
  dc.setForeground(field->getBackColor());
  // Each ring lies one pixel further in and is two smaller: border 3 draws rings at 1 and 2, while
  // a border of 0 or 1 draws none.
  for (int i = 1; i < b; ++i) dc.drawRectangle(frame.x + i, frame.y + i, frame.w - 1 - 2 * i, frame.h - 1 - 2 * i);
  dc.setForeground(kLineColor);
  dc.drawRectangle(frame.x, frame.y, frame.w - 1, frame.h - 1);
  return true;
}
