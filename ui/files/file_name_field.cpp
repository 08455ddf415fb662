// file_name_field.cpp --- typed paths, the default extension and completion
//
// Notes:
// - The combo box is its own target with an id of its own, so that its
//   edits come back as SEL_CHANGED with the field as sender, while the
//   browser's notifications come as SEL_CHANGED id 0.
// - Typing touches no disk before the timers fire; a pending edit is applied
//   when the field goes away, so closing the window right after typing does
//   not lose it.
#include "ui/files/file_name_field.h"

#include <functional>

#include "library/fxwstring_fox.h"

using namespace FX;

namespace {

// Turns typed text into the browser's folder or current entry, offers completions in the
// drop-down, and runs the box that picks a filter line. onChanged() sorts each edit: empty text
// and text ending in a separator go to the browser at once, while other text waits for the
// ID_APPLY timer and applyText(). Completion has its own timer, then reads one listing position
// per chore and ends with paths from the history. Every change first cancels both timers, so they
// fire only after a pause in typing. The filter box fills itself from the browser's patterns and
// sends back the chosen index.
constexpr FXuint kApplyMs = 500;
constexpr FXuint kCompleteMs = 200;
constexpr FXint kMaxCandidates = 20;

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// A colon also ends the folder part, so "c:x" gives 1, as does "a/bc". Without any separator the
// result is -1, which makes the callers' cut + 1 the start of the text.
int32_t lastSeparator(const FXWString& text) {
  for (int32_t i = text.length() - 1; i >= 0; --i)
    if (isSeparator(text.charAt(i)) || text.charAt(i) == u':') return i;
  return -1;
}

FXWString upper(const FXWString& s) {
  FXWString u(s);
  u.toUpper();
  return u;
}

}  // namespace

FXDEFMAP(FXKFileNameField) FXKFileNameFieldMap[] = {
    FXMAPFUNC(SEL_CHANGED, 0, FXKFileNameField::onChanged),
    FXMAPFUNC(SEL_CHANGED, FXKFileNameField::ID_SELF, FXKFileNameField::onChanged),
    FXMAPFUNC(SEL_COMMAND, FXKFileNameField::ID_SELF, FXKFileNameField::onCommand),
    FXMAPFUNC(SEL_TIMEOUT, FXKFileNameField::ID_COMPLETE_TIMER, FXKFileNameField::onCompletionTimer),
    FXMAPFUNC(SEL_CHORE, FXKFileNameField::ID_COMPLETE, FXKFileNameField::onCompletionChore),
    FXMAPFUNC(SEL_TIMEOUT, FXKFileNameField::ID_APPLY, FXKFileNameField::applyText),
    FXMAPFUNC(SEL_CHORE, FXKFileNameField::ID_APPLY, FXKFileNameField::applyText),
};
FXIMPLEMENT(FXKFileNameField, FXComboBox, FXKFileNameFieldMap, ARRAYNUMBER(FXKFileNameFieldMap))

FXKFileNameField::FXKFileNameField(FXComposite* parent, FXKFileBrowser* browser, FXuint options, FXint x, FXint y,
                                   FXint w, FXint h, FXint pl, FXint pr, FXint pt, FXint pb)
    : FXComboBox(parent, 0, nullptr, 0, options, x, y, w, h, pl, pr, pt, pb), browser_(browser) {
  target = this;
  message = ID_SELF;
  setNumVisible(0);
}

// Timers and chores name this object as their target, so none may outlive it. A pending edit is
// not applied here; destroy() does that.
FXKFileNameField::~FXKFileNameField() {
  getApp()->removeTimeout(this, ID_APPLY);
  getApp()->removeTimeout(this, ID_COMPLETE_TIMER);
  getApp()->removeChore(this, ID_COMPLETE);
  getApp()->removeChore(this, ID_APPLY);
}

void FXKFileNameField::create() {
  FXComboBox::create();
  if (browser_ != nullptr) browser_->handle(this, FXSEL(SEL_CREATE, 0), nullptr);
  fillFromHistory(FXWString());
  showCurrent();
}

void FXKFileNameField::destroy() {
  if (getApp()->hasTimeout(this, ID_APPLY)) {
    getApp()->removeTimeout(this, ID_APPLY);
    // Called directly because the timer has just been removed. It runs before SEL_DESTROY, while
    // the browser still counts this field among its live windows.
    applyText(this, FXSEL(SEL_TIMEOUT, ID_APPLY), nullptr);
  }
  getApp()->removeTimeout(this, ID_COMPLETE_TIMER);
  getApp()->removeChore(this, ID_COMPLETE);
  getApp()->removeChore(this, ID_APPLY);
  stopCompletion();
  FXComboBox::destroy();
  if (browser_ != nullptr) browser_->handle(this, FXSEL(SEL_DESTROY, 0), nullptr);
}

