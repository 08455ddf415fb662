// partition_view.cpp --- FXKPartitionView: layout, painting, selection, keys and tips
//
// Notes: boxes keep their places in content coordinates; painting offsets
// them by the scroll position. All visible boxes are painted into one
// client-side buffer per exposure and the texts go on top with the toolkit's
// font. Containers of the disk (the extended partition) stay in the item
// list, so that isAllSelected counts them, but are neither laid out nor hit.
#include "ui/widgets/partition_view.h"

#include <algorithm>

#include <fxkeys.h>

#include "library/fxwstring_fox.h"
#include "ui/look/cached_picture.h"
#include "ui/look/paint_buffer.h"
#include "ui/look/scroll_bar.h"
#include "ui/widgets/partition_bar_layout.h"

using namespace FX;
namespace pics = partition_pictures;

// Shows one disk's partitions as a row of boxes that can be selected, marked and walked with the
// keyboard. The items come from the list base; append decides whether each may be chosen, and
// layout gives the shown ones their places, which painting, hit testing and tips then rely on.
// Mouse and space bar both go through selectItem, which applies the option bits and tells the
// target. The current box is kept apart from the selection: it follows clicks and arrow keys and
// shows only while the view has the focus.
static_assert(((PARTVIEW_DISPLAY_ONLY | PARTVIEW_PRIMARY | PARTVIEW_LOGICAL | PARTVIEW_UNALLOCATED |
                PARTVIEW_MULTIPLE | PARTVIEW_CROSS_MARK | PARTVIEW_CHECK_MARK | PARTVIEW_IN_USE) &
               (LAYOUT_EXPLICIT | LAYOUT_FILL | LAYOUT_CENTER_X | LAYOUT_CENTER_Y | LAYOUT_SIDE_RIGHT |
                LAYOUT_DOCK_NEXT | LAYOUT_RESERVED_1 | HSCROLLING_OFF | VSCROLLING_OFF | SCROLLERS_DONT_TRACK)) == 0,
              "the partition view's options stay clear of the scroll area's and the layout's bits");

namespace {

// The index itself travels in the message's pointer argument, so a target casts it back to an
// integer and must not dereference it. Box 0 arrives as a null pointer.
void* indexData(int index) { return reinterpret_cast<void*>(static_cast<FXival>(index)); }

}  // namespace

FXDEFMAP(FXKPartitionView) FXKPartitionViewMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKPartitionView::onPaint),
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, FXKPartitionView::onLeftBtnPress),
    FXMAPFUNC(SEL_MOTION, 0, FXKPartitionView::onMotion),
    FXMAPFUNC(SEL_KEYPRESS, 0, FXKPartitionView::onKeyPress),
    FXMAPFUNC(SEL_KEYRELEASE, 0, FXKPartitionView::onKeyRelease),
    FXMAPFUNC(SEL_FOCUSIN, 0, FXKPartitionView::onFocusIn),
    FXMAPFUNC(SEL_FOCUSOUT, 0, FXKPartitionView::onFocusOut),
    FXMAPFUNC(SEL_QUERY_TIP, 0, FXKPartitionView::onQueryTip),
};
FXIMPLEMENT(FXKPartitionView, FXScrollArea, FXKPartitionViewMap, ARRAYNUMBER(FXKPartitionViewMap))

FXKPartitionView::FXKPartitionView(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options,
                                   FXint x, FXint y, FXint w, FXint h)
    // The bar is one box high: it never scrolls vertically.
    : FXScrollArea(parent, options | VSCROLLER_NEVER, x, y, w, h) {
  useSkinnedScrollBars(this, horizontal, vertical);
  // One line step of the scroll bar equals one minimum box, the width each box has while the bar
  // scrolls.
  horizontal->setLine(kPartitionBoxMinimum);
  this->target = target;
  message = selector;
  font_ = getApp()->getNormalFont();
  // The press and key handlers test isEnabled and would ignore input without this flag.
  flags |= FLAG_ENABLED;
  readColors();
}

FXKPartitionView::~FXKPartitionView() = default;

void FXKPartitionView::create() {
  FXScrollArea::create();
  font_->create();
}

bool FXKPartitionView::canFocus() const {
  // A display-only bar has nothing to choose, so it takes the focus only while it scrolls; the
  // arrow keys can then bring hidden boxes into view.
  if (options & PARTVIEW_DISPLAY_ONLY) return horizontal->shown();
  return true;
}

