// drive_struct_view.cpp --- FXKDriveStructView: building the rows, keeping rows and list in step
//
// Notes: a disk record stands for the whole row, so a row whose block is
// selected writes one record however many of its partitions are selected.
// Unallocated areas have no object number and are found again by their
// start sector, which only means something on their own disk: the records
// are matched on the disk too.
#include "ui/widgets/drive_struct_view.h"

#include "engine/command/session.h"
#include "ui/toolkit/fx_options.h"
#include "ui/widgets/engine_position.h"

using namespace FX;

// Shows each disk the engine lists as a row, made of a disk block, a bar of partitions or both,
// and mirrors their selection into the caller's list. The constructor builds the rows and
// preselects them from the records already there. Later changes arrive through the message map: a
// handler adjusts block, bar and other rows, and updateSelectionList writes the records anew from
// the widgets. driveViews_ and partitionViews_ run in parallel, one entry per row, null where a
// part is left out. kept_ counts the leading records that accumulating mode leaves untouched.
static_assert(((DRIVESTRUCT_DISKS | DRIVESTRUCT_PARTITIONS) & (DRIVESTRUCT_PARTITION_BITS | DRIVESTRUCT_EMPTYDISKS)) == 0,
              "the row options and the bars' bits are apart");
// Callers pass frame, layout and row options in one word, so a shared bit would switch on two
// unrelated things.
static_assert(((DRIVESTRUCT_DISKS | DRIVESTRUCT_PARTITIONS | DRIVESTRUCT_PARTITION_BITS | DRIVESTRUCT_EMPTYDISKS) &
               (LAYOUT_EXPLICIT | LAYOUT_FILL | LAYOUT_CENTER_X | LAYOUT_CENTER_Y | LAYOUT_SIDE_RIGHT |
                LAYOUT_DOCK_NEXT | LAYOUT_RESERVED_1 | FRAME_RIDGE | FRAME_LINE | PACK_UNIFORM_HEIGHT |
                PACK_UNIFORM_WIDTH)) == 0,
              "the drive-structure view's options stay clear of the frame's and the layout's bits");

namespace {

// Taken out of the options before the base frame's constructor sees them; options_ keeps the full
// word for building the rows.
constexpr FXuint kOwnBits = 0x00F00000 | DRIVESTRUCT_PARTITION_BITS | DRIVESTRUCT_EMPTYDISKS;

// The record handed on with a partition bar's command.
struct PartitionCommand {
  int kind;
  int unused;
  FXival data;
};

PartitionSelectionItem recordOf(const FXKPartitionViewItem& item) {
  PartitionSelectionItem record;
  record.isDisk = 0;
  record.unallocated = item.has(PARTITION_UNALLOCATED) ? 1 : 0;
  record.disk = item.disk;
  record.objectNumber = item.objectNumber;
  record.hasError = item.errorCode != 0;
  // Multiplied in double, since byte counts outgrow 32 bits early: 8388608 sectors of 512 bytes
  // are already 4294967296 bytes.
  record.totalBytes = static_cast<double>(item.size) * item.sectorSize;
  record.fsBytes = static_cast<double>(item.fsSectors) * item.sectorSize;
  record.start = item.start;
  record.handle = item.object;
  record.fsKind = item.fsKind;
  return record;
}

}  // namespace

// All rows share ID_DRIVE and ID_PARTITION, so the handlers find out which row is meant from the
// sender, through rowOf.
FXDEFMAP(FXKDriveStructView) FXKDriveStructViewMap[] = {
    FXMAPFUNC(SEL_CHANGED, FXKDriveStructView::ID_DRIVE, FXKDriveStructView::onDriveChanged),
    FXMAPFUNC(SEL_COMMAND, FXKDriveStructView::ID_PARTITION, FXKDriveStructView::onPartitionCommand),
    FXMAPFUNC(SEL_SELECTED, FXKDriveStructView::ID_PARTITION, FXKDriveStructView::onPartitionSelected),
    FXMAPFUNC(SEL_DESELECTED, FXKDriveStructView::ID_PARTITION, FXKDriveStructView::onPartitionDeselected),
};
FXIMPLEMENT(FXKDriveStructView, FXVerticalFrame, FXKDriveStructViewMap, ARRAYNUMBER(FXKDriveStructViewMap))

