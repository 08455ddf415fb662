// file_browser_item.h --- FXKFileBrowserItem: one entry (file, folder or drive) of a file browser
//
// An entry keeps directory objects of the host layer and reads what it is
// only when somebody asks: entries made from a name cost nothing until their
// kind, existence or own directory is needed. Entries are values: copies
// reopen their directories, so no two entries share a directory object.
#pragma once

#include <cstdint>
#include <memory>

#include "host/dir_interfaces.h"
#include "library/fxwstring.h"

// Entry types (one signed byte).
enum : int8_t {
  ENTRY_FILE = 0,
  ENTRY_CHAR_DEVICE = 1,
  ENTRY_BLOCK_DEVICE = 2,
  ENTRY_BLOCK_DEVICE2 = 3,
  ENTRY_SOCKET = 4,
  ENTRY_SYMLINK = 5,
  ENTRY_SHELL_LINK = 6,
  ENTRY_FOLDER = 7,
  ENTRY_FLOPPY = 8,
  ENTRY_REMOVABLE = 9,
  ENTRY_FIXED = 10,
  ENTRY_NETWORK = 11,
  ENTRY_CDROM = 12,
  ENTRY_RECORDER = 13,
  ENTRY_RAMDISK = 14,
  ENTRY_UNKNOWN_DRIVE = 15,
  ENTRY_UNREAD = -1,
};

// Entry flags.
constexpr uint32_t ENTRY_HAS_CHILDREN = 0x01;  // the listing said so without listing it
constexpr uint32_t ENTRY_HIDDEN = 0x02;
constexpr uint32_t ENTRY_INFO_READ = 0x04;
constexpr uint32_t ENTRY_INFO_UNAVAILABLE = 0x08;
constexpr uint32_t ENTRY_TYPED = 0x10;         // made from a typed name, or one moved with a folder change
constexpr uint32_t ENTRY_TOP = 0x20;           // the drive level, which has no path

// What the archive preview found in the file of an entry.
constexpr uint32_t ARCHIVE_NOT_ARCHIVE = 0x10000;
constexpr uint32_t ARCHIVE_OPEN = 0x20000;
constexpr uint32_t ARCHIVE_PASSWORD = 0x40000;

// Texts and icon of an entry, made once on first use and copied with it.
struct FXKFileTypeInfo {
  FXWString displayName;
  FXWString typeName;
  int32_t iconIndex = -1;  // the shell's system image list index
};

class FXKFileBrowserItem {
 public:
  // Nothing read, no directories.
  FXKFileBrowserItem() = default;
  // The entry at a listing position of `dir`: read at once.
  FXKFileBrowserItem(rio_dir* dir, i_dir::iterator* position);
  // The entry called `name` in `dir`: nothing read yet.
  FXKFileBrowserItem(rio_dir* dir, const FXWString& name);
  // The folder `dir` itself; with an empty path, the drive level.
  explicit FXKFileBrowserItem(rio_dir* dir);
  FXKFileBrowserItem(const FXKFileBrowserItem& other);
  FXKFileBrowserItem& operator=(const FXKFileBrowserItem&) = delete;
  virtual ~FXKFileBrowserItem();

  virtual bool isTop() const { return (flags & ENTRY_TOP) != 0; }
  virtual bool isFile() const { return type == ENTRY_FILE; }
  virtual bool isFolder() const { return type > ENTRY_SHELL_LINK; }
  virtual bool isDirectory() const { return type == ENTRY_FOLDER; }
  virtual FXKFileBrowserItem* clone() const { return new FXKFileBrowserItem(*this); }

  // The type, read first when it is not known and reading has not failed.
  int8_t getType();
  // True when the entry's information could be read.
  bool exists();
  // A folder's own directory, else the parent (not the caller's).
  rio_dir* getDirectory() const;
  // A folder's own path, else the parent's path and the name; empty for a
  // folder whose directory could not be opened.
  FXWString getPath() const;
  // ".txt" of report.txt; "" for ".profile" and for a typed name without a
  // dot; "." for a listed name without a dot.
  FXWString getExtension() const;
  // A new listing of the entry's own directory, or null.
  i_dir::iterator* openListing() const;
  // The same folder, or the same name (whatever its case) in the same folder.
  bool sameAs(const FXKFileBrowserItem& other) const;
  // The shell's identifier of the entry: none from the host layer's directories.
  void* getShellId() const { return nullptr; }

  int8_t type = ENTRY_UNREAD;
  std::unique_ptr<rio_dir> parentDir;
  std::unique_ptr<rio_dir> ownDir;
  FXWString name;
  uint32_t flags = 0;
  uint32_t archiveState = 0;
  uint32_t reserved = 0;
  std::unique_ptr<i_dir::identifier> identifier;
  std::unique_ptr<FXKFileTypeInfo> typeInfo;

 private:
  // Takes kind, name, identifier, hidden bit and own directory from a
  // position of `dir`.
  void takePosition(rio_dir* dir, i_dir::iterator* position);
  bool readInfo();
};

// A copy of a directory object ("." opened on it), or null.
rio_dir* copyDirectory(rio_dir* dir);
// `path` opened on `base` as a directory that exists and can be listed
// (opening alone does not look at the disk), or null.
rio_dir* openListableDir(rio_dir* base, const char16_t* path);
// The folder part of `*path` (up to its last '/', '\' or ':'; the base
// itself when there is none) opened as by openListableDir, with `*path`
// moved to the name after it; null when the folder does not exist.
rio_dir* openListablePath(rio_dir* base, const char16_t** path);