int FXKPartitionView::getNumVisible() const {
  int n = 0;
  for (const auto& item : items_) n += item->isShown();
  return n;
}

FXint FXKPartitionView::boxHeight() const { return 2 * font_->getFontHeight() + 28; }

FXint FXKPartitionView::getDefaultWidth() { return kPartitionBoxMinimum * getNumVisible(); }
FXint FXKPartitionView::getDefaultHeight() { return boxHeight(); }
// A width too small for all shown boxes at their minimum brings up the horizontal scroll bar, so
// its height is added to keep the boxes from being cut off.
FXint FXKPartitionView::getHeightForWidth(FXint w) {
  return boxHeight() + (w < getDefaultWidth() ? horizontal->getDefaultHeight() : 0);
}
// Taking the larger value lets the boxes fill a wide viewport, yet never shrinks the content below
// one minimum width per shown box.
FXint FXKPartitionView::getContentWidth() { return std::max(viewport_w, kPartitionBoxMinimum * getNumVisible()); }
FXint FXKPartitionView::getContentHeight() { return boxHeight(); }

void FXKPartitionView::layout() {
  // The base has to run first: it settles viewport_w, from which getContentWidth derives the width
  // that layoutItems shares out.
  FXScrollArea::layout();
  layoutItems();
  flags &= ~FLAG_DIRTY;
  update();
}

void FXKPartitionView::layoutItems() {
  std::vector<uint32_t> sizes;
  for (const auto& item : items_) {
    if (item->isShown()) sizes.push_back(item->size);
  }
  const std::vector<int> widths = partitionBoxWidths(sizes, getContentWidth());
  const FXint h = boxHeight();
  int x = 0;
  // Counts shown boxes only, because widths has no entry for hidden ones. With a shown, a hidden
  // and a shown item, the third item takes widths[1].
  size_t k = 0;
  for (const auto& item : items_) {
    if (!item->isShown()) continue;
    item->setGeometry(x, 0, widths[k], h);
    x += widths[k++];
  }
}

void FXKPartitionView::setDisk(uint32_t number) {
  // The same number changes nothing; reload is the call that rereads a disk already on show.
  if (number == disk_) return;
  disk_ = number;
  reload();
}

void FXKPartitionView::reload() {
  clear();
  fill();
  recalc();
  update();
}

void FXKPartitionView::append(FXKPartitionViewItem* item) {
  PartitionViewItemList::append(item);
  // The enabled state is worked out here, so the item's kinds and its inUse value must be filled
  // in before it is appended. Display-only views enable every box, which lets the arrow keys walk
  // over all of them.
  item->setEnabled((options & PARTVIEW_DISPLAY_ONLY) || isItemEnabled(*item));
  recalc();
}

void FXKPartitionView::clear() {
  PartitionViewItemList::clear();
  recalc();
  update();
}

void FXKPartitionView::readColors() {
  const PartitionColors colors = readPartitionColors(getApp());
  setColor(PARTITION_COLOR_PRIMARY, colors.primary);
  setColor(PARTITION_COLOR_LOGICAL, colors.logical);
  setColor(PARTITION_COLOR_UNALLOCATED, colors.unallocated);
}

void FXKPartitionView::setColor(int kind, FXColor color) {
  FXColor* slot = kind == PARTITION_COLOR_PRIMARY   ? &colors_.primary
                  : kind == PARTITION_COLOR_LOGICAL ? &colors_.logical
                  : kind == PARTITION_COLOR_UNALLOCATED ? &colors_.unallocated
                                                        : nullptr;
  // An unknown kind has no slot and is ignored. An unchanged colour returns early as well, so
  // readColors causes no repaint when the settings are the same.
  if (slot == nullptr || *slot == color) return;
  *slot = color;
  for (const auto& item : items_) item->setColor(colorOf(*item));
  update();
}

