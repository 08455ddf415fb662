// check_button.cpp --- FXKCheckButton
#include "ui/look/check_button.h"

using namespace FX;

// Connects a check button's paint, enter and leave messages to the handlers shared through
// FXKBoxLabelOf, which ask the look first when painting; messages not mapped here go on to
// FXCheckButton's own map.
FXDEFMAP(FXKCheckButton) FXKCheckButtonMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKCheckButton::onBoxPaint),
    FXMAPFUNC(SEL_ENTER, 0, FXKCheckButton::onBoxEnter),
    FXMAPFUNC(SEL_LEAVE, 0, FXKCheckButton::onBoxLeave),
};
FXIMPLEMENT(FXKCheckButton, FXCheckButton, FXKCheckButtonMap, ARRAYNUMBER(FXKCheckButtonMap))

FXKCheckButton::FXKCheckButton(FXComposite* parent, const FXString& text, FXObject* target, FXSelector selector,
                               FXuint options, FXint x, FXint y, FXint w, FXint h, FXint pl, FXint pr, FXint pt,
                               FXint pb)
    : FXKBoxLabelOf(parent, text, target, selector, options, x, y, w, h, pl, pr, pt, pb) {}
