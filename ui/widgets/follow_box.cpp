// follow_box.cpp --- FXKFollowBox
//
// Notes:
// - The values are unsigned; every difference is taken only after the
//   comparison that makes it non-negative, and pixel positions are 64-bit
//   products divided by the total.
// - A drag step sends SEL_CHANGED when any of its calls changed the box: a
//   left-edge step changes the start and then only restores the end.
// - The toolkit has no PNG cursor: the hand is a colour cursor made from the
//   decoded pixels of the built-in picture (the toolkit reduces it to black,
//   white and a mask where the display has no colour cursors).
#include "ui/widgets/follow_box.h"

#include <algorithm>

#include "ui/app/korvane_app.h"

using namespace FX;

// These options share a word with the frame and layout flags. A shared bit would let the choice of
// a draggable edge also move or resize the widget.
static_assert(((FOLLOW_RIGHT_EDGE | FOLLOW_LEFT_EDGE | FOLLOW_MOVE) &
               (FRAME_SUNKEN | FRAME_RAISED | FRAME_THICK | LAYOUT_SIDE_RIGHT | LAYOUT_SIDE_BOTTOM | LAYOUT_CENTER_X | LAYOUT_CENTER_Y |
                LAYOUT_FIX_X | LAYOUT_FIX_Y | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | LAYOUT_FILL_X | LAYOUT_FILL_Y |
                LAYOUT_FILL_COLUMN | LAYOUT_FILL_ROW | LAYOUT_DOCK_NEXT | LAYOUT_DOCK_SAME)) == 0,
              "the follow box's options must not collide with the frame's");

namespace {

constexpr char kHandPicture[] = "follow-hand.png";
// The picture must have exactly this size: create() compares it and then passes these constants to
// the cursor, which reads that many pixels.
constexpr FXint kHandWidth = 23;
constexpr FXint kHandHeight = 31;
constexpr FXint kHandHotX = 10;
constexpr FXint kHandHotY = 10;
constexpr FXint kGripWidth = 6;

}  // namespace

FXDEFMAP(FXKFollowBox) FXKFollowBoxMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKFollowBox::onPaint),
    FXMAPFUNC(SEL_MOTION, 0, FXKFollowBox::onMotion),
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, FXKFollowBox::onLeftBtnPress),
    FXMAPFUNC(SEL_LEFTBUTTONRELEASE, 0, FXKFollowBox::onLeftBtnRelease),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_SETINTVALUE, FXKFollowBox::onCmdSetIntValue),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_GETINTVALUE, FXKFollowBox::onCmdGetIntValue),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_SETINTRANGE, FXKFollowBox::onCmdSetIntRange),
    FXMAPFUNC(SEL_COMMAND, FXWindow::ID_GETINTRANGE, FXKFollowBox::onCmdGetIntRange),
};
FXIMPLEMENT(FXKFollowBox, FXFrame, FXKFollowBoxMap, ARRAYNUMBER(FXKFollowBoxMap))

FXKFollowBox::FXKFollowBox(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options, FXint x,
                           FXint y, FXint w, FXint h, FXint padLeft, FXint padRight, FXint padTop, FXint padBottom)
    : FXFrame(parent, options, x, y, w, h, padLeft, padRight, padTop, padBottom) {
  this->target = target;
  message = selector;
  flags |= FLAG_ENABLED;
  // An edge that cannot be dragged gets a grip of width 0. The layout, hit test and paint code can
  // then add both grips without asking for the options.
  leftGrip_ = (options & FOLLOW_LEFT_EDGE) ? kGripWidth : 0;
  rightGrip_ = (options & FOLLOW_RIGHT_EDGE) ? kGripWidth : 0;
  font_ = getApp()->getNormalFont();
}

// The box owns the hand cursor; the toolkit's default cursors belong to the application.
FXKFollowBox::~FXKFollowBox() { delete hand_; }

// May run again after detach() or destroy(). The cursor object is built from the picture once,
// while its server-side resource is created on each call.
void FXKFollowBox::create() {
  FXFrame::create();
  if (hand_ == nullptr) {
    FXKorvaneApp* app = FXKorvaneApp::of(getApp());
    FXIcon* picture = app != nullptr ? app->getIcon(kHandPicture, PICTURE_DEFAULT, 0, true) : nullptr;
    // Without its picture the box keeps the toolkit's cursors.
    if (picture != nullptr && picture->getData() != nullptr && picture->getWidth() == kHandWidth &&
        picture->getHeight() == kHandHeight) {
      hand_ = new FXCursor(getApp(), picture->getData(), kHandWidth, kHandHeight, kHandHotX, kHandHotY);
    }
  }
  if (hand_ != nullptr) hand_->create();
}

