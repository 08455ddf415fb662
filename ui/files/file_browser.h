// file_browser.h --- FXKFileBrowser: the model behind every file-choosing screen
//
// One browser holds the current folder, the current entry, the filter lines,
// the file types, a short history of paths and the views that show it. Views
// never talk to each other: a view reports a choice to the browser (SEL_SELECTED
// or SEL_DESELECTED with an entry), and the browser tells every other view
// (SEL_CHANGED, id 0, with a change code as data) and then its target
// (SEL_CHANGED with its message id and the current entry). Views attach with
// SEL_CREATE and detach with SEL_DESTROY, both with id 0, from their own
// create and destroy. The browser has no window.
#pragma once

#include <fx.h>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "host/dir_interfaces.h"
#include "library/fxwstring.h"
#include "ui/files/file_browser_item.h"
#include "ui/files/file_pattern.h"
#include "ui/files/file_type_desc.h"

struct avl_tree;

// Change codes sent to the views.
constexpr FX::FXival BROWSER_CURRENT_CHANGED = 1;
constexpr FX::FXival BROWSER_FILTER_CHANGED = 2;
constexpr FX::FXival BROWSER_REREAD = 3;

// Options.
constexpr uint32_t BROWSER_SHOW_HIDDEN = 0x01;

// Drive mask bits (the drive chooser also lists CD recorders with 0x08).
constexpr uint32_t DRIVES_FIXED = 0x01;
constexpr uint32_t DRIVES_NETWORK = 0x02;
constexpr uint32_t DRIVES_REMOVABLE = 0x04;
constexpr uint32_t DRIVES_RECORDERS = 0x08;
constexpr uint32_t DRIVES_CDROM = 0x10;
constexpr uint32_t DRIVES_UNKNOWN = 0x20;
constexpr uint32_t DRIVES_ALL = 0xFF;

// The shared icons (see iconIndexOfType).
constexpr int kBrowserIconCount = 22;
constexpr int ICON_COMPUTER = 0;
constexpr int ICON_DOCUMENT = 1;
constexpr int ICON_PROGRAM = 2;
constexpr int ICON_FOLDER = 3;
constexpr int ICON_FOLDER_OPEN = 4;
constexpr int ICON_CD_DRIVE = 16;
constexpr int ICON_CD_DRIVE_OPEN = 17;

class FXKFileBrowser : public FX::FXId {
  FXDECLARE(FXKFileBrowser)

 public:
  // `dir` may be null; the browser keeps a copy of it. `target` receives
  // SEL_CHANGED with `message` after every change the views are told of.
  FXKFileBrowser(rio_dir* dir, FX::FXApp* app, FX::FXObject* target, FX::FXSelector message);
  ~FXKFileBrowser() override;
  // Makes the shell browser the system uses for choosing files.
  static FXKFileBrowser* newShellFileBrowser(rio_dir* dir, FX::FXApp* app, FX::FXObject* target,
                                             FX::FXSelector message);

  // The next entry of the current folder that passes the filter (owned by
  // the caller), or null at the end; `restart` begins a new listing.
  virtual FXKFileBrowserItem* nextVisibleEntry(bool restart);
  // Tells every view to read everything again, under the wait cursor.
  virtual void refresh();
  // Hidden entries, drive kinds of the drive mask and the selected filter line.
  virtual bool acceptEntry(rio_dir* dir, i_dir::iterator* position);
  // True when a folder lists at least one entry that passes the filter.
  virtual bool hasVisibleChildren(FXKFileBrowserItem* entry);
  virtual FX::FXIcon* getClosedIcon(FXKFileBrowserItem* entry);
  virtual FX::FXIcon* getOpenIcon(FXKFileBrowserItem* entry);
  // The drive level (the directory with an empty path), owned by the caller.
  virtual rio_dir* openTopDirectory();
  // Appends one filter line per line of `text` (empty and known lines skipped).
  virtual void setPatterns(const FXWString& text);
  virtual void setHistorySection(const FXWString& section);
  virtual void addHistory(const FXWString& path);
  virtual void rememberCurrent();
  // Writes at most 20 paths under the keys "0" to "19" of the section.
  virtual void saveHistory();
  virtual void loadHistory();
  virtual void addFileType(const FXKFileTypeDesc& desc);
  virtual void removeFileType(const FXWString& pattern);
  virtual FXWString getTypeName(FXKFileBrowserItem* entry);
  virtual FXWString getDisplayName(FXKFileBrowserItem* entry);
  // No browser of the system shows a context menu.
  virtual bool showContextMenu(FXKFileBrowserItem* entry, FX::FXWindow* owner, FX::FXint x, FX::FXint y);
  // Whether the current entry may be written as a new file: asks before an
  // existing file is overwritten, and says why a place cannot take one.
  virtual bool confirmSaveTarget(FX::FXWindow* owner);
  // Makes the entry's type information; false when it stays the catalogue's.
  virtual bool loadTypeInfo(FXKFileBrowserItem* entry);

