// partition_view_item.cpp --- one box of the partition bar: texts, picture, marks
//
// Notes: the box's pixels are painted once and kept on the client; each
// paint copies them into the view's paint buffer and adds the marks, and the
// texts are drawn with the toolkit's fonts on top, so selection changes cost
// no repainting of the frame art.
#include "ui/widgets/partition_view_item.h"

#include <algorithm>

#include "library/fxwstring_fox.h"
#include "library/size_format.h"
#include "ui/look/cached_picture.h"
#include "ui/look/frame_painters.h"
#include "ui/toolkit/text_ellipsis.h"

using namespace FX;
namespace pics = partition_pictures;

namespace {

// Height in rows of one state within each picture strip. render hands it to stripRow with state 0
// for an enabled box or 1 for a disabled one, so each value must match its picture file.
constexpr int kFrameRow = 58;
constexpr int kOverlayRow = 11;
constexpr int kUsageRow = 15;
// The colour bar starts at row 1, so with 14 rows it ends at row 14. The usage bar begins at row
// 16; changing this value means moving that one too.
constexpr int kBarHeight = 14;

// Must equal what fitTextWithEllipsis appends, because the line builders compare against it to
// tell that a text was cut.
const FXWString kDots(u"...");

// Both factors become double before the product, which can exceed 32 bits: 16777216 sectors of 512
// bytes are 8589934592 bytes.
double bytesOf(uint32_t sectors, uint32_t sectorSize) {
  return static_cast<double>(sectors) * static_cast<double>(sectorSize);
}

// "E:" for a drive letter, empty for none.
FXWString letterText(char16_t letter) {
  FXWString text;
  if (letter != 0) {
    text += letter;
    text += u':';
  }
  return text;
}

// " (E:)" after a label.
FXWString bracketedLetter(char16_t letter) {
  // Letter 0 would give empty brackets, so callers test the letter first.
  FXWString text(u" (");
  text += letterText(letter);
  text += u')';
  return text;
}

}  // namespace

FXKPartitionViewItem::FXKPartitionViewItem() = default;
FXKPartitionViewItem::~FXKPartitionViewItem() = default;

// The picture holds the error sign and the usage bar, both taken from the record, so new data
// makes it stale.
void FXKPartitionViewItem::fill(bool alternate) {
  FXKPartitionItem::fill(alternate);
  dropPicture();
}

void FXKPartitionViewItem::setGeometry(FXint x, FXint y, FXint w, FXint h) {
  // Pixels are rendered relative to the box's own corner. A pure move therefore keeps the picture,
  // and only a new size costs a render.
  if (w != width_ || h != height_) dropPicture();
  x_ = x;
  y_ = y;
  width_ = w;
  height_ = h;
}

void FXKPartitionViewItem::setColor(FXColor color) {
  if (color == color_) return;
  color_ = color;
  dropPicture();
}

void FXKPartitionViewItem::setDriveLetter(char16_t letter) {
  driveLetter = letter;
  dropPicture();
}

// Needs no new picture: the size text is built again at each drawTexts.
void FXKPartitionViewItem::setSizeFormat(int unit, int decimals) {
  sizeUnit_ = unit;
  sizeDecimals_ = decimals;
}

void FXKPartitionViewItem::setEnabled(bool on) {
  if (on == isEnabled()) return;
  setFlag(PARTITEM_DISABLED, !on);
  // The enabled state picks the strip row baked into the picture. The selected, marked and current
  // flags are painted on top of it and leave it alone.
  dropPicture();
}

bool FXKPartitionViewItem::hits(FXint x, FXint y) const {
  // A box at 0 with width 24 accepts x from 3 to 21, so a click on the border between two
  // neighbours hits neither.
  return x > x_ + 2 && x < x_ + width_ - 2 && y > y_ + 2 && y < y_ + height_ - 2;
}

FXWString FXKPartitionViewItem::sizeText() const {
  return formatSize(bytesOf(size, sectorSize), sizeUnit_, sizeDecimals_);
}

