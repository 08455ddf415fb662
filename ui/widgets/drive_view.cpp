// drive_view.cpp --- FXKDriveView: reading the disk, measuring, painting, toggling
//
// Notes: every block measures itself and the widest one sets the default
// width of all of them (a process-wide maximum), so that blocks stacked in a
// column line up. The frame and icons are painted on client-side pixels; the
// texts are drawn on top with the toolkit's fonts.
#include "ui/widgets/drive_view.h"

#include <algorithm>

#include <fxkeys.h>

#include "engine/command/session.h"
#include "library/fxwstring_fox.h"
#include "library/locale_format.h"
#include "library/size_format.h"
#include "ui/app/korvane_app.h"
#include "ui/look/cached_picture.h"
#include "ui/look/frame_painters.h"
#include "ui/look/paint_buffer.h"

using namespace FX;

// The three options share one word with the frame and layout flags and go to FXFrame unchanged. An
// overlap would let a mark option also change the border or the placement, so the build stops
// instead.
static_assert(((DRIVEVIEW_SELECTABLE | DRIVEVIEW_CROSS_MARK | DRIVEVIEW_CHECK_MARK) &
               (LAYOUT_EXPLICIT | LAYOUT_FILL | LAYOUT_CENTER_X | LAYOUT_CENTER_Y | LAYOUT_SIDE_RIGHT |
                LAYOUT_DOCK_NEXT | LAYOUT_RESERVED_1 | FRAME_RIDGE | FRAME_LINE)) == 0,
              "the drive view's options stay clear of the frame's and the layout's bits");

namespace {

constexpr char kFrame[] = "drive-frame.png";
constexpr char kCross[] = "drive-cross.png";
constexpr char kCheck[] = "drive-check.png";
constexpr char kDisk[] = "drive-disk.png";
constexpr char kArchiveDisk[] = "drive-archive-disk.png";
// Height of one state in the frame picture. States 0 to 2 need 3 * 58 = 174 pixels, which onPaint
// checks before it cuts out a row.
constexpr int kFrameRow = 58;
constexpr int kIconRow = 32;

// The widest block measured so far; it only grows.
int widestDriveView = 0;

// Falls back to the normal font under an application of another class. Measuring and painting both
// ask here, so the name is drawn in the font it was measured with.
FXFont* boldFontOf(FXApp* app) {
  FXKorvaneApp* korvane = FXKorvaneApp::of(app);
  return korvane != nullptr ? korvane->getBoldFont() : app->getNormalFont();
}

}  // namespace

FXDEFMAP(FXKDriveView) FXKDriveViewMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKDriveView::onPaint),
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, FXKDriveView::onLeftBtnPress),
    FXMAPFUNC(SEL_KEYPRESS, 0, FXKDriveView::onKeyPress),
    FXMAPFUNC(SEL_KEYRELEASE, 0, FXKDriveView::onKeyRelease),
    FXMAPFUNC(SEL_FOCUSIN, 0, FXKDriveView::onFocusIn),
    FXMAPFUNC(SEL_FOCUSOUT, 0, FXKDriveView::onFocusOut),
};
FXIMPLEMENT(FXKDriveView, FXFrame, FXKDriveViewMap, ARRAYNUMBER(FXKDriveViewMap))

FXKDriveView::FXKDriveView(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options, FXint x,
                           FXint y, FXint w, FXint h)
    : FXFrame(parent, options, x, y, w, h, 2, 2, 2, 2) {
  this->target = target;
  message = selector;
  // A bare FXFrame does not enable itself. Without the flag the block would paint its disabled row
  // and ignore clicks.
  flags |= FLAG_ENABLED;
}

void FXKDriveView::create() {
  FXFrame::create();
  boldFontOf(getApp())->create();
}

bool FXKDriveView::canFocus() const { return (options & DRIVEVIEW_SELECTABLE) != 0; }

// The first call always loads, even for disk 0, because reloadPending_ starts out true. The target
// is told before the reload: getDisk() already gives the new number then, while the texts still
// belong to the old disk.
void FXKDriveView::setDisk(FXint number, bool notify) {
  if (number == diskNumber_ && !reloadPending_) return;
  const bool changed = number != diskNumber_;
  diskNumber_ = number;
  if (changed && notify && target != nullptr) {
    // The number travels in the pointer value itself, so the receiver casts it back and must not
    // dereference it.
    target->handle(this, FXSEL(SEL_SELECTED, message), reinterpret_cast<void*>(static_cast<FXival>(number)));
  }
  reload();
}