  FXKFileBrowserItem* setCurrentItem(FXKFileBrowserItem* entry, bool notify);
  FXKFileBrowserItem* setCurrentFile(const FXWString& path, bool notify);
  FXKFileBrowserItem* getCurrentItem() const { return currentItem_.get(); }
  void changeDirectory(rio_dir* dir, bool notify);
  // False when the text does not open as a directory.
  bool setDirectory(const FXWString& path, bool notify);
  rio_dir* getDirectory(bool ofCurrentEntry) const;
  FXWString getCurrentPath() const;
  bool setCurrentPattern(uint32_t index);
  const FXKFilePattern* getCurrentPattern() const;
  const std::vector<FXKFilePattern>& getPatterns() const { return patterns_; }
  uint32_t getCurrentPatternIndex() const { return currentPattern_; }
  const FXKFileTypeDesc* findFileType(FXKFileBrowserItem* entry);
  void setDriveMask(uint32_t mask);
  uint32_t getDriveMask() const { return driveMask_; }
  void setOptions(uint32_t options) { options_ = options; }
  uint32_t getOptions() const { return options_; }
  const std::list<FXWString>& getHistory() const { return history_; }
  FXKFileBrowserItem* getBaseItem() const { return baseItem_.get(); }
  FX::FXObject* getTarget() const { return target_; }
  FX::FXSelector getSelector() const { return message_; }
  // The shared icon, made on the display before it is answered.
  FX::FXIcon* getIcon(int index);
  // Folders first, then by the collator at primary strength.
  int compareEntries(FXKFileBrowserItem* a, const FXWString& textA, FXKFileBrowserItem* b,
                     const FXWString& textB);
  // Tells every view but `sender`, then the target.
  void notifyViews(FX::FXObject* sender, FX::FXival code);
  size_t viewCount() const;

  long onAttach(FX::FXObject*, FX::FXSelector, void*);
  long onDetach(FX::FXObject*, FX::FXSelector, void*);
  long onSelected(FX::FXObject*, FX::FXSelector, void*);
  long onDeselected(FX::FXObject*, FX::FXSelector, void*);

  // The shared icon table's index for an entry type.
  static int iconIndexOfType(int8_t type);
  // Living browsers (they share the icons and the collator).
  static int instanceCount();
  // Order of two names: the collator of the default locale at primary
  // strength, or the upper-cased texts when there is no collator.
  static int compareTexts(const FXWString& a, const FXWString& b);

 protected:
  FXKFileBrowser() = default;
  // Makes `dir` (a copy) the current folder and the base entry's folder.
  void setBaseDirectory(rio_dir* dir);
  // Shows a message box of a kind with its default title and buttons and
  // answers the pressed button (the save check's questions and errors).
  virtual FX::FXuint askUser(FX::FXWindow* owner, uint8_t kind, const FXWString& text);

 private:
  void acquireShared();
  void releaseShared();

  avl_tree* views_ = nullptr;
  std::vector<FXKFilePattern> patterns_;
  uint32_t currentPattern_ = 0;
  std::unique_ptr<rio_dir> currentDir_;
  std::list<FXWString> history_;
  FXWString historySection_;
  std::unique_ptr<FXKFileBrowserItem> baseItem_;
  std::unique_ptr<FXKFileBrowserItem> currentItem_;
  std::list<FXKFileTypeDesc> fileTypes_;
  FX::FXObject* target_ = nullptr;
  FX::FXSelector message_ = 0;
  uint32_t options_ = 0;
  std::unique_ptr<i_dir::iterator> listing_;
  uint32_t driveMask_ = DRIVES_ALL;
  bool sharedHeld_ = false;
};

// Preview factories of the built-in types (file_preview.cpp).
FXKFilePreview* newDefaultPreview(FX::FXComposite* parent, FXKFileBrowser* browser);
FXKFilePreview* newFolderPreview(FX::FXComposite* parent, FXKFileBrowser* browser);
