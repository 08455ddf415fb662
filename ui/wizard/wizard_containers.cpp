// wizard_containers.cpp --- composites of the containers and their children's value flow
#include "ui/wizard/wizard_containers.h"

#include <algorithm>
#include <climits>

#include "ui/look/scroll_window.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"
#include "ui/wizard/wizard_choose_page.h"
#include "ui/wizard/wizard_item.h"

using namespace FX;

// Keeps a page's items in linked lists, makes the composites that hold their widgets, and moves
// values between widgets and variables. On a top-level container prepareChildren has to run before
// build: it numbers the children and hands down variables, and build turns the numbers into
// control selectors. Later a change comes in by child id and goes down one container at a time,
// while update writes the variables back through the whole tree. The derived classes mainly supply
// a composite with its layout; a nested container sits in an item that passes calls on to it.
FXKWizardContainer::FXKWizardContainer(FXKWizardContainer* previous, int32_t* binding, const FXWString& label)
    : binding(binding), label(label) {
  if (previous != nullptr) previous->next = this;
}

// Deletes the children, and through nested items their containers as well. The containers linked
// by next are left alone; whoever holds the chain has to walk it.
FXKWizardContainer::~FXKWizardContainer() {
  for (FXKWizardItem* child = firstChild; child != nullptr;) {
    FXKWizardItem* following = child->next;
    delete child;
    child = following;
  }
}

void FXKWizardContainer::addItem(FXKWizardItem* item) {
  if (item == nullptr) return;
  // The list is threaded through the items themselves, so an item can be in one container only; a
  // leftover link would drag foreign items in behind it.
  item->next = nullptr;
  if (lastChild != nullptr) {
    lastChild->next = item;
  } else {
    firstChild = item;
  }
  lastChild = item;
}

void FXKWizardContainer::setLabel(const FXWString& text) {
  if (labelView != nullptr) labelView->setText(text);
}

void FXKWizardContainer::setPadding(FXint left, FXint right, FXint top, FXint bottom) {
  padLeft = left;
  padRight = right;
  padTop = top;
  padBottom = bottom;
}

// Takes the vertical distance first, while the toolkit constructors further down take hSpacing
// before vSpacing; swapping the two compiles without a word.
void FXKWizardContainer::setSpacing(FXint vertical, FXint horizontal) {
  vSpacing = vertical;
  hSpacing = horizontal;
}

void FXKWizardContainer::addItem(FXKWizardContainer* container) {
  if (container != nullptr) addItem(new FXKWizardNestedItem(container));
}

FXKWizardItem* FXKWizardContainer::findChild(int32_t id) const {
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) {
    // A nested container's own id names no control: a variable of -1
    // ("nothing chosen") must not find it.
    if (FXKWizardContainer* inner = child->nested()) {
      if (FXKWizardItem* found = inner->findChild(id)) return found;
    } else if (child->id == id) {
      return child;
    }
  }
  return nullptr;
}

// Looks all the way down but answers just one step: for a child two levels below, the result is
// the direct nested container, which then searches again for itself.
FXKWizardContainer* FXKWizardContainer::holderOf(int32_t id) {
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) {
    if (FXKWizardContainer* inner = child->nested()) {
      if (inner->findChild(id) != nullptr) return inner;
    } else if (child->id == id) {
      return this;
    }
  }
  return nullptr;
}

int32_t FXKWizardContainer::largestChildId() const {
  // Starting at 0 makes 1 the first automatic number in a tree that has no ids of its own. The -1
  // of an unnumbered child never wins.
  int32_t highest = 0;
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) {
    FXKWizardContainer* inner = child->nested();
    highest = std::max(highest, inner != nullptr ? inner->largestChildId() : child->id);
  }
  return highest;
}

// The counter is passed by reference through the nested containers, so a number is given once in
// the whole tree. With ids 3, -1, 7, -1 the largest is 7, and the two open children become 8 and
// 9.
void FXKWizardContainer::numberChildren(int32_t& highest) {
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) {
    if (FXKWizardContainer* inner = child->nested()) {
      inner->numberChildren(highest);
    } else if (child->id == -1) {
      child->id = ++highest;
    }
  }
}

void FXKWizardContainer::adoptBindings(int32_t* inherited) {
  // A container's own variable hides the inherited one for everything below it.
  int32_t* own = binding != nullptr ? binding : inherited;
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) {
    if (FXKWizardContainer* inner = child->nested()) {
      inner->adoptBindings(own);
    } else {
      child->adoptGroupVariable(own);
    }
  }
}

