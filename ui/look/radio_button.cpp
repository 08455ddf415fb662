// radio_button.cpp --- FXKRadioButton
#include "ui/look/radio_button.h"

using namespace FX;

FXDEFMAP(FXKRadioButton) FXKRadioButtonMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKRadioButton::onBoxPaint),
    FXMAPFUNC(SEL_ENTER, 0, FXKRadioButton::onBoxEnter),
    FXMAPFUNC(SEL_LEAVE, 0, FXKRadioButton::onBoxLeave),
};
FXIMPLEMENT(FXKRadioButton, FXRadioButton, FXKRadioButtonMap, ARRAYNUMBER(FXKRadioButtonMap))

FXKRadioButton::FXKRadioButton(FXComposite* parent, const FXString& text, FXObject* target, FXSelector selector,
                               FXuint options, FXint x, FXint y, FXint w, FXint h, FXint pl, FXint pr, FXint pt,
                               FXint pb)
    : FXKBoxLabelOf(parent, text, target, selector, options, x, y, w, h, pl, pr, pt, pb) {}