FXKDriveStructView::FXKDriveStructView(FXComposite* parent, FXObject* target, FXSelector selector,
                                       PartitionSelectionList* selection, PartitionSelectionItem* current,
                                       bool replaceLast, FXuint options, FXuint options2, FXint x, FXint y, FXint w,
                                       FXint h, FXint padLeft, FXint padRight, FXint padTop, FXint padBottom,
                                       FXint hSpacing, FXint vSpacing)
    : FXVerticalFrame(parent, options & ~kOwnBits, x, y, w, h, padLeft, padRight, padTop, padBottom, hSpacing,
                      vSpacing),
      selection_(selection),
      current_(current),
      options_(options),
      options2_(options2) {
  // Needs selection_, current_ and both option words, which the initializer list has set;
  // selection_ must not be null, while current_ may be. The target is assigned only afterwards, so
  // the handlers have nobody to notify while the rows are being built. It is written as
  // this->target because the parameter hides the member.
  buildRows(replaceLast);
  this->target = target;
  message = selector;
}

bool FXKDriveStructView::holdsDiskRecord(int disk, bool exceptLast) const {
  // exceptLast leaves out the final record, which is then the choice being edited and not an
  // earlier one. For an empty list end becomes -1 and the loop does not run.
  const int end = selection_->getCount() - (exceptLast ? 1 : 0);
  PartitionSelectionItem record;
  for (int i = 0; i < end; ++i) {
    if (selection_->get(i, record) && record.isDisk && record.disk == disk) return true;
  }
  return false;
}

bool FXKDriveStructView::holdsRecordFor(const FXKPartitionViewItem& item, int disk, bool exceptLast) const {
  const int end = selection_->getCount() - (exceptLast ? 1 : 0);
  const bool unallocated = item.has(PARTITION_UNALLOCATED);
  PartitionSelectionItem record;
  for (int i = 0; i < end; ++i) {
    if (!selection_->get(i, record) || record.isDisk) continue;
    // An allocated partition is matched by its object number alone, on whatever disk. An
    // unallocated area needs both start and disk: areas starting at sector 2048 on disks 1 and 2
    // differ only in the disk.
    if (unallocated ? (record.start == item.start && record.disk == disk) : record.objectNumber == item.objectNumber) {
      return true;
    }
  }
  return false;
}

// Makes the disk current, clears the object and steps with command 12 until query 35 gives 0
// (nothing left) or an object answers query 181 with non-zero. The saved position matters to
// buildRows, which calls this in the middle of its own walk over the disks and steps on from the
// current one.
bool FXKDriveStructView::diskHasNoVolume(uint32_t disk) const {
  const EnginePosition saved({35, 30});
  engineCommand(30, disk);
  engineCommand(35, 0);
  for (;;) {
    engineCommand(12, 0);
    if (engineQuery(35) == 0) return true;
    if (engineQuery(181) != 0) return false;
  }
}

