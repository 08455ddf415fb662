// wizard_schedule_item.h --- FXKWizardDASchedule: the engine's pending operations on a wizard page
//
// A page item like the mark-up text item whose text is the pending-operation
// summary, collected afresh each time the page is entered. It lives with the
// summary list it reads, above the page-item framework.
#pragma once

#include <fx.h>

#include <cstdint>

#include "ui/wizard/wizard_engine_items.h"

class FXKTextView;

class FXKWizardDASchedule : public FXKWizardDAItem {
 public:
  // `listMode` non-zero: the listing of an image's creation instead of the
  // pending edits. `word` is kept for the item's creator.
  FXKWizardDASchedule(int32_t word, FX::FXuint options, uint8_t listMode);
  FX::FXComposite* createFrame(FX::FXComposite* parent) override { return parent; }
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  void onWidgetsGone() override { view_ = nullptr; }
  void onEnter() override;
  FXKTextView* view() const { return view_; }

  int32_t word;
  uint8_t listMode;

 private:
  FXKTextView* view_ = nullptr;
};
