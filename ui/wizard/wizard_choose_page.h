// wizard_choose_page.h --- FXKWizardChoosePage: a page built from its item tree
//
// The default page class. It builds the page's widgets from the item tree,
// routes the notifications of those widgets to the items and to the wizard,
// and keeps widgets and bound variables in step: after every change a child
// reports, all items show their variables again. It does not own the items.
#pragma once

#include <fx.h>

#include <cstdint>

#include "ui/wizard/wizard_page.h"

class FXKWizardItem;

// Item control selectors: 10000 + (child id << 8) + group index, for child
// ids and group indexes of 0 to 255, up to 20000.
constexpr FX::FXSelector WIZARD_ITEM_FIRST = 10000;
constexpr FX::FXSelector WIZARD_ITEM_LAST = 20000;

struct WizardItemAddress {
  int32_t childId;
  int32_t group;
};

// The selector of a child; the caller checks it against WIZARD_ITEM_LAST.
constexpr uint32_t wizardItemSelector(int32_t childId, int32_t group) {
  return WIZARD_ITEM_FIRST + (static_cast<uint32_t>(childId) << 8) + static_cast<uint32_t>(group);
}

constexpr WizardItemAddress wizardItemAddress(FX::FXSelector selector) {
  const uint32_t offset = selector - WIZARD_ITEM_FIRST;
  return {static_cast<int32_t>((offset >> 8) & 0xFF), static_cast<int32_t>(offset & 0xFF)};
}

class FXKWizardChoosePage : public FXKWizardPage {
  FXDECLARE(FXKWizardChoosePage)

 public:
  FXKWizardChoosePage() = default;

  bool onCreatePage(const FXKWizardPageCreate& record) override;
  void onDestroyPage() override;
  void onEnterPage() override;
  void onLeavePage() override;
  void setItems(FXKWizardContainer* first) override { items_ = first; }
  FXKWizardContainer* items() const { return items_; }

  long onChgRefresh(FX::FXObject*, FX::FXSelector, void*);
  long onCmdItem(FX::FXObject*, FX::FXSelector, void*);
  long onUpdItem(FX::FXObject*, FX::FXSelector, void*);
  long onSelItem(FX::FXObject*, FX::FXSelector, void*);
  long onDeselItem(FX::FXObject*, FX::FXSelector, void*);

 private:
  FXKWizardContainer* findGroup(int32_t group) const;
  // Tells the wizard about a control of this page.
  long notifyWizard(FX::FXSelector type, FX::FXObject* sender, void* data);
  // A row chosen or given up: like a command, but always handled.
  long onSelectionItem(FX::FXObject* sender, FX::FXSelector selector, bool selected);
  void updateAll();

  FXKWizardContainer* items_ = nullptr;
  uint32_t flags_ = 0;
};