FXWString FXKPartitionViewItem::firstLine(FXFont* font, int maxWidth) const {
  FXWString line;
  if (isVolumeLike()) {
    if (label.isEmpty()) {
      line = letterText(driveLetter);
    } else {
      // With a letter the full text ends in ")", so dots at its end can only come from shortening.
      // "Archive (E:)" in a narrow box becomes "E:", while a label without a letter stays
      // shortened.
      FXWString full = label;
      if (driveLetter != 0) full += bracketedLetter(driveLetter);
      line = fitTextWithEllipsis(full, font, maxWidth, true);
      // A label that does not fit gives way to the letter alone.
      if (driveLetter != 0 && line.endsWith(kDots)) line = letterText(driveLetter);
    }
  } else {
    line = getTypeText();
  }
  // The bare letter and the type text have not been measured yet, so the width is applied here for
  // every case. A result of dots alone becomes empty, and drawTexts skips it.
  line = fitTextWithEllipsis(line, font, maxWidth, true);
  return line == kDots ? FXWString() : line;
}

FXWString FXKPartitionViewItem::secondLine(FXFont* font, int maxWidth) const {
  FXWString line;
  if (isVolumeLike()) {
    // A box too narrow for the size and the type together keeps the size and
    // shortens the type: a long type name ("FAT32 (LBA)") must not cost a
    // box its size where a short one ("NTFS") leaves it (the tip tells both).
    const FXWString type = getTypeText();
    const FXWString oneBlank = sizeText() + u" " + type;
    for (const FXWString& candidate : {sizeText() + u"  " + type, oneBlank}) {
      // Getting the candidate back unchanged means it fits whole. Two blanks are tried first, then
      // one, before anything is cut.
      if (fitTextWithEllipsis(candidate, font, maxWidth, true) == candidate) return candidate;
    }
    line = oneBlank;
  } else {
    // Unallocated space uses the bar's common unit but not its common number of decimals.
    line = formatSize(bytesOf(size, sectorSize), sizeUnit_, -1);
  }
  line = fitTextWithEllipsis(line, font, maxWidth, true);
  return line == kDots ? FXWString() : line;
}

// Gives "Data (E:)", "Data" or "E:" as the first line. With neither label nor letter there is no
// line break and the tip starts with the type.
FXWString FXKPartitionViewItem::tipText() const {
  FXWString text = label;
  if (!label.isEmpty() && driveLetter != 0) {
    text += bracketedLetter(driveLetter);
  } else if (label.isEmpty()) {
    text = letterText(driveLetter);
  }
  if (!text.isEmpty()) text += u'\n';
  const double bytes = bytesOf(size, sectorSize);
  // The unit is chosen for this item alone, not taken from the bar's common one.
  text += getTypeText() + u" " + formatSize(bytes, chooseSizeUnit(bytes, kSizeBytes), -1);
  return text;
}

void FXKPartitionViewItem::render(FXApp* app, FXColor background) {
  // The layers go on from back to front: background, frame, colour bar, overlay, error sign, usage
  // bar. A picture that is not valid is left out and the rest is still painted.
  picture_.assign(static_cast<size_t>(std::max(width_, 1)) * std::max(height_, 1), background);
  FXKPixelCanvas canvas(picture_.data(), std::max(width_, 1), std::max(height_, 1));
  canvas.setBackground(background);
  const int state = isEnabled() ? 0 : 1;
  const FXKPicture frame = cachedPicture(app, pics::kFrame, PICTURE_ALPHA | PICTURE_BLEND_BACK);
  if (frame.valid()) paintPictureFrame(canvas, FXRectangle(0, 0, width_, height_), frame, stripRow(frame, state, kFrameRow));

  const FXRectangle bar(2, 1, width_ - 6, kBarHeight);
  const FXKPicture shape = cachedPicture(app, pics::kColorShape, PICTURE_MASK);
  if (shape.valid()) {
    canvas.setForeground(color_);
    paintShapeFrame(canvas, bar, shape, FXRectangle(0, 0, shape.width, shape.height));
  }
  const FXKPicture overlay = cachedPicture(app, pics::kColorOverlay, PICTURE_ALPHA);
  if (overlay.valid()) paintShapeFrame(canvas, bar, overlay, stripRow(overlay, state, kOverlayRow));

  if (isVolumeLike() && errorCode != 0) {
    const FXKPicture error = cachedPicture(app, pics::kError, PICTURE_ALPHA);
    // Centres the sign in the colour bar: a sign 10 rows high starts at row 1 + (14 - 10) / 2 = 3.
    if (error.valid()) canvas.drawPicture(error, 0, 0, error.width, error.height, 2, 1 + (kBarHeight - error.height) / 2);
  }
  if (isVolumeLike() && size != 0) {
    // More free sectors than the size counts as nothing used; a plain subtraction would wrap to a
    // huge value.
    const uint64_t used = size > freeSectors ? size - freeSectors : 0;
    // Multiplies in 64 bits before dividing, so the fraction is kept. Size 1000 with 250 free in a
    // box 106 wide gives 750 * 100 / 1000 = 75 pixels.
    const int usedWidth = static_cast<int>(used * static_cast<uint64_t>(std::max(width_ - 6, 0)) / size);
    const FXKPicture usage = cachedPicture(app, pics::kUsage, PICTURE_ALPHA | PICTURE_BLEND_BACK);
    if (usedWidth > 0 && usage.valid()) {
      paintPictureFrame(canvas, FXRectangle(3, 16, usedWidth, height_ - 22), usage, stripRow(usage, state, kUsageRow));
    }
  }
}

