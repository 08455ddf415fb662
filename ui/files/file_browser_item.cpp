// file_browser_item.cpp --- entries of the file browser, read lazily from the host layer
#include "ui/files/file_browser_item.h"

#include "library/message_catalog.h"
#include "ui/files/file_browser_texts.h"

// Turns a listing position, a bare name or a folder into an entry with type, name, identifier and
// flags. Entries made from a position are filled at once by takePosition; those made from a name
// stay unread until getType or exists calls readInfo, which tries once and records the outcome in
// flags. The path, extension and comparison methods work from what has been stored so far and
// start no reading themselves.
rio_dir* copyDirectory(rio_dir* dir) { return dir != nullptr ? dir->open_dir(u".") : nullptr; }

namespace {

// Takes ownership of the directory: the caller gets the same pointer back, or null after it has
// been deleted. The listing is opened only as a test and closed on return.
rio_dir* keepListable(rio_dir* dir) {
  if (dir == nullptr) return nullptr;
  std::unique_ptr<i_dir::iterator> listing(dir->begin());
  if (listing) return dir;
  delete dir;
  return nullptr;
}

}  // namespace

rio_dir* openListableDir(rio_dir* base, const char16_t* path) {
  return base != nullptr && path != nullptr ? keepListable(base->open_dir(path)) : nullptr;
}

rio_dir* openListablePath(rio_dir* base, const char16_t** path) {
  if (base == nullptr || path == nullptr || *path == nullptr) return nullptr;
  const char16_t* rest = *path;
  // open_path moves a local pointer, so the caller's text stays where it was when the folder
  // cannot be listed.
  rio_dir* dir = keepListable(base->open_path(&rest));
  if (dir != nullptr) *path = rest;
  return dir;
}

FXKFileBrowserItem::FXKFileBrowserItem(rio_dir* dir, i_dir::iterator* position)
    : parentDir(copyDirectory(dir)), flags(ENTRY_INFO_READ) {
  takePosition(dir, position);
}

FXKFileBrowserItem::FXKFileBrowserItem(rio_dir* dir, const FXWString& name)
    : parentDir(copyDirectory(dir)), name(name) {}

FXKFileBrowserItem::FXKFileBrowserItem(rio_dir* dir) {
  if (dir == nullptr) return;
  ownDir.reset(copyDirectory(dir));
  parentDir.reset(dir->open_dir(u".."));
  const char16_t* path = dir->path();
  if (path == nullptr || *path == 0) {
    // The drive level: nothing to read, no path to show.
    type = ENTRY_FOLDER;
    name = FXWString(messageText(kMsgMyComputer));
    // The unavailable flag stops readInfo before any lookup, so exists() answers false for the
    // drive level although its type is known.
    flags = ENTRY_TOP | ENTRY_INFO_UNAVAILABLE;
    return;
  }
  std::unique_ptr<i_dir::iterator> self(dir->self_entry());
  if (!self || self->status != status_ok) return;
  type = static_cast<int8_t>(self->kind());
  if (const char16_t* own = self->name()) name = FXWString(own);
  identifier.reset(self->identifier());
  if (self->hidden()) flags |= ENTRY_HIDDEN;
  flags |= ENTRY_INFO_READ;
}

// Identifier and type information are duplicated, not shared, because each entry deletes its own.
FXKFileBrowserItem::FXKFileBrowserItem(const FXKFileBrowserItem& other)
    : type(other.type),
      parentDir(copyDirectory(other.parentDir.get())),
      ownDir(copyDirectory(other.ownDir.get())),
      name(other.name),
      flags(other.flags),
      archiveState(other.archiveState),
      reserved(other.reserved),
      identifier(other.identifier ? other.identifier->clone() : nullptr),
      typeInfo(other.typeInfo ? std::make_unique<FXKFileTypeInfo>(*other.typeInfo) : nullptr) {}

FXKFileBrowserItem::~FXKFileBrowserItem() = default;

