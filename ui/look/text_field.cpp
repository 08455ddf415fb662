// text_field.cpp --- FXKTextField
#include "ui/look/text_field.h"

#include "ui/look/look.h"

using namespace FX;

// Lets the toolkit paint the whole text field first and then, when the application has a look and
// the field has a border, has the look paint the frame over it.
FXDEFMAP(FXKTextField) FXKTextFieldMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKTextField::onPaint),
};
FXIMPLEMENT(FXKTextField, FXTextField, FXKTextFieldMap, ARRAYNUMBER(FXKTextFieldMap))

FXKTextField::FXKTextField(FXComposite* parent, FXint columns, FXObject* target, FXSelector selector, FXuint options,
                           FXint x, FXint y, FXint w, FXint h, FXint pl, FXint pr, FXint pt, FXint pb)
    : FXTextField(parent, columns, target, selector, options, x, y, w, h, pl, pr, pt, pb) {}

long FXKTextField::onPaint(FXObject* sender, FXSelector sel, void* ptr) {
  FXTextField::onPaint(sender, sel, ptr);
  // Without a border the toolkit's painting stands as it is.
  if (FXKLook* look = lookOf(getApp()); look != nullptr && border > 0) {
    FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
    look->drawTextFieldFrame(dc, FXRectangle(0, 0, width, height), this);
  }
  return 1;
}
