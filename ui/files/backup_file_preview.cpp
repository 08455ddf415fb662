// backup_file_preview.cpp --- opening the chosen archive for its comments, password state and disks
//
// Notes:
// - Archives are recognised by their full path: the same name in another
//   folder is another archive, opened anew.
// - Comments are outside input: they are shown literally (a crafted comment
//   can neither add links nor hide the password remark) and cut at 64 KiB.
// - The preview never asks for a missing volume of a split archive.
#include "ui/files/backup_file_preview.h"

#include <vector>

#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "engine/command/session.h"
#include "engine/session/session_context.h"
#include "library/fxwstring_fox.h"
#include "library/message_catalog.h"
#include "ui/files/file_browser.h"
#include "ui/files/file_browser_texts.h"
#include "ui/text/markup_text.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"
#include "ui/widgets/drive_view.h"
#include "ui/widgets/partition_view.h"

using namespace FX;

// Turns a chosen archive into a comment text, a password remark and one row per disk. update()
// drives it: it opens the volumes, makes a reader, reads the comments, then either presents the
// archive to the engine and builds the rows or adds the password remark. shownPath_ and
// shownState_ remember the result, so choosing the same archive again only marks its entry.
// layout() then shares the height between text and disks by archiveFlags_ and diskScroller_.
FXIMPLEMENT(FXKBackupFilePreview, FXKFileDefaultPreview, nullptr, 0)