void FXKFileBrowserItem::takePosition(rio_dir* dir, i_dir::iterator* position) {
  if (position == nullptr || position->status != status_ok) return;
  type = static_cast<int8_t>(position->kind());
  if (const char16_t* listed = position->name()) name = FXWString(listed);
  identifier.reset(position->identifier());
  // Needs the type set above. isFolder() holds for every type above ENTRY_SHELL_LINK, so drives
  // are opened here as well as plain folders.
  if (isFolder() && dir != nullptr) {
    ownDir.reset(dir->open_dir_id(position));
    // A folder that cannot be opened is offered as a file: it cannot be entered.
    if (!ownDir) type = ENTRY_FILE;
  }
  if (position->hidden()) flags |= ENTRY_HIDDEN;
}

bool FXKFileBrowserItem::readInfo() {
  // Either flag settles the answer: 0x04 gives true, 0x08 gives false, and only an entry with
  // neither goes on to the lookup. A failed read is therefore not repeated, even if the file
  // appears later.
  if ((flags & (ENTRY_INFO_READ | ENTRY_INFO_UNAVAILABLE)) != 0) return (flags & ENTRY_INFO_READ) != 0;
  rio_dir* dir = parentDir.get();
  if (dir == nullptr) {
    flags |= ENTRY_INFO_UNAVAILABLE;
    return false;
  }
  std::unique_ptr<i_dir::iterator> info(name.isEmpty() ? dir->self_entry() : dir->find(name.text()));
  if (!info || info->status != status_ok) {
    flags |= ENTRY_INFO_UNAVAILABLE;
    return false;
  }
  if (name.isEmpty()) {
    // The parent itself: its own directory is the one we hold.
    type = static_cast<int8_t>(info->kind());
    identifier.reset(info->identifier());
    if (isFolder()) ownDir.reset(copyDirectory(dir));
    if (info->hidden()) flags |= ENTRY_HIDDEN;
  } else {
    // The name may be replaced here by the one the lookup reports.
    takePosition(dir, info.get());
  }
  flags |= ENTRY_INFO_READ;
  return true;
}

// Still answers ENTRY_UNREAD (-1) after a failed read, so callers must allow for it.
int8_t FXKFileBrowserItem::getType() {
  if (type == ENTRY_UNREAD && (flags & ENTRY_INFO_UNAVAILABLE) == 0) readInfo();
  return type;
}

bool FXKFileBrowserItem::exists() { return readInfo(); }

rio_dir* FXKFileBrowserItem::getDirectory() const {
  // The type is tested as it stands: an unread entry yields its parent, even if it names a folder,
  // until getType() or exists() has read it.
  if (isFolder() && ownDir) return ownDir.get();
  return parentDir.get();
}

FXWString FXKFileBrowserItem::getPath() const {
  if (isFolder()) return ownDir ? FXWString(ownDir->path()) : FXWString();
  if (!parentDir) return name;
  // No separator is added between the two parts, so the result relies on the parent's path ending
  // in one.
  return FXWString(parentDir->path()) + name;
}

FXWString FXKFileBrowserItem::getExtension() const {
  // The last dot counts: in "archive.tar.gz" it is at 11, giving ".gz". Without a dot the index is
  // -1, which passes both tests on position.
  int32_t dot = name.lastIndexOf(u'.');
  if (dot > 0) return FXWString(icu::UnicodeString(name, dot));
  if (dot == 0 || (flags & ENTRY_TYPED) != 0) return FXWString();
  return FXWString(u'.');
}

i_dir::iterator* FXKFileBrowserItem::openListing() const {
  if (!ownDir) return nullptr;
  i_dir::iterator* listing = ownDir->begin();
  return listing;
}

bool FXKFileBrowserItem::sameAs(const FXKFileBrowserItem& other) const {
  // Equal own directories settle it without comparing names; otherwise parents and names decide.
  if (ownDir && other.ownDir && ownDir->relation(other.ownDir.get()) == 0) return true;
  auto upper = [](const FXWString& s) {
    FXWString u(s);
    u.toUpper();
    return u;
  };
  if (parentDir && other.parentDir)
    return parentDir->relation(other.parentDir.get()) == 0 && upper(name) == upper(other.name);
  if (!parentDir && !other.parentDir) return upper(name) == upper(other.name);
  return false;
}