void FXKDriveStructView::buildRows(bool replaceLast) {
  const int count = selection_->getCount();
  kept_ = count;
  // With replaceLast false the last record is not kept, so updateSelectionList drops it and writes
  // the new choice in its place; with true every existing record stays and new ones follow. Three
  // records give kept_ = 2 or 3, an empty list 0 either way.
  if (!replaceLast && kept_ > 0) --kept_;
  const bool accumulate = (options2_ & DRIVESTRUCT2_ACCUMULATE) != 0;
  const bool multiple = (options_ & DRIVESTRUCT_MULTIPLE) != 0;
  // The record this pass offers as the current choice.
  PartitionSelectionItem reference;
  bool haveReference = false;
  // Here all records in the list are earlier choices to be kept, so the choice to show comes from
  // *current_ instead of from the list's end.
  if (replaceLast && accumulate && current_ != nullptr) {
    reference = *current_;
    haveReference = true;
  } else {
    haveReference = selection_->get(count - 1, reference);
  }
  // Goes with kept_: records that stay are shown as marked, while a last record about to be
  // replaced is shown as selected only.
  const bool exceptLast = !replaceLast;

  const EnginePosition saved({35, 95, 30});
  engineCommand(95, engineQuery(27));
  const uintptr_t disks = engineQuery(153);
  // Starts the walk from disk 0, so that command 87, given once per pass, steps through the disks
  // from the beginning.
  engineCommand(30, 0);
  for (uintptr_t n = 0; n < disks; ++n) {
    engineCommand(87, 1);
    // The engine's number for the disk, which is what the records store; the loop counter n only
    // counts passes and need not equal it.
    const uint32_t t = static_cast<uint32_t>(engineQuery(30));
    const bool usable = engineQuery(32) != 0 || !(options_ & DRIVESTRUCT_USABLEONLY);
    const bool marker = engineQuery(152) != 0;
    const bool present = engineQuery(143) != 0;
    // Rows sit flush: no frame border and no spacing between block and bar.
    auto* row =
        new FXHorizontalFrame(this, fxOptions(PACK_UNIFORM_HEIGHT, LAYOUT_FILL_X), 0, 0, 0, 0, 0, 0, 0, 0, 0, 4);

    FXKDriveView* drive = nullptr;
    bool selected = false, marked = false;
    if (options_ & DRIVESTRUCT_DISKS) {
      // All the tests must pass for the block to be selectable. diskHasNoVolume runs only when
      // empty disks are not allowed, and it moves the engine's position for a while; the values
      // from queries 32, 152 and 143 were read before it.
      const bool choosable = !(!(options_ & DRIVESTRUCT_EMPTYDISKS) && diskHasNoVolume(t)) &&
                             !(options2_ & DRIVESTRUCT2_NODISKS) && usable && !marker &&
                             !((options2_ & DRIVESTRUCT2_CHECKDISKS) && !present);
      drive = new FXKDriveView(row, this, ID_DRIVE,
                               fxOptions(FRAME_RAISED, LAYOUT_FILL_Y) | (choosable ? DRIVEVIEW_SELECTABLE : 0));
      drive->setDisk(static_cast<FXint>(t), false);
      if (!choosable) drive->disable();
      // Multiple mode looks the disk up in the whole list, single mode compares it with the one
      // reference record, so at most one disk's block starts selected there. A block that cannot
      // be chosen is not shown selected, but in accumulating mode it can still be marked.
      if (multiple) {
        selected = choosable && selection_->find(static_cast<int>(t), true) != -1;
      } else {
        selected = choosable && haveReference && reference.isDisk && reference.disk == static_cast<int>(t);
        if (accumulate) marked = holdsDiskRecord(static_cast<int>(t), exceptLast);
      }
      drive->setSelected(selected);
      drive->setMarked(marked);
    }
    // Pushed even when null: the index must name the same row in both vectors, and the loops over
    // the rows rely on that.
    driveViews_.push_back(drive);

    FXKPartitionView* bar = nullptr;
    if (options_ & DRIVESTRUCT_PARTITIONS) {
      // A fixed bar, or one on a disk with a non-zero query 152, gets just the multiple and in-use
      // bits. Otherwise the caller's full set of partition bits replaces them.
      FXuint barOptions = LAYOUT_FILL | (options_ & (DRIVESTRUCT_MULTIPLE | PARTVIEW_IN_USE));
      if (!(options2_ & DRIVESTRUCT2_FIXEDPARTITIONS) && !marker) {
        barOptions = LAYOUT_FILL | (options_ & DRIVESTRUCT_PARTITION_BITS);
      }
      bar = new FXKPartitionView(row, this, ID_PARTITION, barOptions);
      bar->setDisk(t);
      if (selected) bar->selectAll(false);
      if (marked) bar->markAll(false);
      for (int i = 0; i < bar->getNumItems(); ++i) {
        FXKPartitionViewItem* item = bar->getItem(i);
        if (multiple) {
          if (holdsRecordFor(*item, static_cast<int>(t), false)) item->setSelected(true);
        } else if (haveReference && !reference.isDisk && reference.disk == item->disk &&
                   reference.start == item->start) {
          item->setSelected(true);
        }
        if (accumulate && holdsRecordFor(*item, static_cast<int>(t), exceptLast)) item->setMarked(true);
      }
    }
    partitionViews_.push_back(bar);
  }
  // Brings the list in line with the widgets at once. A last record that was up for replacement is
  // removed and comes back only if one of the rows could show it as selected.
  if (accumulate) updateSelectionList();
}

