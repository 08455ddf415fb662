// wizard_page_list.h --- the pages a wizard describes, and the history of pages visited
//
// A wizard fills one FXKWizardPageDesc per page; the list keeps copies of
// them (WizardPageEntry), newest added first. The history is a stack of
// copies of the pages that were left, newest first; Back pops it. Plain
// logic, no windows: the dialog asks it and acts.
#pragma once

#include <fx.h>

#include <cstdint>
#include <list>

#include "library/fxwstring.h"

class FXKWizardContainer;
class FXKWizardPage;

// Page flags. Other bits are carried along, not interpreted here.
constexpr uint32_t WIZPAGE_EXTERIOR = 0x01;      // no header: side panel left of the page
constexpr uint32_t WIZPAGE_KEEP = 0x02;          // a page that is left is hidden, not destroyed
constexpr uint32_t WIZPAGE_GROUP_START = 0x04;   // starts a group that Back jumps over
constexpr uint32_t WIZPAGE_GROUP_MEMBER = 0x08;  // belongs to the current group
constexpr uint32_t WIZPAGE_PROCEED = 0x10;       // Next reads "&Proceed"
constexpr uint32_t WIZPAGE_COMPACT = 0x20000;    // the choose page stacks its groups in a plain frame
constexpr uint32_t WIZPAGE_KEEP_ITEMS = 0x40000; // the caller owns the item tree

// The title or subtitle that is asked of the page each time it is shown.
constexpr char16_t WIZARD_ASK_TEXT = 0xFFFF;

struct FXKWizardPageDesc {
  int32_t id = -1;
  // 0: a choose page built from `items`; 1: made from `pageClass`, no item
  // tree; other: made from `pageClass` and given the item tree.
  uint8_t kind = 0;
  FXWString title;
  FXWString subtitle;
  FX::FXColor backColor = 0xFFFFFFFF;
  FX::FXColor textColor = 0xFF000000;
  uint32_t flags = 0;
  uint32_t pageData = 0;
  const FX::FXMetaClass* pageClass = nullptr;
  FXKWizardContainer* items = nullptr;
};

struct WizardPageEntry : FXKWizardPageDesc {
  // The page number last looked up for this entry; in a history entry, the
  // number of the page that was left.
  int32_t number = -1;
  // In a history entry: the group anchor when it was pushed.
  int32_t groupAnchor = -1;
  // While the page exists (history entries share, never own, these).
  FX::FXPacker* frame = nullptr;
  FXKWizardPage* page = nullptr;
};

class WizardPageList {
 public:
  // Copies `desc` in front of the list.
  WizardPageEntry& add(const FXKWizardPageDesc& desc);
  // The entry with this id that was added last; null when none.
  WizardPageEntry* find(int32_t id);
  int32_t count() const { return static_cast<int32_t>(pages_.size()); }
  std::list<WizardPageEntry>& pages() { return pages_; }

  // History.
  bool historyEmpty() const { return history_.empty(); }
  int32_t historyCount() const { return static_cast<int32_t>(history_.size()); }
  const std::list<WizardPageEntry>& history() const { return history_; }
  int32_t groupAnchor() const { return groupAnchor_; }
  // Pushes a copy of `left`, the page numbered `number` that is being left,
  // and moves the group anchor by its flags.
  void push(const WizardPageEntry& left, int32_t number);
  // The page Back returns to from `current` (whose entry may be null):
  // the newest history entry, or, from a group's start page, the newest
  // entry before the group's members. -1 when the history is empty.
  int32_t defaultPrevious(const WizardPageEntry* current, int32_t currentNumber) const;
  // Pops the history down to and including the newest entry numbered
  // `number` and restores the group anchor. False, with nothing changed,
  // when no entry has that number.
  bool popTo(int32_t number);
  void clearHistory();

 private:
  std::list<WizardPageEntry> pages_;
  std::list<WizardPageEntry> history_;  // newest first
  int32_t groupAnchor_ = -1;
};