// The toolkit's combo box puts its current item into the field when the
// list changes: the drop-down is edited here without touching the typed text.
void FXKFileNameField::editDropDown(const std::function<void()>& change) {
  const FXString typed = field->getText();
  const FXint cursor = field->getCursorPos();
  change();
  // The text is set again only if the change disturbed it, which leaves the cursor alone in the
  // usual case.
  if (field->getText() != typed) {
    field->setText(typed);
    field->setCursorPos(cursor);
  }
}

FXWString FXKFileNameField::getTextW() const { return fromFXString(getText()); }

void FXKFileNameField::caretToEnd() { field->setCursorPos(field->getText().length()); }

void FXKFileNameField::showCurrent() {
  FXKFileBrowserItem* current = browser_ != nullptr ? browser_->getCurrentItem() : nullptr;
  if (current == nullptr) {
    setText("");
    return;
  }
  FXWString path = current->getPath();
  // When the path already stands in the field it is not set again, so the cursor stays where the
  // user left it.
  if (!(path == getTextW())) {
    setText(toFXString(path));
    caretToEnd();
  }
}

long FXKFileNameField::onChanged(FXObject* sender, FXSelector, void* data) {
  getApp()->removeTimeout(this, ID_APPLY);
  getApp()->removeTimeout(this, ID_COMPLETE_TIMER);
  // Anything not sent by the field itself is news from the browser: the current entry's path
  // replaces the text, and the edit whose timer was just cancelled is given up.
  if (sender != this) {
    showCurrent();
    return 1;
  }
  if ((options & FILENAME_COMPLETION) != 0 && data != reinterpret_cast<void*>(1))
    getApp()->addTimeout(this, ID_COMPLETE_TIMER, kCompleteMs);
  const FXWString text = getTextW();
  if (browser_ == nullptr) return 1;
  if (text.isEmpty()) {
    if (FXKFileBrowserItem* current = browser_->getCurrentItem()) {
      // Clearing the field falls back to a folder: the current entry itself if it is one,
      // otherwise the folder that holds it.
      rio_dir* folder = current->isFolder() ? current->getDirectory() : current->parentDir.get();
      if (folder != nullptr) {
        browser_->changeDirectory(folder, false);
        FXKFileBrowserItem self(folder);
        browser_->handle(this, FXSEL(SEL_SELECTED, 0), &self);
      }
    }
  } else if (isSeparator(text.charAt(text.length() - 1))) {
    // A relative path is opened from the browser's present folder. If it cannot be opened, the
    // browser keeps its folder and entry.
    std::unique_ptr<rio_dir> dir(openListableDir(browser_->getDirectory(false), text.text()));
    if (dir) {
      // The browser moves to the folder first and is then told that the folder itself is the
      // selected entry.
      browser_->changeDirectory(dir.get(), false);
      FXKFileBrowserItem self(dir.get());
      self.flags |= ENTRY_TYPED;
      browser_->handle(this, FXSEL(SEL_SELECTED, 0), &self);
    }
  } else {
    // "lib/" was handled above at once, but "lib/sc" may still grow, so it waits for 500 ms
    // without a key.
    getApp()->addTimeout(this, ID_APPLY, kApplyMs);
  }
  return 1;
}