// Runs each time the page is created. The second time no id is -1 any more, so the children keep
// the numbers of the first build.
void FXKWizardContainer::prepareChildren() {
  int32_t highest = largestChildId();
  numberChildren(highest);
  adoptBindings(nullptr);
}

FXComposite* FXKWizardContainer::build(FXComposite* parent, FXObject* target, int32_t group) {
  groupIndex = group;
  createLabel(parent);
  composite = createWidget(parent);
  // A container that makes no composite (an end marker) leaves its
  // children in the parent.
  FXComposite* inner = composite != nullptr ? composite : parent;
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) {
    if (FXKWizardContainer* nestedContainer = child->nested()) {
      // The nested container gets the group index of the top-level one, because the page looks for
      // groups only in the chain of top-level containers.
      child->widget = nestedContainer->build(inner, target, group);
      continue;
    }
    const uint32_t selector = wizardItemSelector(child->id, group);
    // The toolkit's ids are 16 bits and the page hears only up to
    // WIZARD_ITEM_LAST: an item past that would be silently dead.
    if (group > 255 || child->id < 0 || child->id > 255 || selector > WIZARD_ITEM_LAST) {
      fxerror("wizard page item %d of group %d has no control id\n", child->id, group);
    }
    FXComposite* frame = child->createFrame(inner);
    child->createWidget(frame, target, selector);
    // The mark is what the wizard's focusInitial looks for when it shows the page.
    if (child->isDefault && child->widget != nullptr) child->widget->setInitial(TRUE);
  }
  // Comes after the loop so that an override can work with the finished children; without a
  // composite there is nothing to finish.
  if (composite != nullptr) finishWidget(composite);
  return composite;
}

void FXKWizardContainer::widgetsGone() {
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) child->onWidgetsGone();
}

void FXKWizardContainer::createLabel(FXComposite* parent) {
  if (label.isEmpty()) return;
  labelView = new FXKTextView(parent, nullptr, 0,
                              TEXTVIEW_BASECOLOR | TEXTVIEW_JUSTIFY | VSCROLLER_NEVER | LAYOUT_FILL_X |
                                  LAYOUT_FILL_COLUMN);
  labelView->setText(label);
}

void FXKWizardContainer::onEnter() {
  // Each child enters before its value is written, so a variable that it sets in onEnter is shown
  // at once.
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) {
    child->onEnter();
    child->writeValue();
  }
}

void FXKWizardContainer::forgetWidgets() {
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) {
    // For a nested item this clears the item's pointer to the composite, and the call below clears
    // the container's own pointers. No widget is deleted here.
    child->widget = nullptr;
    if (FXKWizardContainer* inner = child->nested()) inner->forgetWidgets();
  }
  labelView = nullptr;
  composite = nullptr;
}

// The composite and the children are switched separately, as each child decides for itself what
// enabling means; a read-only text, for instance, stays read-only.
void FXKWizardContainer::enable() {
  if (composite != nullptr) composite->enable();
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) child->enable();
}

void FXKWizardContainer::disable() {
  if (composite != nullptr) composite->disable();
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) child->disable();
}

bool FXKWizardContainer::onChildChanged(int32_t id) {
  FXKWizardContainer* holder = holderOf(id);
  if (holder == nullptr) return false;
  // One level at a time, so that a nested container's own handling runs.
  if (holder != this) return holder->onChildChanged(id);
  // Cannot be null: holderOf goes through the children in the same order as findChild, so its
  // answer "this" means that a leaf of this container is the first match.
  return findChild(id)->readValue();
}

// An id held by this container, or by none, falls through to onChildChanged, which answers false
// for an unknown id. The two selection methods below work the same way.
bool FXKWizardContainer::onChildUpdated(int32_t id) {
  FXKWizardContainer* holder = holderOf(id);
  return holder != nullptr && holder != this ? holder->onChildUpdated(id) : onChildChanged(id);
}

bool FXKWizardContainer::onChildSelected(int32_t id) {
  FXKWizardContainer* holder = holderOf(id);
  return holder != nullptr && holder != this ? holder->onChildSelected(id) : onChildChanged(id);
}