// PARTVIEW_IN_USE is a veto and is tested first; the three kind bits after it are alternatives, of
// which one match is enough. With PARTVIEW_PRIMARY and PARTVIEW_UNALLOCATED set, a logical volume
// is refused. With no kind bit set, every box is refused.
bool FXKPartitionView::isItemEnabled(const FXKPartitionViewItem& item) const {
  if ((options & PARTVIEW_IN_USE) && !item.inUse) return false;
  const bool primary = item.has(PARTITION_PRIMARY);
  if ((options & PARTVIEW_PRIMARY) && item.isVolumeLike() && primary) return true;
  if ((options & PARTVIEW_UNALLOCATED) && item.has(PARTITION_UNALLOCATED)) return true;
  if ((options & PARTVIEW_LOGICAL) && item.isVolumeLike() && !primary) return true;
  return false;
}

void FXKPartitionView::updateItem(int index) {
  const FXKPartitionViewItem* item = getItem(index);
  // Items hold content coordinates, while update expects window coordinates, hence the added
  // scroll position.
  if (item != nullptr) update(pos_x + item->getX(), pos_y + item->getY(), item->getWidth(), item->getHeight());
}

// In multiple mode a call toggles the box. In single mode it moves the selection: with box 1
// selected, selecting box 3 reports box 1 as deselected before it reports box 3 as selected, and
// selecting box 3 again does and sends nothing. Invalid indexes, disabled boxes and display-only
// views are ignored.
void FXKPartitionView::selectItem(int index, bool notify) {
  FXKPartitionViewItem* item = getItem(index);
  if (item == nullptr || (options & PARTVIEW_DISPLAY_ONLY) || !item->isEnabled()) return;
  if (!(options & PARTVIEW_MULTIPLE)) {
    const int selected = getNextSelected(-1);
    if (selected == index) return;
    if (selected != -1) deselectAll(notify);
  }
  if ((options & PARTVIEW_MULTIPLE) && item->isSelected()) {
    item->setSelected(false);
    if (notify && target != nullptr) target->tryHandle(this, FXSEL(SEL_DESELECTED, message), indexData(index));
  } else {
    makeItemVisible(index);
    item->setSelected(true);
    if (notify && target != nullptr) target->tryHandle(this, FXSEL(SEL_SELECTED, message), indexData(index));
  }
  updateItem(index);
}

// Covers hidden and disabled items too, unlike selectItem. The hidden ones matter because
// isAllSelected looks at every item. Only boxes that change are reported.
void FXKPartitionView::selectAll(bool notify) {
  for (int i = 0; i < getNumItems(); ++i) {
    if (items_[i]->isSelected()) continue;
    items_[i]->setSelected(true);
    updateItem(i);
    if (notify && target != nullptr) target->tryHandle(this, FXSEL(SEL_SELECTED, message), indexData(i));
  }
}

void FXKPartitionView::deselectAll(bool notify) {
  for (int i = 0; i < getNumItems(); ++i) {
    if (!items_[i]->isSelected()) continue;
    items_[i]->setSelected(false);
    updateItem(i);
    if (notify && target != nullptr) target->tryHandle(this, FXSEL(SEL_DESELECTED, message), indexData(i));
  }
}

// Marks are independent of the selection and are reported as SEL_CHANGED, so a target can tell the
// two apart.
void FXKPartitionView::markAll(bool notify) {
  for (int i = 0; i < getNumItems(); ++i) {
    if (items_[i]->isMarked()) continue;
    items_[i]->setMarked(true);
    updateItem(i);
    if (notify && target != nullptr) target->tryHandle(this, FXSEL(SEL_CHANGED, message), indexData(i));
  }
}

// Stops at the first match and leaves the rest to selectItem, so a disabled match stays unselected
// and, in multiple mode, a match that was already selected is toggled off.
void FXKPartitionView::selectItemById(const FXKPartitionItemId& id, bool notify) {
  for (int i = 0; i < getNumItems(); ++i) {
    if (itemId(i)->equals(id)) {
      selectItem(i, notify);
      return;
    }
  }
}

void FXKPartitionView::setCurrentItem(int index) {
  FXKPartitionViewItem* old = getItem(current_);
  if (old != nullptr) {
    old->setCurrent(false);
    updateItem(current_);
  }
  // An index without an item clears the current box, leaving -1.
  current_ = getItem(index) != nullptr ? index : -1;
  if (current_ != -1) {
    // The index is remembered even without the focus, but the item is flagged as current only with
    // it; onFocusIn sets the flag later.
    items_[current_]->setCurrent(hasFocus());
    updateItem(current_);
    makeItemVisible(current_);
  }
}