long FXKFileNameField::applyText(FXObject*, FXSelector, void*) {
  const FXWString text = getTextW();
  if (browser_ == nullptr || text.isEmpty() || isSeparator(text.charAt(text.length() - 1))) return 1;
  // `rest` points into `text` and is moved past the folder part when that is opened; what remains
  // is the name. `text` must therefore stay alive and unchanged until the name is copied.
  const char16_t* rest = text.text();
  std::unique_ptr<rio_dir> dir(openListablePath(browser_->getDirectory(false), &rest));
  if (!dir) return 1;  // a folder that does not exist: nothing changes
  const FXWString name(rest);
  FXWString suffix;
  const FXKFilePattern* line = browser_->getCurrentPattern();
  // The search starts at index 1, so a leading dot does not count as an extension: with "vkz" as
  // default, ".cfg" gets the suffix ".vkz" and "a.b" gets none.
  if (line != nullptr && !line->defaultExtension.isEmpty() && name.indexOf(u'.', 1) < 0)
    suffix = FXWString(u".") + line->defaultExtension;
  auto select = [&](const FXWString& chosen) {
    FXKFileBrowserItem entry(dir.get(), chosen);
    entry.flags |= ENTRY_TYPED;
    browser_->handle(this, FXSEL(SEL_SELECTED, 0), &entry);
  };
  // The name with the suffix is tried first, then the name as typed, and a name found neither way
  // still gets the suffix. With "vkz" as default, "scene" selects an existing, accepted
  // "scene.vkz", else an existing "scene", else "scene.vkz" as an entry that does not exist yet.
  if (!name.isEmpty() && !suffix.isEmpty()) {
    FXWString withSuffix = name + suffix;
    std::unique_ptr<i_dir::iterator> found(dir->find(withSuffix.text()));
    if (found && found->status == status_ok && browser_->acceptEntry(dir.get(), found.get())) {
      select(withSuffix);
      return 1;
    }
  }
  std::unique_ptr<i_dir::iterator> asTyped(name.isEmpty() ? nullptr : dir->find(name.text()));
  // An exact name is taken even when the filter would hide it, since acceptEntry() is not asked
  // here.
  if (asTyped && asTyped->status == status_ok) select(name);
  else select(name.isEmpty() ? name : name + suffix);
  return 1;
}

bool FXKFileNameField::startCompletion() {
  const FXWString text = getTextW();
  if (text.isEmpty() || browser_ == nullptr) return false;
  int32_t cut = lastSeparator(text);
  // For "lib/sc" the cut is 3, giving the folder "lib/" and the name "sc". The folder is kept as
  // typed, to be put in front of each match.
  FXWString folder(icu::UnicodeString(text, 0, cut + 1)), name(icu::UnicodeString(text, cut + 1));
  if (name.isEmpty()) return false;
  const char16_t* rest = text.text();
  std::unique_ptr<rio_dir> dir(openListablePath(browser_->getDirectory(false), &rest));
  if (!dir) return false;
  std::unique_ptr<i_dir::iterator> listing(dir->begin());
  if (!listing || listing->status != status_ok) return false;
  // Members and drop-down change only after the listing has opened, so every return of false above
  // leaves them as they were. The name and the whole text are kept upper-cased for comparing
  // without regard to case.
  folderPrefix_ = folder;
  namePrefix_ = upper(name);
  typedText_ = upper(text);
  completionDir_ = std::move(dir);
  completionListing_ = std::move(listing);
  editDropDown([&] { clearItems(); });
  return true;
}

void FXKFileNameField::stopCompletion() {
  getApp()->removeChore(this, ID_COMPLETE);
  // The listing is released before the directory it came from.
  completionListing_.reset();
  completionDir_.reset();
}

void FXKFileNameField::postDropDown() { button->handle(this, FXSEL(SEL_COMMAND, ID_POST), nullptr); }

void FXKFileNameField::closeDropDown() {
  if (isPaneShown()) button->handle(this, FXSEL(SEL_COMMAND, ID_UNPOST), reinterpret_cast<void*>(1));
  stopCompletion();
  fillFromHistory(FXWString());
}

long FXKFileNameField::onCompletionTimer(FXObject*, FXSelector, void*) {
  // A run still going for older text is dropped before the new text is looked at.
  stopCompletion();
  if (startCompletion()) getApp()->addChore(this, ID_COMPLETE);
  else if (isPaneShown()) closeDropDown();
  return 1;
}

long FXKFileNameField::onCompletionChore(FXObject*, FXSelector, void*) {
  if (completionListing_ && completionListing_->status == status_ok) {
    const char16_t* listed = completionListing_->name();
    FXWString name(listed);
    // Both sides are upper-cased, so the prefix "SC" finds "Scene.vkz". The cheap prefix test
    // comes first and spares the browser the names that do not match.
    if (!namePrefix_.isEmpty() && upper(name).startsWith(namePrefix_) &&
        browser_->acceptEntry(completionDir_.get(), completionListing_.get())) {
      editDropDown([&] { appendItem(toFXString(folderPrefix_ + name)); });
      // The 21st match ends the run and closes the drop-down.
      if (getNumItems() > kMaxCandidates) {
        // A partial list would mislead: better none.
        closeDropDown();
        return 1;
      }
    }
    completionListing_->next();
    if (completionListing_->status == status_ok) {
      // One position per chore keeps the window responsive in a large folder; the listing members
      // carry the state from one call to the next.
      getApp()->addChore(this, ID_COMPLETE);
      return 1;
    }
  }
  stopCompletion();
  // The listing is used up, or failed on the way: matching history paths now follow whatever names
  // were found.
  fillFromHistory(typedText_);
  if (getNumItems() > 0) {
    listMode_ = 1;
    setNumVisible(FXMIN(getNumItems(), 10));
    postDropDown();
  } else if (isPaneShown()) {
    closeDropDown();
  }
  return 1;
}