bool FXKWizardContainer::onChildDeselected(int32_t id) {
  FXKWizardContainer* holder = holderOf(id);
  return holder != nullptr && holder != this ? holder->onChildDeselected(id) : onChildChanged(id);
}

void FXKWizardContainer::update() {
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) child->writeValue();
}

FXKWizardNestedItem::FXKWizardNestedItem(FXKWizardContainer* container)
    : FXKWizardItem(-1, FXWString(), FXWString(), 0, nullptr, WizardBinding::None), container_(container) {}

// The item owns the container, so deleting the outer container takes the whole subtree with it.
FXKWizardNestedItem::~FXKWizardNestedItem() { delete container_; }

void FXKWizardNestedItem::createWidget(FXComposite* composite, FXObject* target, FXSelector selector) {
  // Only the group is taken from the selector; the container forms new selectors from its
  // children's ids.
  widget = container_->build(composite, target, wizardItemAddress(selector).group);
}

FXKWizardHorizontalItem::FXKWizardHorizontalItem(FXKWizardContainer* previous, int32_t* binding,
                                                 const FXWString& label)
    : FXKWizardContainer(previous, binding, label) {
  layout = fxOptions(PACK_UNIFORM_HEIGHT, LAYOUT_FILL_X, LAYOUT_FILL_Y, LAYOUT_CENTER_X, LAYOUT_CENTER_Y,
                     LAYOUT_FILL_COLUMN);
}

FXComposite* FXKWizardHorizontalItem::createWidget(FXComposite* parent) {
  return new FXHorizontalFrame(parent, layout, 0, 0, 0, 0, padLeft, padRight, padTop, padBottom, hSpacing, vSpacing);
}

FXKWizardVerticalItem::FXKWizardVerticalItem(FXKWizardContainer* previous, int32_t* binding, const FXWString& label)
    : FXKWizardContainer(previous, binding, label) {
  layout = LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_CENTER_X | LAYOUT_CENTER_Y | LAYOUT_FILL_COLUMN | LAYOUT_FILL_ROW;
}

FXComposite* FXKWizardVerticalItem::createWidget(FXComposite* parent) {
  return new FXVerticalFrame(parent, layout, 0, 0, 0, 0, padLeft, padRight, padTop, padBottom, hSpacing, vSpacing);
}

// Takes no spacing, since a switcher shows one child at a time.
FXComposite* FXKWizardSwitcher::createWidget(FXComposite* parent) {
  return new FXSwitcher(parent, layout, 0, 0, 0, 0, padLeft, padRight, padTop, padBottom);
}

FXKWizardScrollItem::FXKWizardScrollItem(FXKWizardContainer* previous, int32_t* binding, const FXWString& label)
    : FXKWizardContainer(previous, binding, label) {
  layout = fxOptions(HSCROLLING_OFF, LAYOUT_FILL_X, LAYOUT_FILL_Y, LAYOUT_CENTER_X, LAYOUT_CENTER_Y, LAYOUT_FILL_COLUMN,
                     LAYOUT_FILL_ROW);
}

// The frame only draws the line and holds the padding. The scroll window is the answer, so it
// becomes the composite and the children are made inside it.
FXComposite* FXKWizardScrollItem::createWidget(FXComposite* parent) {
  auto* frame = new FXVerticalFrame(
      parent, fxOptions(FRAME_LINE, LAYOUT_FILL_X, LAYOUT_FILL_Y, LAYOUT_FILL_COLUMN, LAYOUT_FILL_ROW), 0, 0, 0, 0,
      padLeft, padRight, padTop, padBottom, hSpacing, vSpacing);
  auto* scroll = new FXKScrollWindow(frame, layout);
  // One step of the scroll bar moves by the height of a line in the normal font.
  scroll->verticalScrollBar()->setLine(parent->getApp()->getNormalFont()->getFontHeight());
  return scroll;
}

FXKWizardMatrixItem::FXKWizardMatrixItem(FXKWizardContainer* previous, int32_t* binding, const FXWString& label,
                                         FXint count)
    : FXKWizardContainer(previous, binding, label), count_(count) {
  layout =
      fxOptions(MATRIX_BY_COLUMNS, LAYOUT_FILL_X, LAYOUT_FILL_Y, LAYOUT_CENTER_X, LAYOUT_CENTER_Y, LAYOUT_FILL_COLUMN);
}