void FXKPartitionViewItem::paint(FXApp* app, FXKPixelCanvas& canvas, FXint x, FXint y,
                                 const FXKPicture* selectedMark, const FXKPicture* markedMark) {
  if (width_ <= 0 || height_ <= 0) return;
  // A dropped picture has size 0 and so differs from the box's area. Comparing areas is enough
  // because setGeometry drops the picture whenever either side changes.
  if (picture_.size() != static_cast<size_t>(width_) * height_) render(app, canvas.getBackground());
  // Only a view onto picture_, valid until the vector is next changed.
  const FXKPicture body{picture_.data(), width_, height_, 0};
  canvas.drawPicture(body, 0, 0, width_, height_, x, y);
  if (isSelected()) {
    if (selectedMark != nullptr && selectedMark->valid()) {
      canvas.drawPicture(*selectedMark, 0, 0, selectedMark->width, selectedMark->height,
                         x + width_ - selectedMark->width - 2, y + 2);
    } else {
      const FXKPicture bar = cachedPicture(app, pics::kSelection, PICTURE_ALPHA | PICTURE_BLEND_BACK);
      if (bar.valid()) {
        // Four rows high with one row left below: in a box 60 high it covers rows 55 to 58.
        paintPictureFrame(canvas, FXRectangle(x, y + height_ - 4 - 1, width_, 4), bar,
                          FXRectangle(0, 0, bar.width, bar.height));
      }
    }
  }
  // Shares the top right corner with the selected mark and is drawn later, so it lies on top when
  // both apply.
  if (isMarked() && markedMark != nullptr && markedMark->valid()) {
    canvas.drawPicture(*markedMark, 0, 0, markedMark->width, markedMark->height, x + width_ - markedMark->width - 2,
                       y + 2);
  }
}

void FXKPartitionViewItem::drawTexts(FXDC& dc, FXFont* font, FXint x, FXint y, bool texts) const {
  // These limits keep the clip rectangle below, width - 12 by height - 22, from being empty or
  // negative.
  if (texts && font != nullptr && width_ > 12 && height_ > 22) {
    const FXRectangle saved = dc.getClipRectangle();
    FXRectangle clip(x + 6, y + 19, width_ - 12, height_ - 22);
    // Keep within what the caller clipped to.
    const int left = std::max(clip.x, saved.x), top = std::max(clip.y, saved.y);
    const int right = std::min(clip.x + clip.w, saved.x + saved.w), bottom = std::min(clip.y + clip.h, saved.y + saved.h);
    if (right > left && bottom > top) {
      dc.setClipRectangle(left, top, right - left, bottom - top);
      dc.setFont(font);
      dc.setForeground(kTextColor);
      const int maxWidth = width_ - 16;
      const FXString one = toFXString(firstLine(font, maxWidth));
      const FXString two = toFXString(secondLine(font, maxWidth));
      // drawText takes the baseline, hence the ascent. The second line sits one font height lower
      // even when the first is empty.
      const int base = y + 19 + font->getFontAscent();
      if (!one.empty()) dc.drawText(x + 6, base, one);
      if (!two.empty()) dc.drawText(x + 6, base + font->getFontHeight(), two);
      // Gives the caller its clip back, which the focus rectangle below also relies on.
      dc.setClipRectangle(saved);
    }
  }
  // Outside the text block, so the current box shows its focus rectangle even when texts are off
  // or the box is too small for them.
  if (isCurrent()) {
    dc.setForeground(FXRGB(0, 0, 0));
    dc.drawFocusRectangle(x + 3, y + 3, width_ - 9, height_ - 9);
  }
}