bool FXKDriveStructView::hasSelection() const {
  for (size_t r = 0; r < partitionViews_.size(); ++r) {
    if (driveViews_[r] != nullptr && driveViews_[r]->isSelected()) return true;
    if (partitionViews_[r] != nullptr && partitionViews_[r]->getNextSelected(-1) != -1) return true;
  }
  return false;
}

bool FXKDriveStructView::hasMarked() const {
  for (size_t r = 0; r < partitionViews_.size(); ++r) {
    if (driveViews_[r] != nullptr && driveViews_[r]->isMarked()) return true;
    FXKPartitionView* bar = partitionViews_[r];
    if (bar == nullptr) continue;
    for (int i = 0; i < bar->getNumItems(); ++i) {
      if (bar->getItem(i)->isMarked()) return true;
    }
  }
  return false;
}

bool FXKDriveStructView::selectPartition(char16_t letter) {
  for (FXKPartitionView* bar : partitionViews_) {
    if (bar == nullptr) continue;
    for (int i = 0; i < bar->getNumItems(); ++i) {
      if (bar->getItem(i)->driveLetter != letter) continue;
      bar->selectItem(i, false);
      // The handler is called directly with the bar as sender, so the other rows, the list and the
      // target follow as they do for a choice made in the bar. Only the first item with the letter
      // is taken.
      onPartitionSelected(bar, FXSEL(SEL_SELECTED, ID_PARTITION), reinterpret_cast<void*>(static_cast<FXival>(i)));
      return true;
    }
  }
  return false;
}

FXKPartitionViewItem* FXKDriveStructView::findItem(int objectNumber) const {
  for (FXKPartitionView* bar : partitionViews_) {
    if (bar == nullptr) continue;
    for (int i = 0; i < bar->getNumItems(); ++i) {
      // -1 accepts any item, which gives the first item of the first bar that has one; null is
      // left for a view without items or an unknown number.
      if (objectNumber == -1 || bar->getItem(i)->objectNumber == objectNumber) return bar->getItem(i);
    }
  }
  return nullptr;
}

void FXKDriveStructView::refreshColors() {
  for (FXKPartitionView* bar : partitionViews_) {
    if (bar == nullptr) continue;
    bar->readColors();
    for (int i = 0; i < bar->getNumItems(); ++i) bar->updateItem(i);
  }
}

int FXKDriveStructView::rowOf(FXObject* sender) const {
  for (size_t r = 0; r < partitionViews_.size(); ++r) {
    if (sender == partitionViews_[r] || sender == driveViews_[r]) return static_cast<int>(r);
  }
  // An unknown sender matches no row, so the selection handlers treat every row as a different
  // one.
  return -1;
}

void FXKDriveStructView::updateSelectionList() {
  // Accumulating mode cuts the list back from its end: with five records and kept_ = 3, indexes 4
  // and 3 go. Otherwise the whole list is written anew.
  if (options2_ & DRIVESTRUCT2_ACCUMULATE) {
    while (selection_->getCount() > kept_) selection_->remove(selection_->getCount() - 1);
  } else {
    selection_->clear();
  }
  for (size_t r = 0; r < partitionViews_.size(); ++r) {
    FXKDriveView* drive = driveViews_[r];
    FXKPartitionView* bar = partitionViews_[r];
    if (drive != nullptr && drive->isSelected() && !(options2_ & DRIVESTRUCT2_NODISKS)) {
      PartitionSelectionItem record;
      record.isDisk = 1;
      record.disk = drive->getDisk();
      record.objectNumber = -1;
      // The disk's totals are the sums over its bar's items, and one item with an error marks the
      // whole disk. Without a bar the totals keep the record's default values.
      for (int i = 0; bar != nullptr && i < bar->getNumItems(); ++i) {
        const FXKPartitionViewItem* item = bar->getItem(i);
        record.totalBytes += static_cast<double>(item->size) * item->sectorSize;
        record.fsBytes += static_cast<double>(item->fsSectors) * item->sectorSize;
        if (item->errorCode != 0) record.hasError = 1;
      }
      selection_->add(&record);
    } else if (bar != nullptr) {
      for (int i = 0; i < bar->getNumItems(); ++i) {
        if (!bar->getItem(i)->isSelected()) continue;
        const PartitionSelectionItem record = recordOf(*bar->getItem(i));
        selection_->add(&record);
      }
    }
  }
  // Reset before the read, so that with an empty list the previous choice is not left behind. In
  // accumulating mode with nothing selected, the last kept record is what arrives here.
  if (current_ != nullptr) {
    *current_ = PartitionSelectionItem();
    selection_->get(selection_->getCount() - 1, *current_);
  }
}