void FXKDriveView::reload() {
  // Selecting a disk drops the current object: it is saved first, so that it
  // is put back after the disk.
  engineCommand(44, 103);
  engineCommand(44, 35);
  engineCommand(44, 30);
  engineCommand(44, 97);
  engineCommand(30, static_cast<uintptr_t>(diskNumber_));
  // Reading the current disk back shows whether the engine took the number. The second test
  // rejects 0, which would otherwise match an engine with no current disk.
  const bool found = engineQuery(30) == static_cast<uintptr_t>(diskNumber_) && diskNumber_ != 0;
  name_.remove();
  capacity_.remove();
  // Everything shown is cleared before the test, so a disk that is not found leaves empty texts
  // and the plain icon, not the previous disk's.
  disk_ = DiskListItem();
  archiveDisk_ = false;
  if (found) {
    // This moves the listed disk, which is why 97 is among the values saved above.
    engineCommand(97, engineQuery(30));
    archiveDisk_ = engineQuery(5) != 0;
    collectDriveLetters(disk_);
    // The disk's place in its computer, as the disk lists, the summaries
    // and the engine's questions number it: the engine's own numbers run on
    // across computers, so a disk would change its number once an archive
    // is opened.
    if (!archiveDisk_) name_ = formatDouble(static_cast<double>(engineQuery(31)), numberFormat());
    // The cast comes before the product, so 3907029168 sectors of 512 bytes give 2000398934016
    // without integer overflow.
    capacity_ = formatSize(static_cast<double>(disk_.sectorCount) * disk_.sectorSize, disk_.sizeUnit, -1);
  }
  // Closes the group opened above. A return added in between would leave the group on the stack
  // and the engine on this disk.
  engineCommand(43, 103);
  reloadPending_ = false;
  measure();
  update();
}

// Disabled wins over selected. With a mark option the selection leaves the frame at row 0, since
// onPaint shows it by the mark.
int FXKDriveView::frameState() const {
  if (!isEnabled()) return 2;
  return selected_ && !(options & (DRIVEVIEW_CROSS_MARK | DRIVEVIEW_CHECK_MARK)) ? 1 : 0;
}

void FXKDriveView::measure() {
  FXFont* bold = boldFontOf(getApp());
  const int iconW = kIconRow, iconH = kIconRow;
  const int fh = bold->getFontHeight();
  const int rowH = std::max(fh, iconH);
  textX_ = 5;
  // Centres the icon row and the capacity line as one block: height 58 with a 14 pixel font gives
  // (58 - 32 - 14 - 3) / 2 = 4.
  textY_ = (height - rowH - fh - 3) / 2;
  const int nameW = bold->getTextWidth(toFXString(name_));
  const int capacityW = bold->getTextWidth(toFXString(capacity_));
  // A name 20 wide and a capacity 70 wide give max(32 + 20 + 3, 70) + 10 = 80.
  const int w = std::max(iconW + nameW + 3, capacityW) + 10;
  // layout() calls this too, so recalc() must run only on a real change. Otherwise each layout
  // would request the next.
  if (w != width_) {
    width_ = w;
    recalc();
  }
  widestDriveView = std::max(widestDriveView, w);
}

// The base class goes first; measure() then centres the texts in the current height.
void FXKDriveView::layout() {
  FXFrame::layout();
  measure();
}

// Re-measures while a layout is due, since the parent asks before it lays out. A block 80 wide
// answers 110 once another has measured 110.
FXint FXKDriveView::getDefaultWidth() {
  if (reloadPending_ || (flags & FLAG_DIRTY)) measure();
  return std::max(widestDriveView, width_);
}

// Sends no message, unlike toggle(), so an owner can set the state from its own handler without
// being called again.
void FXKDriveView::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

void FXKDriveView::setMarked(bool marked) {
  if (marked == marked_) return;
  marked_ = marked;
  update();
}

