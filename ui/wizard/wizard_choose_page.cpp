// wizard_choose_page.cpp --- building a page from its items and the value flow
#include "ui/wizard/wizard_choose_page.h"

#include "ui/toolkit/fx_options.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_dialog.h"
#include "ui/wizard/wizard_item.h"
#include "ui/wizard/wizard_page_list.h"

using namespace FX;

// Turns a chain of containers into widgets and carries the messages of those widgets. A control's
// selector packs its child id and group index; the handlers unpack it, find the container with
// that index and let it read the widget, telling the wizard before the read and again after a
// change. Building has to come first, since it hands out the group indexes that findGroup searches
// for. The bound variables are the shared state: after a handled change, updateAll shows them
// again in the whole page.
FXDEFMAP(FXKWizardChoosePage) FXKWizardChoosePageMap[] = {
    FXMAPFUNC(SEL_CHANGED, 0, FXKWizardChoosePage::onChgRefresh),
    FXMAPFUNCS(SEL_COMMAND, WIZARD_ITEM_FIRST, WIZARD_ITEM_LAST, FXKWizardChoosePage::onCmdItem),
    FXMAPFUNCS(SEL_CHANGED, WIZARD_ITEM_FIRST, WIZARD_ITEM_LAST, FXKWizardChoosePage::onCmdItem),
    FXMAPFUNCS(SEL_UPDATE, WIZARD_ITEM_FIRST, WIZARD_ITEM_LAST, FXKWizardChoosePage::onUpdItem),
    FXMAPFUNCS(SEL_SELECTED, WIZARD_ITEM_FIRST, WIZARD_ITEM_LAST, FXKWizardChoosePage::onSelItem),
    FXMAPFUNCS(SEL_DESELECTED, WIZARD_ITEM_FIRST, WIZARD_ITEM_LAST, FXKWizardChoosePage::onDeselItem),
};
FXIMPLEMENT(FXKWizardChoosePage, FXKWizardPage, FXKWizardChoosePageMap, ARRAYNUMBER(FXKWizardChoosePageMap))

bool FXKWizardChoosePage::onCreatePage(const FXKWizardPageCreate& record) {
  if (!FXKWizardPage::onCreatePage(record) || record.frame == nullptr) return false;
  flags_ = record.flags;
  FXComposite* top;
  if (record.flags & WIZPAGE_COMPACT) {
    top = new FXVerticalFrame(record.frame, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 5, 5, 0, 0, 4, 4);
  } else {
    top = new FXMatrix(record.frame, 1, fxOptions(MATRIX_BY_COLUMNS, LAYOUT_FILL_X, LAYOUT_FILL_Y), 0, 0, 0, 0, 10, 10,
                       4, 4, 4, 4);
  }
  FXComposite* parent = top;
  int32_t group = 0;
  // The index is the position in the chain and counts packers too: a packer, a choose group and an
  // end marker get 0, 1 and 2.
  for (FXKWizardContainer* container = items_; container != nullptr; container = container->next, ++group) {
    container->groupIndex = group;
    // An end marker leads straight back to the top composite, however many packers came before it.
    if (container->kind == WIZPACK_END) {
      parent = top;
      continue;
    }
    if (container->kind != 0) {
      // A packer only makes its composite here, which becomes the parent of the containers after
      // it; without one the parent stays as it was.
      container->composite = container->createWidget(parent);
      if (container->composite != nullptr) parent = container->composite;
      continue;
    }
    // Has to come before build, which computes the selectors from the child ids.
    container->prepareChildren();
    container->build(parent, this, group);
  }
  return true;
}

void FXKWizardChoosePage::onDestroyPage() {
  for (FXKWizardContainer* container = items_; container != nullptr; container = container->next) {
    container->widgetsGone();
  }
}