void FXKFollowBox::detach() {
  FXFrame::detach();
  if (hand_ != nullptr) hand_->detach();
}

void FXKFollowBox::destroy() {
  FXFrame::destroy();
  if (hand_ != nullptr) hand_->destroy();
}

// Moves the start while the end stays, bending the value to the size limits. With end 100, minimum
// 10 and maximum 40, a value of 95 becomes 90 and 20 becomes 60. Returns false when nothing
// changed, which dragTo uses to decide whether to notify.
bool FXKFollowBox::setStart(uint32_t value) {
  if (end_ < value || end_ - value < minimumSize_) value = end_ > minimumSize_ ? end_ - minimumSize_ : 0;
  // After the line above the value is at most end_, so this difference cannot wrap. Running
  // second, the maximum wins if the two limits conflict.
  if (end_ - value > maximumSize_) value = end_ - maximumSize_;
  if (value == start_) return false;
  start_ = value;
  recalc();
  return true;
}

// The counterpart of setStart with the start held. With start 20, minimum 10 and maximum 40, a
// value of 25 becomes 30 and 90 becomes 60. The total is applied first and the size limits after
// it.
bool FXKFollowBox::setEnd(uint32_t value) {
  value = std::min(value, total_);
  if (value < start_ || value - start_ < minimumSize_) value = start_ + minimumSize_;
  if (value - start_ > maximumSize_) value = start_ + maximumSize_;
  if (value == end_) return false;
  end_ = value;
  recalc();
  return true;
}

// The value means the start for a left-edge or moving box and the end for one with only the right
// edge. When the right edge is combined with another option, neither branch runs and the box stays
// as it is.
void FXKFollowBox::setValue(uint32_t value) {
  const FXuint follow = options & (FOLLOW_LEFT_EDGE | FOLLOW_RIGHT_EDGE | FOLLOW_MOVE);
  if ((follow & (FOLLOW_LEFT_EDGE | FOLLOW_MOVE)) != 0 && (follow & FOLLOW_RIGHT_EDGE) == 0) {
    // Taken before setStart changes it. A moving box from 20 to 50 that is set to 40 gets its size
    // of 30 back and ends at 70.
    const uint32_t size = end_ - start_;
    setStart(value);
    if (follow & FOLLOW_MOVE) setEnd(start_ + size);
  } else if (follow == FOLLOW_RIGHT_EDGE) {
    setEnd(value);
  }
}

// leftOffset_ is the pixel of value 0. The grips are taken out of the scale so that they still fit
// when the box touches either end. With width 212, border 1, margins 5 and grips 6, the offset is
// 12 and 188 pixels are usable.
void FXKFollowBox::layout() {
  leftOffset_ = border + leftMargin_ + leftGrip_;
  areaWidth_ = width - 2 * border - leftMargin_ - rightMargin_;
  usableWidth_ = areaWidth_ - leftGrip_ - rightGrip_;
  placeBox();
  flags &= ~FLAG_DIRTY;
}

void FXKFollowBox::placeBox() {
  if (total_ == 0) return;
  // Both edges are mapped on their own and the width is their difference, so rounding does not add
  // up. With total 1000 on 188 pixels at offset 12, a box from 250 to 500 spans pixels 59 to 106.
  const FXint x = static_cast<FXint>(int64_t(start_) * usableWidth_ / total_) + leftOffset_;
  const FXint right = static_cast<FXint>(int64_t(end_) * usableWidth_ / total_) + leftOffset_;
  const FXint oldX = boxX_;
  const FXint oldRight = boxX_ + boxWidth_;
  boxX_ = x;
  boxWidth_ = right - x;
  // Many value changes are smaller than a pixel, and those need no repaint.
  if (x == oldX && right == oldRight) return;
  // The whole box and what it left, grips included: the box's texts are
  // placed and shortened for its width, so a box painted before it moved
  // (its owner may ask for a repaint before the layout runs) is wrong
  // everywhere, not only between its old and new edges.
  const FXint from = std::min(x, oldX) - leftGrip_ - 1;
  const FXint to = std::max(right, oldRight) + rightGrip_ + 1;
  update(from, 0, to - from, height);
}