long FXKDriveStructView::onDriveChanged(FXObject* sender, FXSelector, void*) {
  // The block has taken its new state already and asks whether it stands.
  const bool nowSelected = static_cast<FXKDriveView*>(sender)->isSelected();
  const int row = rowOf(sender);
  for (size_t r = 0; r < partitionViews_.size(); ++r) {
    if (static_cast<int>(r) == row) {
      if (partitionViews_[r] != nullptr) {
        if (nowSelected) {
          partitionViews_[r]->selectAll(false);
        } else {
          partitionViews_[r]->deselectAll(false);
        }
      }
    } else if (nowSelected && !(options_ & DRIVESTRUCT_MULTIPLE)) {
      // Single mode allows one choice in the whole view, so a newly selected block clears the
      // other rows. Deselecting a block leaves them alone.
      if (driveViews_[r] != nullptr) driveViews_[r]->setSelected(false);
      if (partitionViews_[r] != nullptr) partitionViews_[r]->deselectAll(false);
    }
  }
  updateSelectionList();
  return 1;
}

long FXKDriveStructView::onPartitionCommand(FXObject* sender, FXSelector, void* ptr) {
  // Lives on the stack for the length of the call, so a target has to copy what it wants to keep.
  // The sender passed on is the bar, not this view.
  PartitionCommand record{1, 0, reinterpret_cast<FXival>(ptr)};
  if (target != nullptr) target->tryHandle(sender, FXSEL(SEL_COMMAND, message), &record);
  return 1;
}

long FXKDriveStructView::onPartitionSelected(FXObject* sender, FXSelector, void*) {
  auto* bar = static_cast<FXKPartitionView*>(sender);
  const int row = rowOf(sender);
  for (size_t r = 0; r < partitionViews_.size(); ++r) {
    FXKDriveView* drive = driveViews_[r];
    if (static_cast<int>(r) != row) {
      if (!(options_ & DRIVESTRUCT_MULTIPLE)) {
        if (partitionViews_[r] != nullptr) partitionViews_[r]->deselectAll(false);
        if (drive != nullptr) drive->setSelected(false);
      }
    } else if (drive != nullptr) {
      // In multiple mode, selecting the last open item turns the block on, and the list then gets
      // one disk record instead of one per partition. In single mode the block is cleared, so that
      // the partition's own record is written.
      drive->setSelected((options_ & DRIVESTRUCT_MULTIPLE) && bar->isAllSelected());
    }
  }
  if (target != nullptr) target->tryHandle(this, FXSEL(SEL_CHANGED, message), nullptr);
  updateSelectionList();
  return 1;
}

long FXKDriveStructView::onPartitionDeselected(FXObject* sender, FXSelector, void*) {
  auto* bar = static_cast<FXKPartitionView*>(sender);
  const int row = rowOf(sender);
  if ((options_ & DRIVESTRUCT_MULTIPLE) && row != -1) {
    // With one item gone the choice no longer covers the whole disk. Turning the block off makes
    // updateSelectionList write the remaining items as separate records.
    if (driveViews_[row] != nullptr) driveViews_[row]->setSelected(false);
    // Items the whole-disk choice selected beyond the bar's filter go with it.
    for (int i = 0; i < bar->getNumItems(); ++i) {
      FXKPartitionViewItem* item = bar->getItem(i);
      // Say a block selected three items, one of them not enabled in the bar: deselecting one
      // enabled item leaves only the other enabled one, as the user could not clear the third by
      // hand.
      if (item->isSelected() && !bar->isItemEnabled(*item)) {
        item->setSelected(false);
        bar->updateItem(i);
      }
    }
  }
  // Comes after the block and the leftover items are cleared; earlier, a still selected block
  // would put the whole disk back into the list.
  updateSelectionList();
  if (target != nullptr) target->tryHandle(this, FXSEL(SEL_CHANGED, message), nullptr);
  return 1;
}