void FXKPartitionView::makeItemVisible(int index) {
  // Before create there is no window to scroll.
  if (!id() || getItem(index) == nullptr) return;
  // Only a scrolling bar moves, and there every box is one slot wide.
  const int left = kPartitionBoxMinimum * index;
  // The scroll position is zero or negative. Supposing a slot of 50, a viewport of 120 and pos_x
  // 0, a box with left 100 would end at 150, so the position becomes 120 - 100 - 50 = -30 and the
  // box ends at the right edge.
  if (pos_x + left < 0) {
    setPosition(-left, pos_y);
  } else if (pos_x + left + kPartitionBoxMinimum > viewport_w) {
    setPosition(viewport_w - left - kPartitionBoxMinimum, pos_y);
  }
}

// Hidden containers count as well, and an empty list answers true.
bool FXKPartitionView::isAllSelected() const {
  for (const auto& item : items_) {
    if (!item->isSelected()) return false;
  }
  return true;
}

// Searches after index, so -1 finds the first selected box and passing back each answer steps
// through the rest until -1 returns.
int FXKPartitionView::getNextSelected(int index) const {
  for (int i = std::max(index + 1, 0); i < getNumItems(); ++i) {
    if (items_[i]->isSelected()) return i;
  }
  return -1;
}

// Expects content coordinates, so callers subtract the scroll position from window coordinates
// first. index is left untouched when nothing is hit.
bool FXKPartitionView::hitItem(FXint x, FXint y, int& index) const {
  for (int i = 0; i < getNumItems(); ++i) {
    if (items_[i]->isShown() && items_[i]->hits(x, y)) {
      index = i;
      return true;
    }
  }
  return false;
}

// Skips hidden and disabled boxes. step must be 1 or -1, since 0 would test the same box forever.
// Without a current box, a step of 1 begins at box 0 and a step of -1 finds nothing.
int FXKPartitionView::neighbour(int step) const {
  for (int i = current_ + step; i >= 0 && i < getNumItems(); i += step) {
    if (items_[i]->isShown() && items_[i]->isEnabled()) return i;
  }
  return -1;
}

// The cross wins when both mark bits are set. A null answer makes onPaint pass no selection
// picture to the boxes.
const char* FXKPartitionView::selectedMarkName() const {
  if (options & PARTVIEW_CROSS_MARK) return pics::kCross;
  if (options & PARTVIEW_CHECK_MARK) return pics::kCheck;
  return nullptr;
}

long FXKPartitionView::onPaint(FXObject*, FXSelector, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  FXDCWindow dc(this, event);
  FXApp* app = getApp();
  FXKPaintBuffer buffer(app, width, height, backColor);
  FXKPixelCanvas& canvas = buffer.canvas();
  const char* markName = selectedMarkName();
  const FXKPicture selected = markName != nullptr ? cachedPicture(app, markName, PICTURE_ALPHA) : FXKPicture();
  const FXKPicture marked = cachedPicture(app, pics::kCheck, PICTURE_ALPHA);
  const FXRectangle exposed(event->rect.x, event->rect.y, event->rect.w, event->rect.h);
  // Boxes that only touch the exposed area do not count: one spanning 0 to 100 is skipped when the
  // exposure begins at 100.
  auto meets = [&](const FXKPartitionViewItem& item) {
    const int x = pos_x + item.getX(), y = pos_y + item.getY();
    return x < exposed.x + exposed.w && x + item.getWidth() > exposed.x && y < exposed.y + exposed.h &&
           y + item.getHeight() > exposed.y;
  };
  for (const auto& item : items_) {
    if (item->isShown() && meets(*item)) {
      item->paint(app, canvas, pos_x + item->getX(), pos_y + item->getY(), markName != nullptr ? &selected : nullptr,
                  &marked);
    }
  }
  buffer.render();
  buffer.copyTo(dc);
  // The texts need a second pass because they go straight to the window, where copying the buffer
  // afterwards would cover them.
  for (const auto& item : items_) {
    if (item->isShown() && meets(*item)) item->drawTexts(dc, font_, pos_x + item->getX(), pos_y + item->getY(), true);
  }
  return 1;
}