FXKBackupFilePreview::FXKBackupFilePreview(FXComposite* parent, FXKFileBrowser* browser)
    : FXKFileDefaultPreview(parent, browser, false) {
  textFrame_ = new FXPacker(this, fxOptions(LAYOUT_FILL_X, LAYOUT_FILL_Y), 0, 0, 0, 0, 0, 0, 0, 0);
  textView_ = new FXKTextView(textFrame_, nullptr, 0, fxOptions(LAYOUT_FILL_X, LAYOUT_FILL_Y));
  textView_->setBackColor(getBackColor());
  diskFrame_ = new FXPacker(this, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
  diskFrame_->hide();
}

FXKBackupFilePreview::~FXKBackupFilePreview() = default;

int FXKBackupFilePreview::diskRowCount() const { return diskList_ != nullptr ? diskList_->numChildren() : 0; }

// Deleting the scroll window also deletes its child widgets, the list and every row in it. The
// other two pointers refer to those children, so they must be cleared here or diskRowCount() and
// layout() would follow dead pointers.
void FXKBackupFilePreview::dropDisks() {
  delete diskScroller_;
  diskScroller_ = nullptr;
  diskList_ = nullptr;
  lastPartitionView_ = nullptr;
}

void FXKBackupFilePreview::tellTarget() {
  if (browser_ != nullptr && browser_->getTarget() != nullptr)
    browser_->getTarget()->handle(browser_, FXSEL(SEL_CHANGED, browser_->getSelector()), nullptr);
}

// Clearing shownPath_ makes the next update() open the file again, even for the same path. The
// mark is added to the entry's other state bits, not put in their place.
void FXKBackupFilePreview::showFailure(FXKFileBrowserItem* entry) {
  dropDisks();
  imageReader_.reset();
  archiveFlags_ = 0;
  shownPath_.remove();
  shownState_ = 0;
  textView_->setText(MarkupText::literal(messageString(kMsgNotAnArchive)));
  entry->archiveState |= ARCHIVE_NOT_ARCHIVE;
  tellTarget();
  recalc();
}

void FXKBackupFilePreview::update(FXKFileBrowserItem* entry) {
  // A missing entry leaves the former archive on show, with its path and flags.
  if (entry == nullptr || !entry->exists()) return;
  showEntry(entry);
  const FXWString& name = entry->name;
  const int32_t dot = name.lastIndexOf(u'.');
  // The extension keeps its dot: "disk.v2.img" becomes "disk.v2" and ".img". A name without a dot
  // is all base, with an empty extension.
  const FXWString base = dot >= 0 ? FXWString(icu::UnicodeString(name, 0, dot)) : name;
  const FXWString extension = dot >= 0 ? FXWString(icu::UnicodeString(name, dot)) : FXWString();
  const FXWString path = entry->getPath();
  if (!shownPath_.isEmpty() && path.caseCompare(shownPath_, U_FOLD_CASE_DEFAULT) == 0) {
    // The archive on show: its entry gets the same mark, nothing is read again.
    entry->archiveState |= shownState_;
    tellTarget();
    return;
  }
  rio_dir* dir = entry->parentDir.get();
  backupmedia::MultiFileArchiveReader* volumes =
      dir != nullptr ? backupmedia::OpenArchiveReader(dir, base.text(), extension.text(),
                                                      &backupmedia::fixedMediaNextVolume())
                     : nullptr;
  if (volumes == nullptr) {
    showFailure(entry);
    return;
  }
  ++openCount_;
  dropDisks();
  // The old reader is destroyed before the new one is made; a single reset() with the new reader
  // would have both alive for a moment.
  imageReader_.reset();
  imageReader_.reset(volcore::CreateBackupImageReader(volumes));  // takes the volumes, also on failure
  if (!imageReader_) {
    showFailure(entry);
    return;
  }
  shownPath_ = path;
  // The stored comments end with a zero character, whose last byte the
  // reader drops: the size may be odd.
  uint32_t size = 0;
  // The first call has no buffer and only learns the size; the second reads at most
  // kMaxCommentBytes.
  imageReader_->GetComments(nullptr, size);
  uint32_t bytes = size < kMaxCommentBytes ? size : kMaxCommentBytes;
  // One unit more than bytes / 2 leaves room for an odd size. With 5 bytes the buffer has 3 zeroed
  // units, and the string below takes (5 + 1) / 2 = 3 of them, the last one completed by a zero
  // byte.
  std::vector<char16_t> buffer(bytes / 2 + 1, 0);
  imageReader_->GetComments(buffer.data(), bytes);
  FXWString comments(buffer.data(), static_cast<int32_t>((bytes + 1) / 2));
  const int32_t end = comments.indexOf(u'\0');
  if (end >= 0) comments.truncate(end);
  FXWString shown = comments.isEmpty() ? messageString(kMsgNoDescription) : MarkupText::literal(comments);
  archiveFlags_ = 0;
  if (imageReader_->CheckPassword("", 0)) {
    engineCommand(41, reinterpret_cast<uintptr_t>(imageReader_.get()));
    // The engine's archive computer owns the reader from here on and frees
    // it when the presentation ends (command 18).
    const bool presented = engineQuery(volcore::kQueryStatus) == volcore::kStatusOk;
    // Ownership passes only when the engine reports success; otherwise the unique_ptr still holds
    // the reader and frees it later.
    if (presented) (void)imageReader_.release();
    if (presented && engineQuery(153) != 0) {
      diskScroller_ = new FXScrollWindow(diskFrame_, fxOptions(LAYOUT_FILL_X, LAYOUT_FILL_Y));
      diskList_ = new FXVerticalFrame(diskScroller_, LAYOUT_FILL_X, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
      engineCommand(30, 0);
      for (;;) {
        // Each round sends command 87 before asking for the disk, and a 0 ends the loop, so no row
        // is made for disk 0.
        engineCommand(87, 0);
        const auto disk = static_cast<FXint>(engineQuery(30));
        if (disk == 0) break;
        auto* row = new FXHorizontalFrame(diskList_, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
        auto* drive = new FXKDriveView(row, nullptr, 0, LAYOUT_FILL_Y);
        drive->setDisk(disk, false);
        auto* bar = new FXKPartitionView(row, nullptr, 0, LAYOUT_FILL);
        bar->setDisk(static_cast<uint32_t>(disk));
        lastPartitionView_ = bar;
      }
      // Widgets added to a window that already exists on the display must be created by hand.
      // Before that, the parent's own create() reaches them.
      if (id() != 0) diskScroller_->create();
    }
    // Set even when no rows were built, which is why layout() also tests diskScroller_.
    archiveFlags_ |= BACKUPPREVIEW_DISKS;
    shownState_ = ARCHIVE_OPEN;
    if (presented) engineCommand(18, 0);
  } else {
    imageReader_.reset();
    archiveFlags_ |= BACKUPPREVIEW_PASSWORD;
    shownState_ = ARCHIVE_PASSWORD;
    // The markup is added after the comments went through literal(), so only this remark is read
    // as markup.
    shown = shown + u"\n\n<bold>" + messageString(kMsgPasswordProtected) + u"</bold>";
  }
  entry->archiveState |= shownState_;
  textView_->setText(shown);
  recalc();
  tellTarget();
}

void FXKBackupFilePreview::layout() {
  const FXint w = width - padleft - padright;
  FXint y = padtop / 2;
  const FXint nameHeight = nameLabel_->getDefaultHeight();
  nameLabel_->position(padleft, y, w, nameHeight);
  y += nameHeight;
  const FXint rest = height - nameHeight - padtop;
  FXint diskHeight = 0;
  if ((archiveFlags_ & BACKUPPREVIEW_DISKS) != 0 && diskScroller_ != nullptr) {
    // The disks get at most half of what the name leaves. With height 300, name 20, padtop 4 and
    // padbottom 4, rest is 276; a disk frame wanting 200 gets 138 and the text 134.
    diskHeight = FXMIN(diskFrame_->getDefaultHeight(), rest / 2);
    diskFrame_->show();
  } else {
    diskFrame_->hide();
  }
  const FXint textHeight = FXMAX(rest - diskHeight - padbottom, 0);
  textFrame_->position(padleft, y, w, textHeight);
  if (diskFrame_->shown()) diskFrame_->position(padleft, y + textHeight, w, diskHeight);
  if (diskScroller_ != nullptr && lastPartitionView_ != nullptr) {
    // One scroll step moves by a whole disk row and the gap below it.
    diskScroller_->verticalScrollBar()->setLine(lastPartitionView_->getParent()->getDefaultHeight() +
                                                diskList_->getVSpacing());
    diskScroller_->horizontalScrollBar()->setLine(24);
  }
  flags &= ~FLAG_DIRTY;
}

FXKFilePreview* newBackupFilePreview(FXComposite* parent, FXKFileBrowser* browser) {
  return new FXKBackupFilePreview(parent, browser);
}