// An empty prefix puts the whole history in place of the list, unless listMode_ says it is there
// already. Any other prefix must be upper-cased by the caller and adds only matching paths behind
// the items present.
void FXKFileNameField::fillFromHistory(const FXWString& prefix) {
  if (browser_ == nullptr) return;
  if (prefix.isEmpty()) {
    if (listMode_ == 2) return;
    listMode_ = 2;
    editDropDown([&] { clearItems(); });
  }
  for (const FXWString& path : browser_->getHistory()) {
    // The test comes before the append, so the list can reach 21 items.
    if (getNumItems() > kMaxCandidates) break;
    if (prefix.isEmpty()) {
      editDropDown([&] { appendItem(toFXString(path)); });
      continue;
    }
    if (!upper(path).startsWith(prefix)) continue;
    bool offered = false;
    // A path that completion already offered is skipped, whatever its case.
    for (FXint i = 0; i < getNumItems() && !offered; ++i) offered = upper(fromFXString(getItem(i))) == upper(path);
    if (!offered) editDropDown([&] { appendItem(toFXString(path)); });
  }
  setNumVisible(FXMIN(getNumItems(), 10));
}

long FXKFileNameField::onCommand(FXObject*, FXSelector, void*) {
  stopCompletion();
  fillFromHistory(FXWString());
  caretToEnd();
  // The text is applied from a chore, after this handler has returned, and several commands in a
  // row share one chore.
  if (!getApp()->hasChore(this, ID_APPLY)) getApp()->addChore(this, ID_APPLY);
  return 1;
}

// ---- the filter box

FXDEFMAP(FXKFileNameFilter) FXKFileNameFilterMap[] = {
    FXMAPFUNC(SEL_CHANGED, 0, FXKFileNameFilter::onChanged),
    FXMAPFUNC(SEL_COMMAND, FXKFileNameFilter::ID_SELF, FXKFileNameFilter::onCommand),
};
FXIMPLEMENT(FXKFileNameFilter, FXComboBox, FXKFileNameFilterMap, ARRAYNUMBER(FXKFileNameFilterMap))

FXKFileNameFilter::FXKFileNameFilter(FXComposite* parent, FXKFileBrowser* browser, FXuint options, FXint x, FXint y,
                                     FXint w, FXint h, FXint pl, FXint pr, FXint pt, FXint pb)
    : FXComboBox(parent, 0, nullptr, 0, options | COMBOBOX_STATIC, x, y, w, h, pl, pr, pt, pb), browser_(browser) {
  target = this;
  message = ID_SELF;
  fillLines();
}

void FXKFileNameFilter::create() {
  if (browser_ != nullptr) browser_->handle(this, FXSEL(SEL_CREATE, 0), nullptr);
  FXComboBox::create();
  // The lines are read again because the browser's patterns may have changed since the constructor
  // ran.
  fillLines();
}

void FXKFileNameFilter::destroy() {
  if (browser_ != nullptr) browser_->handle(this, FXSEL(SEL_DESTROY, 0), nullptr);
  FXComboBox::destroy();
}

void FXKFileNameFilter::fillLines() {
  clearItems();
  if (browser_ == nullptr || browser_->getPatterns().empty()) return;
  for (const FXKFilePattern& line : browser_->getPatterns()) appendItem(toFXString(line.label));
  // Lines are added in the order of the patterns, so an item's index is also its pattern's index;
  // onCommand() relies on this too.
  setCurrentItem(static_cast<FXint>(browser_->getCurrentPatternIndex()));
  setNumVisible(getNumItems());
}

long FXKFileNameFilter::onChanged(FXObject* sender, FXSelector, void* data) {
  if (sender == browser_ && reinterpret_cast<FXival>(data) == BROWSER_FILTER_CHANGED) fillLines();
  return 1;
}

long FXKFileNameFilter::onCommand(FXObject*, FXSelector, void*) {
  // A negative index means no current item and must be stopped before the cast to unsigned.
  if (browser_ != nullptr && getCurrentItem() >= 0)
    browser_->setCurrentPattern(static_cast<uint32_t>(getCurrentItem()));
  return 1;
}
