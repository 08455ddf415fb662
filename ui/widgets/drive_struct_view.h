// drive_struct_view.h --- FXKDriveStructView: every disk as a row of its block and its partition bar
//
// The user chooses whole disks (a click on a disk block) or single
// partitions (in the bars), in single or multiple mode; the view writes the
// choice into the caller's PartitionSelectionList. In accumulating mode the
// records of earlier passes stay in the list and are shown as marked. The
// rows are built once, from the engine's disks at construction.
#pragma once

#include <fx.h>

#include <vector>

#include "ui/widgets/drive_view.h"
#include "ui/widgets/partition_selection.h"
#include "ui/widgets/partition_view.h"

// First option word (the frame never sees these bits).
constexpr FX::FXuint DRIVESTRUCT_DISKS = 0x00100000;       // each row has a disk block
constexpr FX::FXuint DRIVESTRUCT_PARTITIONS = 0x00200000;  // each row has a partition bar
constexpr FX::FXuint DRIVESTRUCT_EMPTYDISKS = 0x08000000;  // a disk without volumes may be chosen whole
constexpr FX::FXuint DRIVESTRUCT_MULTIPLE = 0x10000000;    // choosing one does not drop the others
constexpr FX::FXuint DRIVESTRUCT_USABLEONLY = 0x80000000;  // a disk the engine finds unusable cannot be chosen whole
// The bits handed to the partition bars as their filter and mode.
constexpr FX::FXuint DRIVESTRUCT_PARTITION_BITS = 0x9E000000;

// Second option word.
constexpr FX::FXuint DRIVESTRUCT2_FIXEDPARTITIONS = 0x01;  // no partition can be picked
constexpr FX::FXuint DRIVESTRUCT2_NODISKS = 0x02;          // no disk can be chosen whole
constexpr FX::FXuint DRIVESTRUCT2_CHECKDISKS = 0x04;       // a disk that is not present cannot be chosen whole
constexpr FX::FXuint DRIVESTRUCT2_ACCUMULATE = 0x10;       // earlier records stay, shown as marked

class FXKDriveStructView : public FX::FXVerticalFrame {
  FXDECLARE(FXKDriveStructView)

 public:
  enum { ID_DRIVE = FX::FXVerticalFrame::ID_LAST, ID_PARTITION, ID_LAST };

  // `selection` and `current` belong to the caller and outlive the view;
  // without `replaceLast` the list's last record is the one being edited
  // and belongs to this pass.
  FXKDriveStructView(FX::FXComposite* parent, FX::FXObject* target, FX::FXSelector selector,
                     PartitionSelectionList* selection, PartitionSelectionItem* current, bool replaceLast,
                     FX::FXuint options, FX::FXuint options2, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0,
                     FX::FXint h = 0, FX::FXint padLeft = 4, FX::FXint padRight = 4, FX::FXint padTop = 4,
                     FX::FXint padBottom = 4, FX::FXint hSpacing = 4, FX::FXint vSpacing = 4);

  bool hasSelection() const;
  bool hasMarked() const;
  // Selects the first partition whose drive letter is `letter` and handles
  // it as chosen in its bar; false when no partition has that letter.
  bool selectPartition(char16_t letter);
  // The first partition of object number `objectNumber`, or with -1 the
  // first item of the first row that has one; null when none.
  FXKPartitionViewItem* findItem(int objectNumber) const;
  virtual void refreshColors();
  // Rewrites the selection list from the rows' states.
  virtual void updateSelectionList();

  int getNumRows() const { return static_cast<int>(partitionViews_.size()); }
  // The row's widgets; null when the row has none.
  FXKPartitionView* partitionViewOf(int row) const { return partitionViews_[row]; }
  FXKDriveView* driveViewOf(int row) const { return driveViews_[row]; }

  long onDriveChanged(FX::FXObject*, FX::FXSelector, void*);
  long onPartitionCommand(FX::FXObject*, FX::FXSelector, void*);
  long onPartitionSelected(FX::FXObject*, FX::FXSelector, void*);
  long onPartitionDeselected(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKDriveStructView() = default;

 private:
  void buildRows(bool replaceLast);
  bool diskHasNoVolume(uint32_t disk) const;
  // Whether the list holds a record for item `item` of disk `disk` (with
  // `exceptLast`, other than the last record).
  bool holdsRecordFor(const FXKPartitionViewItem& item, int disk, bool exceptLast) const;
  bool holdsDiskRecord(int disk, bool exceptLast) const;
  int rowOf(FX::FXObject* sender) const;

  // One entry per row in each; a row without the widget holds null.
  std::vector<FXKPartitionView*> partitionViews_;
  std::vector<FXKDriveView*> driveViews_;
  PartitionSelectionList* selection_ = nullptr;
  PartitionSelectionItem* current_ = nullptr;
  FX::FXuint options_ = 0;
  FX::FXuint options2_ = 0;
  int kept_ = 0;
};
