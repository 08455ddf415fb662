// wizard_page_parts.h --- the pieces the imaging wizard's page descriptions are made of
#pragma once

#include <cstdint>
#include <initializer_list>
#include <tuple>

#include "library/fxwstring.h"
#include "ui/wizard/wizard_page_list.h"

class FXKWizardChooseItem;
class FXKWizardContainer;
class FXKWizardItem;

namespace wizardpages {

FXWString msg(uint32_t id);
// A page of the default class over `items`; an exterior page has no title.
FXKWizardPageDesc page(int32_t id, uint32_t flags, uint32_t title, uint32_t subtitle, FXKWizardContainer* items);
// A choice group bound to `variable` with its radios (id, label, description);
// the radio with `keptId` is kept in `*kept`.
FXKWizardChooseItem* choice(FXKWizardContainer* previous, int32_t* variable, const FXWString& label,
                            std::initializer_list<std::tuple<int32_t, uint32_t, uint32_t>> radios,
                            FXKWizardItem** kept = nullptr, int32_t keptId = -1);
// The row of the three partition colours below a partition view.
FXKWizardContainer* colourRow(FXKWizardContainer* previous);
// The scroll group holding a page's partition view, and its packer.
FXKWizardContainer* viewGroups(const FXWString& label, FXKWizardItem* view);
// The description of the chosen radio of `source`, in a group of its own.
void addDescription(FXKWizardContainer* previous, FXKWizardChooseItem* source, int32_t* variable);

}  // namespace wizardpages
