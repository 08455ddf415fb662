// drive_view.h --- FXKDriveView: one disk of the engine's model as a framed block
//
// The block shows the disk's icon (plain, or a disk of an image archive), its
// number in bold and its capacity below. Selectable blocks toggle on a click
// or the space key and ask their target whether the change stands; a marked
// block shows that the disk was chosen in an earlier pass.
#pragma once

#include <fx.h>

#include "library/fxwstring.h"
#include "ui/disk_list_item.h"

// Own options, above the frame's and the layout's bits.
constexpr FX::FXuint DRIVEVIEW_SELECTABLE = 0x00800000;
constexpr FX::FXuint DRIVEVIEW_CROSS_MARK = 0x01000000;  // selection shown by the cross mark
constexpr FX::FXuint DRIVEVIEW_CHECK_MARK = 0x02000000;  // selection shown by the check mark (cross wins)

// Data of SEL_CHANGED when the view became selected (0 when it was deselected).
constexpr FX::FXuval DRIVEVIEW_NOW_SELECTED = 0x2000;

class FXKDriveView : public FX::FXFrame {
  FXDECLARE(FXKDriveView)

 public:
  FXKDriveView(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
               FX::FXuint options = FX::FRAME_NONE, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0,
               FX::FXint h = 0);

  void create() override;
  void layout() override;
  FX::FXint getDefaultWidth() override;
  bool canFocus() const override;

  // Shows disk `number`; with `notify` the target hears SEL_SELECTED with the number.
  void setDisk(FX::FXint number, bool notify);
  FX::FXint getDisk() const { return diskNumber_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  void setMarked(bool marked);
  bool isMarked() const { return marked_; }
  // Rereads the disk from the engine, leaving the engine's position as it was.
  virtual void reload();

  const FXWString& nameText() const { return name_; }
  const FXWString& capacityText() const { return capacity_; }
  bool showsArchiveDisk() const { return archiveDisk_; }
  // The frame strip row the view paints: 2 disabled, 1 selected without a mark option, else 0.
  int frameState() const;

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  long onLeftBtnPress(FX::FXObject*, FX::FXSelector, void*);
  long onKeyPress(FX::FXObject*, FX::FXSelector, void*);
  long onKeyRelease(FX::FXObject*, FX::FXSelector, void*);
  long onFocusIn(FX::FXObject*, FX::FXSelector, void*);
  long onFocusOut(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKDriveView() = default;

 private:
  void measure();
  // Toggles the selection and asks the target; false when the target refused.
  bool toggle();

  FX::FXint diskNumber_ = 0;
  DiskListItem disk_;
  FX::FXint textX_ = 5;
  FX::FXint textY_ = 0;
  FX::FXint width_ = 80;
  bool archiveDisk_ = true;
  FXWString name_;
  FXWString capacity_;
  bool selected_ = false;
  bool marked_ = false;
  bool reloadPending_ = true;
};
