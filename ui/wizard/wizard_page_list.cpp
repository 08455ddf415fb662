// wizard_page_list.cpp --- page list, history and the default way back
#include "ui/wizard/wizard_page_list.h"

WizardPageEntry& WizardPageList::add(const FXKWizardPageDesc& desc) {
  WizardPageEntry entry;
  static_cast<FXKWizardPageDesc&>(entry) = desc;
  pages_.push_front(entry);
  return pages_.front();
}

WizardPageEntry* WizardPageList::find(int32_t id) {
  for (WizardPageEntry& entry : pages_) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

void WizardPageList::push(const WizardPageEntry& left, int32_t number) {
  WizardPageEntry copy = left;
  copy.number = number;
  if ((left.flags & WIZPAGE_GROUP_START) != 0) {
    groupAnchor_ = number;
  } else if ((left.flags & WIZPAGE_GROUP_MEMBER) == 0) {
    groupAnchor_ = -1;
  }
  copy.groupAnchor = groupAnchor_;
  history_.push_front(copy);
}

int32_t WizardPageList::defaultPrevious(const WizardPageEntry* current, int32_t currentNumber) const {
  if (history_.empty()) return -1;
  if (current == nullptr || (current->flags & WIZPAGE_GROUP_START) == 0) return history_.front().number;
  for (const WizardPageEntry& entry : history_) {
    const bool member = (entry.flags & WIZPAGE_GROUP_MEMBER) != 0;
    const bool start = (entry.flags & WIZPAGE_GROUP_START) != 0;
    if (!member) return entry.number;
    if (start && entry.number != currentNumber) return entry.number;
  }
  // Only members of the group are left: go back to where the history began.
  return history_.back().number;
}

bool WizardPageList::popTo(int32_t number) {
  auto it = history_.begin();
  while (it != history_.end() && it->number != number) ++it;
  // Popping "until it matches" past the end would empty the history and pop
  // once more: a number that is not there changes nothing.
  if (it == history_.end()) return false;
  history_.erase(history_.begin(), std::next(it));
  groupAnchor_ = history_.empty() ? -1 : history_.front().groupAnchor;
  return true;
}

void WizardPageList::clearHistory() {
  history_.clear();
  groupAnchor_ = -1;
}