long FXKDriveView::onPaint(FXObject*, FXSelector, void* ptr) {
  FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
  FXApp* app = getApp();
  FXKPaintBuffer buffer(app, width, height, backColor);
  FXKPixelCanvas& canvas = buffer.canvas();
  const FXKPicture frame = cachedPicture(app, kFrame, PICTURE_ALPHA | PICTURE_BLEND_BACK);
  if (frame.valid() && frame.height >= 3 * kFrameRow) {
    paintPictureFrame(canvas, FXRectangle(0, 0, width, height), frame, stripRow(frame, frameState(), kFrameRow));
  }
  FXFont* bold = boldFontOf(app);
  FXFont* normal = app->getNormalFont();
  const int fh = bold->getFontHeight();
  const FXKPicture icon = topRows(cachedPicture(app, archiveDisk_ ? kArchiveDisk : kDisk, PICTURE_ALPHA), kIconRow);
  const int rowH = std::max(fh, kIconRow);
  if (icon.valid()) canvas.drawPicture(icon, 0, 0, icon.width, icon.height, textX_, textY_ + (rowH - icon.height) / 2);
  // With a mark option only the selection draws a mark and marked_ is not shown. Without one the
  // frame shows the selection, which leaves the check mark free for marked_.
  const char* mark = nullptr;
  if ((options & (DRIVEVIEW_CROSS_MARK | DRIVEVIEW_CHECK_MARK)) && selected_) {
    mark = (options & DRIVEVIEW_CROSS_MARK) ? kCross : kCheck;
  } else if (!(options & (DRIVEVIEW_CROSS_MARK | DRIVEVIEW_CHECK_MARK)) && marked_) {
    mark = kCheck;
  }
  if (mark != nullptr) {
    const FXKPicture m = cachedPicture(app, mark, PICTURE_ALPHA);
    if (m.valid()) canvas.drawPicture(m, 0, 0, m.width, m.height, textX_, textY_ + (rowH - m.height) / 2);
  }
  buffer.render();
  // The copy covers the whole block, so the texts and the focus rectangle must come after it.
  buffer.copyTo(dc);
  dc.setForeground(app->getForeColor());
  dc.setFont(bold);
  dc.drawText(textX_ + kIconRow + 3, textY_ + (rowH - fh) / 2 + bold->getFontAscent(), toFXString(name_));
  dc.setFont(normal);
  dc.drawText(textX_, textY_ + rowH + 1 + normal->getFontAscent(), toFXString(capacity_));
  if (hasFocus()) dc.drawFocusRectangle(3, 3, width - 6, height - 6);
  return 1;
}

// The state flips before the target is asked, so its handler already sees the new isSelected(). A
// result of 0 flips it back; without a target the change stands.
bool FXKDriveView::toggle() {
  selected_ = !selected_;
  void* data = reinterpret_cast<void*>(selected_ ? DRIVEVIEW_NOW_SELECTED : 0);
  if (target != nullptr && target->handle(this, FXSEL(SEL_CHANGED, message), data) == 0) {
    selected_ = !selected_;
    return false;
  }
  update();
  return true;
}

long FXKDriveView::onLeftBtnPress(FXObject*, FXSelector, void* ptr) {
  if (!(options & DRIVEVIEW_SELECTABLE) || !isEnabled()) return 0;
  auto* event = static_cast<FXEvent*>(ptr);
  // The first press of a double click has already toggled the block; the second only reports and
  // does not toggle it back.
  if (event->click_count != 1) {
    if (target != nullptr) target->handle(this, FXSEL(SEL_DOUBLECLICKED, message), nullptr);
    return 1;
  }
  setFocus();
  return toggle() ? 1 : 0;
}

long FXKDriveView::onKeyPress(FXObject* sender, FXSelector sel, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  if ((options & DRIVEVIEW_SELECTABLE) && isEnabled() && event->code == KEY_space) {
    // The key counts as handled even when the target refuses the change.
    toggle();
    return 1;
  }
  return FXFrame::onKeyPress(sender, sel, ptr);
}

long FXKDriveView::onKeyRelease(FXObject* sender, FXSelector sel, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  // The press was used here, so its release is kept from the base class as well.
  if ((options & DRIVEVIEW_SELECTABLE) && event->code == KEY_space) return 1;
  return FXFrame::onKeyRelease(sender, sel, ptr);
}

long FXKDriveView::onFocusIn(FXObject* sender, FXSelector sel, void* ptr) {
  // onPaint draws the focus rectangle from hasFocus(). update() only queues the repaint, so it may
  // come before the base class changes the focus.
  update();
  return FXFrame::onFocusIn(sender, sel, ptr);
}

long FXKDriveView::onFocusOut(FXObject* sender, FXSelector sel, void* ptr) {
  update();
  return FXFrame::onFocusOut(sender, sel, ptr);
}