// The ranges are half open, so no pixel belongs to two parts. A box at 59 that is 47 wide with
// grips of 6 has its left grip on 53 to 58, its body on 59 to 105 and its right grip on 106 to
// 111.
int FXKFollowBox::hitTest(FXint x, FXint y) {
  if (x < border || y < border || x >= width - border || y >= height - border) return NOWHERE;
  const FXint inner = x - border;
  if (inner < leftMargin_) return LEFT_MARGIN;
  if (inner >= width - 2 * border - rightMargin_) return RIGHT_MARGIN;
  if (x >= boxX_ - leftGrip_ && x < boxX_) return LEFT_EDGE;
  if (x >= boxX_ + boxWidth_ && x < boxX_ + boxWidth_ + rightGrip_) return RIGHT_EDGE;
  if (x >= boxX_ && x < boxX_ + boxWidth_) return WHOLE_BOX;
  return NOWHERE;
}

// Runs on motion without a pressed button. The mode it leaves in dragMode_ decides what the next
// press drags, as onLeftBtnPress does no hit test of its own.
void FXKFollowBox::trackPointer(FXint x, FXint y) {
  dragMode_ = NOWHERE;
  const int part = hitTest(x, y);
  if ((part == LEFT_EDGE && (options & FOLLOW_LEFT_EDGE)) || (part == RIGHT_EDGE && (options & FOLLOW_RIGHT_EDGE))) {
    setDefaultCursor(getApp()->getDefaultCursor(DEF_HSPLIT_CURSOR));
    setDragCursor(getApp()->getDefaultCursor(DEF_HSPLIT_CURSOR));
    dragMode_ = part;
  } else if (part == WHOLE_BOX && (options & FOLLOW_MOVE)) {
    setDefaultCursor(hand_ != nullptr ? hand_ : getApp()->getDefaultCursor(DEF_MOVE_CURSOR));
    setDragCursor(getApp()->getDefaultCursor(DEF_MOVE_CURSOR));
    dragMode_ = WHOLE_BOX;
  } else if (part == LEFT_MARGIN || part == RIGHT_MARGIN || part == NOWHERE) {
    setDefaultCursor(getApp()->getDefaultCursor(DEF_ARROW_CURSOR));
    setDragCursor(getApp()->getDefaultCursor(DEF_ARROW_CURSOR));
  }
}

// Stores the pointer position that would stand for value 0, so the box does not jump to the
// pointer. With the box at 59 and offset 12, a press at 70 stores 23; dragTo(70) then gets 47
// pixels, which is 250 of 1000 on 188 pixels.
void FXKFollowBox::beginDrag(int mode, FXint x) {
  dragMode_ = mode;
  if (mode == LEFT_EDGE || mode == WHOLE_BOX) {
    grabOffset_ = x + leftOffset_ - boxX_;
  } else if (mode == RIGHT_EDGE) {
    grabOffset_ = x + leftOffset_ - boxWidth_ - boxX_;
  }
}

void FXKFollowBox::dragTo(FXint x) {
  // A box narrower than its margins and grips has no pixel per unit.
  if (usableWidth_ <= 0) return;
  // Left of the zero point the distance is held at 0, because the cast to unsigned below would
  // turn a negative one into a huge value.
  const FXint p = x < grabOffset_ ? 0 : x - grabOffset_;
  const uint64_t wide = uint64_t(p) * total_ / uint64_t(usableWidth_);
  // Far to the right the result can pass 32 bits, as when 8000000000 comes out for a total of
  // 4000000000. It is capped here, not wrapped to a small value.
  uint32_t g = wide > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(wide);
  bool changed = false;
  switch (dragMode_) {
    case LEFT_EDGE: {
      g = std::min(g, end_ > minimumSize_ ? end_ - minimumSize_ : 0);
      // Kept before the calls below can move it, then set again after the new start, so that a
      // left-edge drag leaves the right edge in place.
      const uint32_t end = end_;
      // The sum is 64-bit and cannot wrap. With total 100, a box from 20 to 90 and g at 50, 70 +
      // 50 is over the total, so setSize gets the remaining 50.
      if (uint64_t(end_ - start_) + g > total_) changed = setSize(total_ - std::min(g, total_));
      if (g == start_) break;
      if (setStart(g)) {
        changed = true;
        // setEnd stands first on purpose: with the operands swapped, a true `changed` would skip
        // the call and the end would not be restored.
        changed = setEnd(end) || changed;
      }
      break;
    }
    case RIGHT_EDGE:
      g = std::min(g, total_);
      if (g != end_) changed = setEnd(g);
      break;
    case WHOLE_BOX:
      g = std::min(g, total_ - std::min(end_ - start_, total_));
      if (g != start_) changed = setStart(g);
      break;
    default:
      return;
  }
  // A step that moves no value sends nothing. The message carries no data, so the target has to
  // read the new values from the box.
  if (!changed) return;
  flags |= FLAG_CHANGED;
  if (target != nullptr) target->tryHandle(this, FXSEL(SEL_CHANGED, message), nullptr);
}

