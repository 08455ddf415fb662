// combo_box.cpp --- FXKComboBox
#include "ui/look/combo_box.h"

#include "ui/look/look.h"
#include "ui/look/menu_button.h"

using namespace FX;

// Lets the look draw a combo box's frame, with the toolkit's painting as the fallback, and swaps
// the arrow button for an FXKMenuButton during construction.
FXDEFMAP(FXKComboBox) FXKComboBoxMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKComboBox::onPaint),
};
FXIMPLEMENT(FXKComboBox, FXComboBox, FXKComboBoxMap, ARRAYNUMBER(FXKComboBoxMap))

FXKComboBox::FXKComboBox(FXComposite* parent, FXint columns, FXObject* target, FXSelector selector, FXuint options,
                         FXint x, FXint y, FXint w, FXint h, FXint pl, FXint pr, FXint pt, FXint pb)
    : FXComboBox(parent, columns, target, selector, options, x, y, w, h, pl, pr, pt, pb) {
  // The toolkit made a plain arrow button; one that asks the look takes its
  // place, with the same menu, options and offsets.
  auto* arrow = new FXKMenuButton(this, FXString::null, nullptr, button->getMenu(),
                                  FRAME_RAISED | FRAME_THICK | MENUBUTTON_DOWN | MENUBUTTON_ATTACH_RIGHT, 0, 0, 0, 0,
                                  0, 0, 0, 0);
  arrow->setXOffset(button->getXOffset());
  arrow->setYOffset(button->getYOffset());
  // The old button goes only after its menu and offsets have been read. The inherited pointer must
  // then name the new one, or the base class would go on using a deleted widget.
  delete button;
  button = arrow;
}

long FXKComboBox::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  if (FXKLook* look = lookOf(getApp())) {
    FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
    if (look->drawFieldFrame(dc, this)) return 1;
  }
  return FXComboBox::onPaint(sender, sel, ptr);
}
