// wizard_page_parts.h --- pieces the imaging wizard's page descriptions share
//
// The page record with the wizard's colours, a choice group with its
// radios, the description of the chosen radio, and the option words that
// several pages use. The option words are the toolkit's named constants; the
// system's own bits (text view justification and face colour) are the
// widgets' named constants too.
#pragma once

#include <fx.h>

#include <cstdint>
#include <initializer_list>
#include <tuple>

#include "library/fxwstring.h"
#include "library/message_catalog.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_page_list.h"

class FXKWizardItem;

namespace pagedesc {

// A radio of a choice, its label left of a check mark.
constexpr FX::FXuint kRadio = fxOptions(FX::ICON_BEFORE_TEXT, FX::JUSTIFY_LEFT);
// The description of the chosen radio, filling what is left.
constexpr FX::FXuint kDescription =
    fxOptions(FX::FRAME_LINE, FX::LAYOUT_FILL_X, FX::LAYOUT_FILL_Y, FX::LAYOUT_FILL_COLUMN, FX::LAYOUT_FILL_ROW);
// Text views on the dialog's face.
constexpr FX::FXuint kTextFill = TEXTVIEW_JUSTIFY | TEXTVIEW_BASECOLOR | FX::LAYOUT_FILL_X | FX::LAYOUT_FILL_Y;
constexpr FX::FXuint kTextRow =
    TEXTVIEW_JUSTIFY | TEXTVIEW_BASECOLOR | FX::LAYOUT_FILL_X | FX::VSCROLLER_NEVER | FX::HSCROLLER_NEVER;
// A row that stays at the bottom of its page.
constexpr FX::FXuint kBottomRow = fxOptions(FX::JUSTIFY_LEFT, FX::LAYOUT_FILL_X, FX::LAYOUT_FILL_Y, FX::LAYOUT_FIX_Y,
                                            FX::LAYOUT_CENTER_X, FX::LAYOUT_SIDE_BOTTOM);
constexpr FX::FXuint kFill = fxOptions(FX::LAYOUT_FILL_X, FX::LAYOUT_FILL_Y);

// A page record: exterior pages (WIZPAGE_EXTERIOR) have no header texts and
// the dark background, the others the white one.
FXKWizardPageDesc page(int32_t id, uint32_t flags, uint32_t title, uint32_t subtitle, FXKWizardContainer* items);

// A choice group bound to `variable` with its radios (id, label, description);
// the radio of `keptId` goes to `*kept`.
FXKWizardChooseItem* choice(FXKWizardContainer* previous, int32_t* variable, const FXWString& label,
                            std::initializer_list<std::tuple<int32_t, uint32_t, uint32_t>> radios,
                            FXKWizardItem** kept = nullptr, int32_t keptId = -1);

// The description of `source`'s chosen radio, in a group of its own.
void addDescription(FXKWizardContainer* previous, FXKWizardChooseItem* source, int32_t* variable);

// The row of the three partition colours below a partition view.
FXKWizardContainer* colourRow(FXKWizardContainer* previous);

// The scroll group holding a page's partition view, and the packer that ends
// the scrolled part.
FXKWizardContainer* viewGroups(const FXWString& label, FXKWizardItem* view);

}  // namespace pagedesc
