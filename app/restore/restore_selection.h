// restore_selection.h --- the restore steps: archive sources, local destinations, engine edits
//
// Each step of a restore is one source of the open archive (a partition or a
// whole disk) and one destination on the local disks. A partition step keeps
// a RestoreItem from the moment its destination page is entered; its engine
// edit is begun when that page is left and recorded into the engine's journal
// group by group ("Restoring...") as the type, file system, size and letter
// pages are left. Nothing here writes to a disk: Proceed replays the journal.
//
// The operations answer false where the page has to stay. They never touch a
// widget: what they need from the wizard comes through RestoreSelectionHost.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "library/fxwstring.h"
#include "ui/widgets/partition_selection.h"

// One restore step of a partition.
struct RestoreItem {
  uint32_t sourceIsPartition = 0;
  uint32_t sourceDisk = 0;       // disk of the source in the archive's computer
  uint32_t sourcePosition = 0;   // finds a source that is not a partition again
  uintptr_t sourceObject = 0;
  uint32_t viewDisk = 0;         // kept, not read again
  uint8_t fileSystemKind = 0;    // of the restored partition; the source's to begin with
  uint32_t sourceAttribute = 0;  // kept, not read again
  uintptr_t replacedPartition = 0;  // the local partition the restore replaces; 0: free space
  uint32_t editKind = 0;         // the kind used when fitting destinations
  uintptr_t editObject = 0;      // the engine object of the restore edit
  uint32_t driveLetter = 0;      // character code in the low byte
  uint32_t letterChoice = 0;     // 1: give the partition driveLetter
  uint32_t primary = 0;          // 1 primary, 0 logical
  uint8_t typeFixed = 0;         // the engine does not let the type change
  // Chosen on the size page. A partition at its region's start has no free
  // space before it: only a size of 0 means nothing was chosen.
  uint64_t freeBefore = 0;
  uint64_t size = 0;
  uintptr_t destination = 0;     // the destination object once accepted
};

class RestoreItemList {
 public:
  static constexpr int32_t kCapacity = 1024;

  // Entry `index`; null outside 0..count-1.
  RestoreItem* get(int32_t index);
  RestoreItem* last() { return get(count_ - 1); }
  // False when the list is full or no item is given.
  bool append(const RestoreItem* item);
  // Zeroes entry `index` and drops the count by one (used for the last entry).
  void clear(int32_t index);
  void clearAll();
  int32_t count() const { return count_; }

 private:
  std::array<RestoreItem, kCapacity> items_{};
  int32_t count_ = 0;
};

// What the restore steps need of the wizard.
struct RestoreSelectionHost {
  // The archive's computer becomes current (opening the archive first when
  // it is not open); false when it cannot be opened.
  std::function<bool()> openArchive;
  // The local computer becomes current.
  std::function<void()> clearDiskSelection;
  // Full path of the chosen archive file; empty when none is chosen.
  std::function<FXWString()> archivePath;
  // Whether the source view shows the sources of earlier steps as chosen.
  std::function<void(bool)> setShowChosen;
  // An error box over the wizard.
  std::function<void(const FXWString&)> showError;
  // The kind chosen on the file-system page.
  std::function<uint8_t()> chosenFileSystem;
  // The free space before and the size set on the size page (bytes).
  std::function<void(uint64_t& freeBefore, uint64_t& size)> chosenSize;
};

class RestoreSelection {
 public:
  // The choices are the wizard's radio values, bound to its pages.
  RestoreSelection(RestoreSelectionHost host, int32_t& resizeChoice, int32_t& partitionKindChoice,
                   int32_t& letterChoice, char& driveLetter);

  // Page 14's view appends the source of each step; page 16's view holds the
  // chosen destination in entry 0, appended to restoreTargets when accepted.
  PartitionSelectionList restoreSources;
  PartitionSelectionList targetSelection;
  PartitionSelectionList restoreTargets;
  RestoreItemList restoreItems;

  // The archive's partitions are offered as sources (letter value 1); with
  // `includeChosen` false the sources of earlier steps are not offered again.
  bool offerSourcePartitions(bool includeChosen);
  // The engine marks of the sources are cleared (letter values and target marks).
  void clearSourceMarks();
  // Makes the step of the last source; `storeItem` keeps it in the list.
  // False when the engine refuses the source or the list is full. A step
  // whose item is stored already has it replaced, so that leaving and
  // entering the destination page again keeps one item per step.
  bool addRestoreItem(bool storeItem);
  bool applyRestoreKind();
  bool markPartitionTargets();
  bool markDiskTargets();
  bool acceptDestination();
  bool withdrawDestination();
  bool withdrawRestoreStep();
  bool applyPartitionType();
  bool applyFileSystem();
  bool applyPartitionSize();
  bool needsLetterPage();
  bool applyDriveLetter();
  bool restoreWholeDisk();
  bool undoLastEdit(bool beginNew);
  // What entering pages 18 to 21 does to the edit and the choices.
  void enterTypePage();
  void enterFileSystemPage();
  void enterSizePage();
  void enterLetterPage();
  // Tries the edit in `object`; with `keep` a setting that fits stays.
  bool placeRestoreEdit(uintptr_t object, bool keep, uint32_t kind);

  // The restore pages' part of the wizard's flow (restore_flow.cpp).
  // Leaving page `left` (14 to 22) with Next: false keeps the page.
  bool leavePage(int32_t left, int32_t anotherSelectionChoice);
  // Entering page `number` (18 to 22) after its preparation.
  bool enterPage(int32_t number);
  // Back from page `left`; `sourceChosen`: page 14's view has a selection.
  void backFromPage(int32_t left, bool sourceChosen);
  // Back onto page `target` (14 to 21), after backFromPage.
  void backToPage(int32_t target);
  // Page 16's preparation with the disks open: the step's item and the
  // destinations marked. False keeps page 14 or 15.
  bool prepareTargetPage();

  // A new step begins: its source was chosen on page 14 and Next pressed.
  void beginStep() { stepStored_ = false; }
  // Everything chosen is forgotten (back on the archive page).
  void reset();

  bool lastSourceIsDisk();
  // For the destination page, after the destinations were marked: one
  // paragraph per local disk that offers nothing, saying why (empty when
  // every disk offers something). The engine's selection is kept.
  FXWString unavailableDisksNote();
  // The destination page's choice is a whole disk that holds partitions.
  bool targetDiskHasPartitions();

 private:
  RestoreItem* current() { return restoreItems.last(); }
  bool restoreStepGroup(const std::function<void()>& commands);
  bool partitionGroup(const std::function<void()>& commands);

  RestoreSelectionHost host_;
  int32_t& resizeChoice_;
  int32_t& partitionKindChoice_;
  int32_t& letterChoice_;
  char& driveLetter_;
  RestoreItem made_;         // the step made last (stored or not)
  bool stepStored_ = false;  // the current step's item is in the list
};