FXComposite* FXKWizardMatrixItem::createWidget(FXComposite* parent) {
  return new FXMatrix(parent, count_, layout, 0, 0, 0, 0, padLeft, padRight, padTop, padBottom, hSpacing, vSpacing);
}

FXKWizardChooseItem::FXKWizardChooseItem(FXKWizardContainer* previous, int32_t* binding, const FXWString& label)
    : FXKWizardContainer(previous, binding, label) {
  setPadding(30, 20, 10, 10);
  setSpacing(10, 4);
  layout = fxOptions(PACK_UNIFORM_HEIGHT, LAYOUT_FILL_X, LAYOUT_FILL_COLUMN);
}

FXComposite* FXKWizardChooseItem::createWidget(FXComposite* parent) {
  return new FXVerticalFrame(parent, layout, 0, 0, 0, 0, padLeft, padRight, padTop, padBottom, hSpacing, vSpacing);
}

void FXKWizardChooseItem::finishWidget(FXComposite* made) {
  auto* packer = dynamic_cast<FXPacker*>(made);
  // A vertical spacing of 0 switches the spreading off and keeps the children packed tight.
  if (packer == nullptr || vSpacing == 0) return;
  FXint children = 0;
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) ++children;
  // Integer division: 2 children are 45 / 3 = 15 pixels apart, 4 are 9 apart, and from 45 children
  // on the distance is 0.
  packer->setVSpacing(45 / (children + 1));
}

FXKWizardItemsPacker::FXKWizardItemsPacker(FXKWizardContainer* previous, int32_t packerKind, FXuint layout,
                                           FXint count, FXint x, FXint y, FXint width, FXint height, FXint padLeft,
                                           FXint padRight, FXint padTop, FXint padBottom, FXint hSpacing,
                                           FXint vSpacing)
    : FXKWizardContainer(previous, nullptr, FXWString()), count_(count), x_(x), y_(y), width_(width),
      height_(height) {
  // A kind of 0 must not get through, because the page builds containers of kind 0 as ordinary
  // groups and not as packers.
  kind = packerKind >= WIZPACK_HORIZONTAL && packerKind <= WIZPACK_END ? packerKind : WIZPACK_END;
  // The parameter hides the member of the same name, so without "this" the line would assign the
  // parameter to itself.
  this->layout = layout;
  setPadding(padLeft, padRight, padTop, padBottom);
  setSpacing(vSpacing, hSpacing);
}

FXComposite* FXKWizardItemsPacker::createWidget(FXComposite* parent) {
  // A page can be built again after it was left, and the scroll window of the earlier build is
  // gone by then.
  scroll_ = nullptr;
  switch (kind) {
    case WIZPACK_HORIZONTAL:
      return new FXHorizontalFrame(parent, layout, x_, y_, width_, height_, padLeft, padRight, padTop, padBottom,
                                   hSpacing, vSpacing);
    case WIZPACK_VERTICAL:
      return new FXVerticalFrame(parent, layout, x_, y_, width_, height_, padLeft, padRight, padTop, padBottom,
                                 hSpacing, vSpacing);
    case WIZPACK_MATRIX:
      return new FXMatrix(parent, count_, layout, x_, y_, width_, height_, padLeft, padRight, padTop, padBottom,
                          hSpacing, vSpacing);
    case WIZPACK_SCROLL:
      scroll_ = new FXKScrollWindow(parent, layout);
      // The containers after the packer go into this inner frame, not directly into the scroll
      // window, so they are stacked and scrolled as one piece.
      return new FXVerticalFrame(scroll_, LAYOUT_FILL_X | LAYOUT_FILL_Y, x_, y_, width_, height_, padLeft, padRight,
                                 padTop, padBottom, hSpacing, vSpacing);
    default:
      // No composite for an end marker; the callers then go on with the parent they have.
      return nullptr;
  }
}

void FXKWizardItemsPacker::onEnter() {
  if (kind != WIZPACK_SCROLL || scroll_ == nullptr || composite == nullptr) return;
  // The smallest child sets the scroll step: heights of 40, 24 and 60 give 24. INT_MAX left over
  // means that there are no children, and the scroll bar keeps its step.
  FXint step = INT_MAX;
  for (FXWindow* w = composite->getFirst(); w != nullptr; w = w->getNext()) step = FXMIN(step, w->getHeight());
  if (step != INT_MAX && step > 0) scroll_->verticalScrollBar()->setLine(step);
}