void FXKWizardChoosePage::onEnterPage() {
  for (FXKWizardContainer* container = items_; container != nullptr; container = container->next) {
    container->onEnter();
  }
  // Runs after every container has entered, so a variable set by a later item's onEnter also
  // reaches the items written earlier.
  updateAll();
}

void FXKWizardChoosePage::onLeavePage() {
  // A kept page keeps its widgets for the next visit; the others go.
  if (flags_ & WIZPAGE_KEEP) return;
  // Only the pointers are cleared; the widgets themselves go when the wizard deletes the page's
  // frame.
  for (FXKWizardContainer* container = items_; container != nullptr; container = container->next) {
    container->forgetWidgets();
  }
}

void FXKWizardChoosePage::updateAll() {
  for (FXKWizardContainer* container = items_; container != nullptr; container = container->next) {
    container->update();
  }
}

FXKWizardContainer* FXKWizardChoosePage::findGroup(int32_t group) const {
  for (FXKWizardContainer* container = items_; container != nullptr; container = container->next) {
    if (container->groupIndex == group) return container;
  }
  return nullptr;
}

long FXKWizardChoosePage::notifyWizard(FXSelector type, FXObject* sender, void* data) {
  if (wizard() == nullptr) return 0;
  // The wizard hears its page's controls under the page's control id.
  return wizard()->handle(sender, FXSEL(type, static_cast<FXSelector>(controlId())), data);
}

long FXKWizardChoosePage::onChgRefresh(FXObject*, FXSelector, void*) {
  onEnterPage();
  return 1;
}

long FXKWizardChoosePage::onCmdItem(FXObject* sender, FXSelector selector, void*) {
  // Selector 10770, for example, is 10000 + 770, and 770 is (3 << 8) + 2: child 3 of group 2.
  const WizardItemAddress address = wizardItemAddress(FXSELID(selector));
  FXKWizardContainer* container = findGroup(address.group);
  if (container == nullptr) return 0;
  // Sent before the child is read, so the wizard still finds the old value in the variable at this
  // point.
  notifyWizard(SEL_CHANGED, sender, container);
  if (!container->onChildChanged(address.childId)) return 0;
  // A wizard that answers 0 ends the handling without a refresh; the variable keeps the value just
  // read.
  if (notifyWizard(SEL_COMMAND, sender, container) == 0) return 0;
  updateAll();
  return 1;
}

long FXKWizardChoosePage::onSelItem(FXObject* sender, FXSelector selector, void*) {
  return onSelectionItem(sender, selector, true);
}

long FXKWizardChoosePage::onDeselItem(FXObject* sender, FXSelector selector, void*) {
  return onSelectionItem(sender, selector, false);
}

long FXKWizardChoosePage::onSelectionItem(FXObject* sender, FXSelector selector, bool selected) {
  const WizardItemAddress address = wizardItemAddress(FXSELID(selector));
  FXKWizardContainer* container = findGroup(address.group);
  if (container == nullptr) return 1;
  notifyWizard(SEL_CHANGED, sender, container);
  const bool changed =
      selected ? container->onChildSelected(address.childId) : container->onChildDeselected(address.childId);
  // Here the result is 1 on every path, and the wizard's answer does not hold back the refresh as
  // it does in onCmdItem.
  if (!changed) return 1;
  notifyWizard(selected ? SEL_SELECTED : SEL_DESELECTED, sender, container);
  updateAll();
  return 1;
}

long FXKWizardChoosePage::onUpdItem(FXObject* sender, FXSelector selector, void*) {
  const WizardItemAddress address = wizardItemAddress(FXSELID(selector));
  FXKWizardContainer* container = findGroup(address.group);
  FXKWizardItem* child = container != nullptr ? container->findChild(address.childId) : nullptr;
  if (child == nullptr || wizard() == nullptr) return 1;
  // The data is the child itself, where the other notifications pass its top-level container.
  return notifyWizard(SEL_UPDATE, sender, child) != 0 ? 1 : 0;
}
