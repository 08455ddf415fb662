// file_browser.cpp --- the browser model: current folder and entry, filter, views and history
//
// Notes:
// - The browser is no window: views reach it with plain handle() calls from
//   their create and destroy, and it reaches them the same way.
// - Entries handed to views are copies; a view owns what it keeps.
// - The listing of nextVisibleEntry is walked position by position: a folder
//   of thousands of entries builds no list here.
#include "ui/files/file_browser.h"

#include <fx.h>

#include "host/win32_dir.h"
#include "library/avl_tree.h"
#include "ui/app/korvane_app.h"

using namespace FX;

namespace {

// Holds what all views of one browser share: base folder, current folder, current entry, filter
// lines, drive mask, file types and history. Views attach with SEL_CREATE and are kept in a tree
// ordered by their addresses. A view reports a choice with SEL_SELECTED; the browser stores a
// clone and notifyViews() passes the change to the other views and then to the target. Listings
// are filtered by acceptEntry(), whether a view walks them itself or through nextVisibleEntry().
int compareIdentity(const void* a, const void* b, void*) {
  auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

FXRegistry* settingsOf(FXApp* app) {
  // Without an application there are no settings, and callers must expect null. An application of
  // another class falls back to the toolkit's registry.
  if (app == nullptr) return nullptr;
  if (FXKorvaneApp* korvane = FXKorvaneApp::of(app)) return &korvane->settings();
  return &app->reg();
}

// A line of the filter text per line feed; empty lines are dropped.
std::vector<FXWString> splitLines(const FXWString& text) {
  std::vector<FXWString> lines;
  int32_t start = 0;
  // "a\r\n\nb" gives "a" and "b": the carriage return is cut off and the empty line dropped. The
  // last line needs no line feed, since the end of the text closes it.
  while (start <= text.length()) {
    int32_t end = text.indexOf(u'\n', start);
    if (end < 0) end = text.length();
    FXWString line(icu::UnicodeString(text, start, end - start));
    if (!line.isEmpty() && line.charAt(line.length() - 1) == u'\r') line.truncate(line.length() - 1);
    if (!line.isEmpty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Views send these with id 0 and with themselves as the sender, which is how the browser knows
// whom to attach, detach or skip.
FXDEFMAP(FXKFileBrowser) FXKFileBrowserMap[] = {
    FXMAPFUNC(SEL_CREATE, 0, FXKFileBrowser::onAttach),
    FXMAPFUNC(SEL_DESTROY, 0, FXKFileBrowser::onDetach),
    FXMAPFUNC(SEL_SELECTED, 0, FXKFileBrowser::onSelected),
    FXMAPFUNC(SEL_DESELECTED, 0, FXKFileBrowser::onDeselected),
};
FXIMPLEMENT(FXKFileBrowser, FXId, FXKFileBrowserMap, ARRAYNUMBER(FXKFileBrowserMap))

FXKFileBrowser::FXKFileBrowser(rio_dir* dir, FXApp* app, FXObject* target, FXSelector message)
    : FXId(app), target_(target), message_(message) {
  // Made first, because notifyViews() and the attach handlers walk or change it without a test.
  views_ = avl_tree_create(compareIdentity, nullptr);
  setBaseDirectory(dir);
  // Comes before the first getIcon() below and is paired with releaseShared() at the end of the
  // destructor.
  acquireShared();
  FXKFileTypeDesc files;
  files.pattern = FXWString(u"*");
  files.closedIcon = files.openIcon = getIcon(ICON_DOCUMENT);
  files.previewFactory = newDefaultPreview;
  // Order matters: addFileType() puts each type in front and findFileType() takes the first match.
  // "*.exe" is added after "*" and therefore wins for a file such as setup.exe.
  addFileType(files);
  FXKFileTypeDesc programs = files;
  programs.pattern = FXWString(u"*.exe");
  programs.closedIcon = programs.openIcon = getIcon(ICON_PROGRAM);
  addFileType(programs);
  FXKFileTypeDesc folders;
  folders.pattern = FXWString(u"*");
  folders.previewFactory = newFolderPreview;
  // Shares the pattern "*" with the first type but applies to folders and drives only, so it hides
  // neither file type.
  folders.appliesTo = FILETYPE_FOLDERS | FILETYPE_DRIVES;
  addFileType(folders);
}

FXKFileBrowser::~FXKFileBrowser() {
  // Members are released here by hand because their own destructors would run only after
  // releaseShared().
  currentItem_.reset();
  currentDir_.reset();
  baseItem_.reset();
  listing_.reset();
  fileTypes_.clear();
  history_.clear();
  patterns_.clear();
  // No item function is given: the tree's nodes are freed, but the views belong to others.
  if (views_ != nullptr) avl_tree_destroy(views_, nullptr);
  releaseShared();
}

void FXKFileBrowser::setBaseDirectory(rio_dir* dir) {
  // Null keeps the former base and current folder. Otherwise both are set together, without
  // notifying the views.
  if (dir == nullptr) return;
  currentDir_.reset(copyDirectory(dir));
  baseItem_ = std::make_unique<FXKFileBrowserItem>(dir);
}

size_t FXKFileBrowser::viewCount() const { return views_ != nullptr ? avl_tree_count(views_) : 0; }

// ---- current entry and folder

FXKFileBrowserItem* FXKFileBrowser::setCurrentItem(FXKFileBrowserItem* entry, bool notify) {
  // An unchanged entry causes no notification, which keeps views from answering each other without
  // end.
  if (currentItem_ && entry != nullptr && currentItem_->sameAs(*entry)) return currentItem_.get();
  // The browser keeps a clone, so the caller still owns its entry. Null clears the current entry.
  currentItem_.reset(entry != nullptr ? entry->clone() : nullptr);
  if (notify) notifyViews(nullptr, BROWSER_CURRENT_CHANGED);
  return currentItem_.get();
}

FXKFileBrowserItem* FXKFileBrowser::setCurrentFile(const FXWString& path, bool notify) {
  if (!currentDir_) return currentItem_.get();
  FXWString text(path);
  // The part of the path that remains after the folder was opened becomes the entry's name. It
  // points into text, which must therefore live until the entry is built.
  const char16_t* rest = text.text();
  std::unique_ptr<rio_dir> dir(openListablePath(currentDir_.get(), &rest));
  if (!dir) return currentItem_.get();
  FXKFileBrowserItem entry(dir.get(), FXWString(rest));
  return setCurrentItem(&entry, notify);
}

void FXKFileBrowser::changeDirectory(rio_dir* dir, bool notify) {
  if (dir == nullptr) return;
  // A relation of 0 means the same folder, so neither the copy nor the notification is needed.
  if (currentDir_ && currentDir_->relation(dir) == 0) return;
  // The copy is made and checked before the old folder is let go, so a failure leaves the browser
  // where it was.
  rio_dir* copy = copyDirectory(dir);
  if (copy == nullptr) return;
  currentDir_.reset(copy);
  // Only an empty current entry is filled with the new folder. An existing one stays, so
  // getDirectory() may answer differently for the entry and for the browser.
  if (!currentItem_) currentItem_ = std::make_unique<FXKFileBrowserItem>(currentDir_.get());
  if (notify) notifyViews(nullptr, BROWSER_CURRENT_CHANGED);
}

bool FXKFileBrowser::setDirectory(const FXWString& path, bool notify) {
  // Paths are opened from the base folder, not from the current one, so the result does not depend
  // on where the user has moved.
  rio_dir* base = baseItem_ ? baseItem_->getDirectory() : currentDir_.get();
  if (base == nullptr) return false;
  std::unique_ptr<rio_dir> dir(openListableDir(base, path.text()));
  if (!dir) return false;
  changeDirectory(dir.get(), notify);
  return true;
}

rio_dir* FXKFileBrowser::getDirectory(bool ofCurrentEntry) const {
  if (ofCurrentEntry && currentItem_) return currentItem_->getDirectory();
  return currentDir_.get();
}

FXWString FXKFileBrowser::getCurrentPath() const { return currentItem_ ? currentItem_->getPath() : FXWString(); }

// ---- filter lines and drive mask

void FXKFileBrowser::setPatterns(const FXWString& text) {
  for (const FXWString& line : splitLines(text)) {
    // Lines are added to those already there, and a known label is skipped, so earlier indexes
    // stay valid for currentPattern_.
    bool known = false;
    for (const FXKFilePattern& p : patterns_) known = known || p.label == line;
    if (!known) patterns_.emplace_back(line);
  }
  notifyViews(nullptr, BROWSER_FILTER_CHANGED);
}

bool FXKFileBrowser::setCurrentPattern(uint32_t index) {
  // False means nothing changed: the line is already current or does not exist. With 3 lines, 0 to
  // 2 are valid.
  if (index == currentPattern_ || index >= patterns_.size()) return false;
  currentPattern_ = index;
  notifyViews(nullptr, BROWSER_FILTER_CHANGED);
  return true;
}

const FXKFilePattern* FXKFileBrowser::getCurrentPattern() const {
  // Null when there are no lines at all; callers have to test for it.
  return currentPattern_ < patterns_.size() ? &patterns_[currentPattern_] : nullptr;
}

void FXKFileBrowser::setDriveMask(uint32_t mask) {
  if (mask == driveMask_) return;
  driveMask_ = mask;
  notifyViews(nullptr, BROWSER_REREAD);
}

void FXKFileBrowser::refresh() {
  FXApp* app = getApp();
  if (app != nullptr) app->beginWaitCursor();
  notifyViews(nullptr, BROWSER_REREAD);
  if (app != nullptr) app->endWaitCursor();
}

bool FXKFileBrowser::acceptEntry(rio_dir*, i_dir::iterator* position) {
  // The tests run from hidden entries to drive kinds to filter lines, and the first refusal
  // decides.
  if (position == nullptr || position->status != status_ok) return false;
  if (position->hidden() && (options_ & BROWSER_SHOW_HIDDEN) == 0) return false;
  const int8_t type = static_cast<int8_t>(position->kind());
  // Kinds above ENTRY_FOLDER are drives, and each kind tested here needs its bit in the mask. A
  // RAM disk has no test and passes with any mask.
  if (type > ENTRY_FOLDER) {
    if ((type == ENTRY_FLOPPY || type == ENTRY_REMOVABLE) && (driveMask_ & DRIVES_REMOVABLE) == 0) return false;
    if (type == ENTRY_FIXED && (driveMask_ & DRIVES_FIXED) == 0) return false;
    if (type == ENTRY_NETWORK && (driveMask_ & DRIVES_NETWORK) == 0) return false;
    if (type == ENTRY_CDROM && (driveMask_ & DRIVES_CDROM) == 0) return false;
    if (type == ENTRY_UNKNOWN_DRIVE && (driveMask_ & DRIVES_UNKNOWN) == 0) return false;
  }
  // Filter lines apply to plain files only; otherwise a line such as "*.img" would hide the
  // folders needed to reach the files.
  if (patterns_.empty() || type != ENTRY_FILE) return true;
  const FXKFilePattern* line = getCurrentPattern();
  const char16_t* name = position->name();
  return line != nullptr && name != nullptr && line->matches(FXWString(name));
}

FXKFileBrowserItem* FXKFileBrowser::nextVisibleEntry(bool restart) {
  // The walk goes on from listing_ between calls, so the first call must restart it, and so must
  // the first after a change of folder.
  if (restart) listing_.reset(currentDir_ ? currentDir_->begin() : nullptr);
  while (listing_ && listing_->status == status_ok) {
    if (acceptEntry(currentDir_.get(), listing_.get())) {
      // The caller owns the returned entry. The position moves on before returning, so that the
      // next call does not deliver the same entry again.
      auto* entry = new FXKFileBrowserItem(currentDir_.get(), listing_.get());
      listing_->next();
      return entry;
    }
    listing_->next();
  }
  // The end of the walk drops the listing; further calls without a restart return null as well.
  listing_.reset();
  return nullptr;
}

bool FXKFileBrowser::hasVisibleChildren(FXKFileBrowserItem* entry) {
  if (entry == nullptr || !entry->isFolder()) return false;
  // A set flag saves the listing. Otherwise the folder is read only up to the first entry the
  // filter accepts, so a folder holding nothing but filtered files counts as empty.
  if ((entry->flags & ENTRY_HAS_CHILDREN) != 0) return true;
  std::unique_ptr<i_dir::iterator> listing(entry->openListing());
  for (; listing && listing->status == status_ok; listing->next())
    if (acceptEntry(entry->ownDir.get(), listing.get())) return true;
  return false;
}

rio_dir* FXKFileBrowser::openTopDirectory() { return get_current_dir()->open_dir(u"/../.."); }

// ---- file types

void FXKFileBrowser::addFileType(const FXKFileTypeDesc& desc) { fileTypes_.push_front(desc); }

void FXKFileBrowser::removeFileType(const FXWString& pattern) {
  // Removes every type with this pattern: "*" takes away both the general file type and the folder
  // type made in the constructor.
  fileTypes_.remove_if([&](const FXKFileTypeDesc& d) { return d.pattern == pattern; });
}

const FXKFileTypeDesc* FXKFileBrowser::findFileType(FXKFileBrowserItem* entry) {
  if (entry == nullptr) return nullptr;
  // Only the name is lower-cased; the pattern is passed on as it was registered.
  FXWString lower(entry->name);
  lower.toLower();
  const int8_t type = entry->type;
  for (const FXKFileTypeDesc& d : fileTypes_) {
    bool applies = ((d.appliesTo & FILETYPE_FILES) && type == ENTRY_FILE) ||
                   ((d.appliesTo & FILETYPE_FOLDERS) && type == ENTRY_FOLDER) ||
                   ((d.appliesTo & FILETYPE_DRIVES) && type > ENTRY_FOLDER);
    // The result points into fileTypes_ and is valid only until that type is removed.
    if (applies && matchesWildcard(d.pattern, lower)) return &d;
  }
  return nullptr;
}

// ---- icons

int FXKFileBrowser::iconIndexOfType(int8_t type) {
  // Pairs of entry type and icon index. Types may share a picture, as 8 and 9 share 10; a type not
  // listed gets the computer icon.
  static const int8_t table[][2] = {{0, 1},  {1, 5},  {2, 6},   {3, 7},   {4, 8},   {5, 9},   {7, 3},
                                    {9, 10}, {8, 10}, {10, 12}, {11, 14}, {12, 16}, {14, 18}, {15, 18}};
  for (const auto& row : table)
    if (row[0] == type) return row[1];
  return ICON_COMPUTER;
}

FXIcon* FXKFileBrowser::getClosedIcon(FXKFileBrowserItem* entry) {
  // The top entry is always the computer. Then an icon of the matching file type comes first, and
  // the table is the fallback.
  if (entry == nullptr || entry->isTop()) return getIcon(ICON_COMPUTER);
  const FXKFileTypeDesc* d = findFileType(entry);
  if (d != nullptr && d->closedIcon != nullptr) return d->closedIcon;
  return getIcon(iconIndexOfType(entry->type));
}

FXIcon* FXKFileBrowser::getOpenIcon(FXKFileBrowserItem* entry) {
  if (entry == nullptr || entry->isTop()) return getIcon(ICON_COMPUTER);
  const FXKFileTypeDesc* d = findFileType(entry);
  if (d != nullptr && d->openIcon != nullptr) return d->openIcon;
  const int8_t type = entry->type;
  int i = iconIndexOfType(type);
  // Folders and drives have a second picture for their open state.
  bool paired = (type >= ENTRY_FOLDER && type <= ENTRY_CDROM) || type == ENTRY_RAMDISK || type == ENTRY_UNKNOWN_DRIVE;
  // The open picture directly follows the closed one: index 12 becomes 13 for a paired type.
  return getIcon(paired ? i + 1 : i);
}

// ---- order

int FXKFileBrowser::compareEntries(FXKFileBrowserItem* a, const FXWString& textA, FXKFileBrowserItem* b,
                                   const FXWString& textB) {
  // Folders come before files whatever the texts say. A null entry counts as a file.
  bool folderA = a != nullptr && a->isFolder(), folderB = b != nullptr && b->isFolder();
  if (folderA != folderB) return folderA ? -1 : 1;
  return compareTexts(textA, textB);
}

// ---- history

void FXKFileBrowser::setHistorySection(const FXWString& section) { historySection_ = section; }

void FXKFileBrowser::addHistory(const FXWString& path) {
  // Removing the path first keeps it from appearing twice; choosing an old path again moves it to
  // the front.
  history_.remove(path);
  history_.push_front(path);
}

void FXKFileBrowser::rememberCurrent() {
  if (currentItem_) addHistory(getCurrentPath());
}

void FXKFileBrowser::saveHistory() {
  FXRegistry* reg = settingsOf(getApp());
  if (historySection_.isEmpty() || reg == nullptr) return;
  std::string section = historySection_.toUtf8();
  // The old section goes first, or a shorter history would leave higher keys behind that
  // loadHistory() would read as well.
  reg->deleteSection(section.c_str());
  int index = 0;
  for (const FXWString& path : history_) {
    // At most 20 paths are stored, newest first, under the keys "0" to "19"; the list in memory
    // may be longer.
    if (index == 20) break;
    std::string key = std::to_string(index++);
    reg->writeStringEntry(section.c_str(), key.c_str(), path.toUtf8().c_str());
  }
}

void FXKFileBrowser::loadHistory() {
  FXRegistry* reg = settingsOf(getApp());
  if (historySection_.isEmpty() || reg == nullptr) return;
  std::string section = historySection_.toUtf8();
  for (int index = 0;; ++index) {
    std::string key = std::to_string(index);
    // The first missing key ends the history, so the keys must run from 0 without a gap.
    if (!reg->existingEntry(section.c_str(), key.c_str())) break;
    FXWString path = FXWString::fromUtf8(reg->readStringEntry(section.c_str(), key.c_str(), ""));
    // A stored path goes behind those already present and keeps its stored order. With X in memory
    // and A, X stored, the result is A, X.
    history_.remove(path);
    history_.push_back(path);
  }
}

// ---- type texts

FXWString FXKFileBrowser::getDisplayName(FXKFileBrowserItem* entry) {
  if (entry == nullptr) return FXWString();
  // The information is loaded once and stays with the entry. The last test accepts information
  // that is present although the load reported failure.
  if (!entry->typeInfo && !loadTypeInfo(entry) && !entry->typeInfo) return FXWString();
  return entry->typeInfo ? entry->typeInfo->displayName : FXWString();
}

FXWString FXKFileBrowser::getTypeName(FXKFileBrowserItem* entry) {
  if (entry == nullptr) return FXWString();
  if (!entry->typeInfo && !loadTypeInfo(entry) && !entry->typeInfo) return FXWString();
  return entry->typeInfo ? entry->typeInfo->typeName : FXWString();
}

bool FXKFileBrowser::showContextMenu(FXKFileBrowserItem*, FXWindow*, FXint, FXint) { return false; }

// ---- messages

void FXKFileBrowser::notifyViews(FXObject* sender, FXival code) {
  // Views may not attach or detach while they are told, so the walk is safe.
  for (void* v = avl_tree_next(views_, nullptr); v != nullptr; v = avl_tree_next(views_, v)) {
    auto* view = static_cast<FXObject*>(v);
    // The view that caused the change is skipped, as it already shows it. Views get the change
    // code as data, whereas the target gets the current entry, which may be null.
    if (view != sender) view->handle(this, FXSEL(SEL_CHANGED, 0), reinterpret_cast<void*>(code));
  }
  if (target_ != nullptr) target_->handle(this, FXSEL(SEL_CHANGED, message_), currentItem_.get());
}

long FXKFileBrowser::onAttach(FXObject* sender, FXSelector, void*) {
  // The probe adds a view only if it is not there yet, so attaching twice still means one
  // notification.
  if (sender != nullptr) avl_tree_probe(views_, sender);
  return 0;
}

long FXKFileBrowser::onDetach(FXObject* sender, FXSelector, void*) {
  // The tree holds plain pointers, so a view has to detach before it is deleted or the next
  // notification would reach a dead object.
  if (sender != nullptr) avl_tree_delete(views_, sender);
  return 0;
}

long FXKFileBrowser::onSelected(FXObject* sender, FXSelector, void* data) {
  // Stored silently, because notifyViews() below has to leave out the sender. The other views are
  // told even when the entry is unchanged; a null entry clears the current one and tells nobody.
  setCurrentItem(static_cast<FXKFileBrowserItem*>(data), false);
  if (currentItem_) notifyViews(sender, BROWSER_CURRENT_CHANGED);
  return 0;
}

long FXKFileBrowser::onDeselected(FXObject* sender, FXSelector, void* data) {
  auto* entry = static_cast<FXKFileBrowserItem*>(data);
  // Deselecting an entry that is not the current one changes nothing here and is not passed on.
  if (currentItem_ && entry != nullptr && currentItem_->sameAs(*entry)) {
    currentItem_.reset();
    notifyViews(sender, BROWSER_CURRENT_CHANGED);
  }
  return 0;
}
