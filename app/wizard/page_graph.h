// page_graph.h --- which page of the imaging wizard follows which
//
// Page numbers: 0 welcome, 1 action, 2 partitions to image, 3 archive
// location, 4 archive file, 5 removable drive, 6 removable file name,
// 7 compression, 8 splitting, 9 password, 10 comments, 11 create ready,
// 12 archive to restore, 13 its password, 14 what to restore, 15 resizing,
// 16 where to restore, 17 non-empty disk, 18 partition type, 19 file system,
// 20 size, 21 drive letter, 22 next selection, 23 restore ready, 24 archive
// to explore, 25 its password, 26 drive letters, 27 explore ready, 28 drives
// to unplug, 29 unplug ready, 30 restart needed. -1 is the start (as the
// current page) and the end (as the next page).
#pragma once

#include <cstdint>
#include <functional>

// Actions of page 1.
enum : int32_t { kActionCreate = 0, kActionRestore = 1, kActionExplore = 2, kActionUnplug = 3 };

// What the next page depends on. The questions are asked only on the page
// that needs them (opening an archive has effects of its own).
struct PageGraphFacts {
  bool startedByCommand = false;
  int32_t action = kActionCreate;
  int32_t archiveLocation = 0;
  int32_t anotherSelectionChoice = 1;
  std::function<bool()> installComplete;
  std::function<bool()> openArchive;
  // Page 14: 15 or 16 (see restoreSourceNextPage).
  std::function<int32_t()> afterRestoreSource;
  // Page 16: 18, 22 or 17 (see restoreTargetNextPage).
  std::function<int32_t()> afterRestoreTarget;
  // Page 18: the file-system kind of the last restore item.
  std::function<uint8_t()> restoreItemKind;
  // Page 20: whether the drive-letter page is shown.
  std::function<bool()> needsLetterPage;
};

int32_t nextWizardPage(int32_t current, const PageGraphFacts& facts);

// Page 14's choice for the last source: a partition (not a whole disk) that
// is neither damaged nor unresizable may be resized. With an archive on a
// fixed (drive kind 10) or network (11) drive it is resized without asking;
// on other media the user chooses on page 15. `resizeChoice` becomes 0
// (resize) or 1 (keep sizes) when page 15 is skipped.
int32_t restoreSourceNextPage(bool isDisk, bool damaged, bool resizable, uint8_t archiveDriveKind,
                              int32_t* resizeChoice);
// Page 16's choice: a partition or free space goes on to its type (18); a
// whole disk without partitions to the next selection (22); one with
// partitions to the question about them (17).
int32_t restoreTargetNextPage(bool targetIsDisk, bool diskIsEmpty);
// Whether a restored partition of `kind` may change its file system: more
// than one of the kinds 0 to 8 is interchangeable with it.
bool fileSystemChoiceOffered(uint8_t kind);
