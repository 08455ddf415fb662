// partition_view_item.h --- FXKPartitionViewItem: one box of the partition bar
//
// A partition record (the engine's answers about one object of a disk) with
// the box's place in the bar, its selection state and its colour. The box
// is rendered once into a picture of its size; the picture is dropped when
// the size, the colour, the drive letter or the record change.
#pragma once

#include <fx.h>

#include <cstdint>
#include <vector>

#include "library/fxwstring.h"
#include "ui/look/pixel_canvas.h"
#include "ui/widgets/partition_item.h"

// Flag bits of a box.
constexpr FX::FXuint PARTITEM_SELECTED = 0x01;
constexpr FX::FXuint PARTITEM_DISABLED = 0x04;
constexpr FX::FXuint PARTITEM_CURRENT = 0x08;
constexpr FX::FXuint PARTITEM_MARKED = 0x10;

// Pictures the boxes are painted from, shared by every bar.
namespace partition_pictures {
constexpr char kFrame[] = "partition-frame.png";        // 2 states of 58 rows: normal, disabled
constexpr char kColorShape[] = "partition-color-shape.png";
constexpr char kColorOverlay[] = "partition-color-overlay.png";  // 2 states of 11 rows
constexpr char kError[] = "partition-error.png";
constexpr char kUsage[] = "partition-usage.png";        // 2 states of 15 rows
constexpr char kSelection[] = "partition-selection.png";
constexpr char kCross[] = "drive-cross.png";
constexpr char kCheck[] = "partition-check.png";
}  // namespace partition_pictures

class FXKPartitionViewItem : public FX::FXObject, public FXKPartitionItem {
 public:
  FXKPartitionViewItem();
  ~FXKPartitionViewItem() override;

  // Refills the record from the engine's current object and drops the picture.
  void fill(bool alternate) override;

  // Whether the box takes part in the bar: a volume, unallocated space, or a
  // record without an engine object. Containers of the disk do not.
  bool isShown() const { return isVolumeLike() || has(PARTITION_UNALLOCATED); }

  void setGeometry(FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h);
  void setColor(FX::FXColor color);
  FX::FXColor getColor() const { return color_; }
  void setDriveLetter(char16_t letter);
  void setSizeFormat(int unit, int decimals);

  void setSelected(bool on) { setFlag(PARTITEM_SELECTED, on); }
  bool isSelected() const { return (flags_ & PARTITEM_SELECTED) != 0; }
  void setMarked(bool on) { setFlag(PARTITEM_MARKED, on); }
  bool isMarked() const { return (flags_ & PARTITEM_MARKED) != 0; }
  void setEnabled(bool on);
  bool isEnabled() const { return (flags_ & PARTITEM_DISABLED) == 0; }
  void setCurrent(bool on) { setFlag(PARTITEM_CURRENT, on); }
  bool isCurrent() const { return (flags_ & PARTITEM_CURRENT) != 0; }

  FX::FXint getX() const { return x_; }
  FX::FXint getY() const { return y_; }
  FX::FXint getWidth() const { return width_; }
  FX::FXint getHeight() const { return height_; }
  // Whether (x, y) lies strictly inside the box less 2 pixels on each side.
  bool hits(FX::FXint x, FX::FXint y) const;

  // The size in the bar's common unit and decimals.
  FXWString sizeText() const;
  // The two text lines of the box, each shortened to `maxWidth` pixels of
  // `font`; a line that shrinks to "..." is empty.
  FXWString firstLine(FX::FXFont* font, int maxWidth) const;
  FXWString secondLine(FX::FXFont* font, int maxWidth) const;
  // The tooltip: label and letter, a line break, type and size.
  FXWString tipText() const;

  // Paints the box with its top left corner at (x, y) of `canvas` (clipped
  // by it): the picture (rendered on first use), then, when selected, the
  // selected-item mark at the top right or, without one, the selection bar
  // along the bottom; when marked, the marked-item mark. Then drawTexts puts
  // the texts and the focus rectangle on the device context the canvas went to.
  void paint(FX::FXApp* app, FXKPixelCanvas& canvas, FX::FXint x, FX::FXint y, const FXKPicture* selectedMark,
             const FXKPicture* markedMark);
  void drawTexts(FX::FXDC& dc, FX::FXFont* font, FX::FXint x, FX::FXint y, bool texts) const;
  // Whether a rendered picture is held (for tests of when it is dropped).
  bool hasPicture() const { return !picture_.empty(); }
  void dropPicture() { picture_.clear(); }

  // Text colour of the boxes (dark blue).
  static constexpr FX::FXColor kTextColor = 0xFF560000;

 private:
  void setFlag(FX::FXuint bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
  void render(FX::FXApp* app, FX::FXColor background);

  FX::FXint x_ = 0;
  FX::FXint y_ = 0;
  FX::FXint width_ = 0;
  FX::FXint height_ = 0;
  FX::FXuint flags_ = 0;
  FX::FXColor color_ = 0;
  // The rendered box, width_ x height_, row by row; empty when dropped.
  std::vector<FX::FXColor> picture_;
  int sizeUnit_ = 0;
  int sizeDecimals_ = -1;
};