long FXKFollowBox::onMotion(FXObject*, FXSelector, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  if (!isEnabled()) return 0;
  // During a drag the pointer may leave the part it grabbed. Tracking it then would reset
  // dragMode_ and end the drag's effect.
  if (flags & FLAG_PRESSED) {
    dragTo(event->win_x);
  } else {
    trackPointer(event->win_x, event->win_y);
  }
  return 1;
}

long FXKFollowBox::onLeftBtnPress(FXObject*, FXSelector, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  flags &= ~FLAG_TIP;
  handle(this, FXSEL(SEL_FOCUS_SELF, 0), ptr);
  if (!isEnabled()) return 0;
  // The target sees the press first and can claim it with a nonzero result; no drag starts then.
  if (target != nullptr && target->tryHandle(this, FXSEL(SEL_LEFTBUTTONPRESS, message), ptr)) return 1;
  if (dragMode_ != LEFT_EDGE && dragMode_ != RIGHT_EDGE && dragMode_ != WHOLE_BOX) return 1;
  beginDrag(dragMode_, event->win_x);
  // With the pointer grabbed, motion and the release still arrive when they happen outside the
  // window.
  grab();
  flags |= FLAG_PRESSED;
  return 1;
}

long FXKFollowBox::onLeftBtnRelease(FXObject*, FXSelector, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  if (!isEnabled()) return 0;
  if (!finishDrag()) return 1;
  ungrab();
  if (target != nullptr && target->tryHandle(this, FXSEL(SEL_LEFTBUTTONRELEASE, message), ptr)) return 1;
  flags &= ~FLAG_PRESSED;
  dragMode_ = NOWHERE;
  // The pointer may rest over another part after the drag. This sets the cursor and the mode for a
  // press that follows without any motion.
  trackPointer(event->win_x, event->win_y);
  return 1;
}

long FXKFollowBox::onCmdSetIntValue(FXObject*, FXSelector, void* ptr) {
  // Values above 2147483647 pass through FXint as negative numbers: 3000000000 arrives as
  // -1294967296, and the cast restores it.
  setValue(static_cast<uint32_t>(*static_cast<FXint*>(ptr)));
  return 1;
}

long FXKFollowBox::onCmdGetIntValue(FXObject*, FXSelector, void* ptr) {
  const bool startSide = (options & (FOLLOW_LEFT_EDGE | FOLLOW_MOVE)) != 0;
  *static_cast<FXint*>(ptr) = static_cast<FXint>(startSide ? start_ : end_);
  return 1;
}

// The pair limits the size of the box, not its position. The total is only raised here, to at
// least high - low, and the test before it keeps that difference from wrapping.
long FXKFollowBox::onCmdSetIntRange(FXObject*, FXSelector, void* ptr) {
  const auto* range = static_cast<const FXint*>(ptr);
  const auto low = static_cast<uint32_t>(range[0]);
  const auto high = static_cast<uint32_t>(range[1]);
  if (low == minimumSize_ && high == maximumSize_) return 1;
  minimumSize_ = low;
  maximumSize_ = high;
  if (high > low) total_ = std::max(total_, high - low);
  // Setting the box to its own values pushes it through the new limits. The start goes first, so a
  // box from 20 to 100 under a new maximum of 30 is cut on the left and becomes 70 to 100.
  setStart(start_);
  setEnd(end_);
  return 1;
}

long FXKFollowBox::onCmdGetIntRange(FXObject*, FXSelector, void* ptr) {
  auto* range = static_cast<FXint*>(ptr);
  range[0] = static_cast<FXint>(minimumSize_);
  range[1] = static_cast<FXint>(maximumSize_);
  return 1;
}