long FXKPartitionView::onLeftBtnPress(FXObject*, FXSelector, void* ptr) {
  flags &= ~FLAG_TIP;
  if (!isEnabled()) return 0;
  if (canFocus()) setFocus();
  auto* event = static_cast<FXEvent*>(ptr);
  int index = -1;
  if (!hitItem(event->win_x - pos_x, event->win_y - pos_y, index)) return 1;
  // Only the first click of a series selects. A double-click in multiple mode therefore toggles
  // the box once, and the later press just reports SEL_DOUBLECLICKED.
  if (event->click_count == 1) {
    selectItem(index, true);
    // In a display-only view selectItem refuses the box, but the box is enabled and still becomes
    // the current one.
    if (items_[index]->isEnabled()) setCurrentItem(index);
  } else if (target != nullptr) {
    target->tryHandle(this, FXSEL(SEL_DOUBLECLICKED, message), indexData(index));
  }
  return 1;
}

long FXKPartitionView::onMotion(FXObject*, FXSelector, void*) { return 1; }

long FXKPartitionView::onKeyPress(FXObject* sender, FXSelector sel, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  if (isEnabled()) {
    int step = 0;
    switch (event->code) {
      case KEY_Left:
      case KEY_KP_Left:
      // X11 reports Shift+Tab under this key code of its own; the shift test under KEY_Tab covers
      // systems that keep the plain code.
      case KEY_ISO_Left_Tab:
        step = -1;
        break;
      case KEY_Right:
      case KEY_KP_Right:
        step = 1;
        break;
      case KEY_Tab:
        step = (event->state & SHIFTMASK) ? -1 : 1;
        break;
      case KEY_space:
        selectItem(current_, true);
        return 1;
      default:
        break;
    }
    if (step != 0) {
      // At either end the key moves the focus on, as it would elsewhere.
      const int next = neighbour(step);
      if (next != -1) {
        setCurrentItem(next);
        return 1;
      }
    }
  }
  return FXScrollArea::onKeyPress(sender, sel, ptr);
}

// The arrow releases end here, whether or not the matching press found a neighbour to move to.
long FXKPartitionView::onKeyRelease(FXObject* sender, FXSelector sel, void* ptr) {
  switch (static_cast<FXEvent*>(ptr)->code) {
    case KEY_Left:
    case KEY_KP_Left:
    case KEY_Right:
    case KEY_KP_Right:
      return 1;
    default:
      return FXScrollArea::onKeyRelease(sender, sel, ptr);
  }
}

long FXKPartitionView::onFocusIn(FXObject* sender, FXSelector sel, void* ptr) {
  FXScrollArea::onFocusIn(sender, sel, ptr);
  // The first time the focus arrives, the first box that is shown and enabled becomes current. If
  // there is none, current_ stays -1 and getItem yields no item to flag.
  if (current_ == -1) {
    for (int i = 0; i < getNumItems(); ++i) {
      if (items_[i]->isShown() && items_[i]->isEnabled()) {
        current_ = i;
        break;
      }
    }
  }
  if (FXKPartitionViewItem* item = getItem(current_)) {
    item->setCurrent(true);
    updateItem(current_);
  }
  return 1;
}

long FXKPartitionView::onFocusOut(FXObject* sender, FXSelector sel, void* ptr) {
  FXScrollArea::onFocusOut(sender, sel, ptr);
  if (FXKPartitionViewItem* item = getItem(current_)) {
    // Only the flag goes; current_ is kept, so the focus returns to the same box.
    item->setCurrent(false);
    updateItem(current_);
  }
  return 1;
}

long FXKPartitionView::onQueryTip(FXObject* sender, FXSelector sel, void* ptr) {
  if (FXScrollArea::onQueryTip(sender, sel, ptr)) return 1;
  if (!(flags & FLAG_TIP)) return 0;
  FXint x = 0, y = 0;
  FXuint buttons = 0;
  getCursorPosition(x, y, buttons);
  for (const auto& item : items_) {
    if (item->isShown() && item->hits(x - pos_x, y - pos_y)) {
      FXString text = toFXString(item->tipText());
      // The sender is the tip window asking for its text; it receives the string by address
      // through this message. Disabled boxes answer too.
      sender->handle(this, FXSEL(SEL_COMMAND, ID_SETSTRINGVALUE), &text);
      return 1;
    }
  }
  return 0;
}