// Paints the parts from left to right so that they meet without gaps. In a widget 212 wide with
// border 1, margins 5 and grips 6, a box on 59 to 106 leaves 47 pixels outside on the left and 94
// on the right.
long FXKFollowBox::onPaint(FXObject*, FXSelector, void* ptr) {
  FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
  dc.setForeground(backColor);
  dc.fillRectangle(border, border, width - 2 * border, height - 2 * border);
  drawFrame(dc, 0, 0, width, height);
  const FXint innerHeight = height - 2 * border;
  drawLeftMargin(dc, border, border, leftMargin_, innerHeight);
  const FXint outsideFrom = border + leftMargin_;
  if (start_ != 0) drawOutside(dc, outsideFrom, border, boxX_ - leftGrip_ - outsideFrom, innerHeight);
  if (leftGrip_ > 0) drawGrip(dc, boxX_ - leftGrip_, border, leftGrip_, innerHeight);
  drawBox(dc, boxX_, border, boxWidth_, innerHeight);
  const FXint afterBox = boxX_ + boxWidth_;
  if (rightGrip_ > 0) drawGrip(dc, afterBox, border, rightGrip_, innerHeight);
  const FXint rightMarginX = width - border - rightMargin_;
  if (end_ != total_) drawOutside(dc, afterBox + rightGrip_, border, rightMarginX - afterBox - rightGrip_, innerHeight);
  drawRightMargin(dc, rightMarginX, border, rightMargin_, innerHeight);
  return 1;
}

// The frame's raised rectangle, on any device context.
void FXKFollowBox::raised(FXDC& dc, FXint x, FXint y, FXint w, FXint h) const {
  dc.setForeground(hiliteColor);
  dc.fillRectangle(x, y, w, 1);
  dc.fillRectangle(x, y, 1, h);
  // Drawn after the light lines, so the dark colour takes the two corners they share.
  dc.setForeground(shadowColor);
  dc.fillRectangle(x, y + h - 1, w, 1);
  dc.fillRectangle(x + w - 1, y, 1, h);
}

void FXKFollowBox::drawBox(FXDC& dc, FXint x, FXint y, FXint w, FXint h) {
  // A small box can round to a width of 0. The bevel does no check itself, so each caller returns
  // early.
  if (w <= 0 || h <= 0) return;
  dc.setForeground(baseColor);
  dc.fillRectangle(x, y, w, h);
  raised(dc, x, y, w, h);
  // Leaves the context on black, whatever the bevel used last, for anything drawn on the box next.
  dc.setForeground(FXRGB(0, 0, 0));
}

void FXKFollowBox::drawLeftMargin(FXDC& dc, FXint x, FXint y, FXint w, FXint h) {
  if (w <= 0 || h <= 0) return;
  dc.setForeground(baseColor);
  dc.fillRectangle(x, y, w, h);
  raised(dc, x, y, w, h);
}

void FXKFollowBox::drawRightMargin(FXDC& dc, FXint x, FXint y, FXint w, FXint h) { drawLeftMargin(dc, x, y, w, h); }

void FXKFollowBox::drawGrip(FXDC& dc, FXint x, FXint y, FXint w, FXint h) {
  if (w <= 0 || h <= 0) return;
  dc.setForeground(baseColor);
  dc.fillRectangle(x, y, w, h);
  raised(dc, x, y, w, h);
  // For a grip of 6 the dark line falls on x + 2 and the light one on x + 3, which reads as a
  // groove. Both stop 3 pixels short of the top and bottom.
  const FXint middle = x + w / 2;
  dc.setForeground(shadowColor);
  dc.drawLine(middle - 1, y + 3, middle - 1, y + h - 4);
  dc.setForeground(hiliteColor);
  dc.drawLine(middle, y + 3, middle, y + h - 4);
}

void FXKFollowBox::drawOutside(FXDC& dc, FXint x, FXint y, FXint w, FXint h) {
  if (w <= 0 || h <= 0) return;
  dc.setForeground(backColor);
  dc.setBackground(shadowColor);
  dc.setStipple(STIPPLE_8);
  dc.setFillStyle(FILL_OPAQUESTIPPLED);
  dc.fillRectangle(x, y, w, h);
  // The same context goes on to paint the grips and the box, which would come out stippled without
  // this reset.
  dc.setFillStyle(FILL_SOLID);
}
