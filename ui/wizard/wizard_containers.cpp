// wizard_containers.cpp --- composites of the containers and their children's value flow
#include "ui/wizard/wizard_containers.h"

#include <climits>

#include "ui/text/text_view.h"
#include "ui/wizard/wizard_item.h"

using namespace FX;

FXKWizardContainer::FXKWizardContainer(FXKWizardContainer* previous, int32_t* binding, const FXWString& label)
    : binding(binding), label(label) {
  if (previous != nullptr) previous->next = this;
}

FXKWizardContainer::~FXKWizardContainer() {
  for (FXKWizardItem* child = firstChild; child != nullptr;) {
    FXKWizardItem* following = child->next;
    delete child;
    child = following;
  }
}

void FXKWizardContainer::addItem(FXKWizardItem* item) {
  if (item == nullptr) return;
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

void FXKWizardContainer::setSpacing(FXint vertical, FXint horizontal) {
  vSpacing = vertical;
  hSpacing = horizontal;
}

FXKWizardItem* FXKWizardContainer::findChild(int32_t id) const {
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) {
    if (child->id == id) return child;
  }
  return nullptr;
}

void FXKWizardContainer::createLabel(FXComposite* parent) {
  if (label.isEmpty()) return;
  labelView = new FXKTextView(parent, nullptr, 0,
                              TEXTVIEW_BASECOLOR | TEXTVIEW_JUSTIFY | VSCROLLER_NEVER | LAYOUT_FILL_X |
                                  LAYOUT_FILL_COLUMN);
  labelView->setText(label);
}

void FXKWizardContainer::onEnter() {
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) {
    child->onEnter();
    child->writeValue();
  }
}

void FXKWizardContainer::forgetWidgets() {
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) child->widget = nullptr;
  labelView = nullptr;
  composite = nullptr;
}

void FXKWizardContainer::enable() {
  if (composite != nullptr) composite->enable();
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) child->enable();
}

void FXKWizardContainer::disable() {
  if (composite != nullptr) composite->disable();
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) child->disable();
}

bool FXKWizardContainer::onChildChanged(int32_t id) {
  FXKWizardItem* child = findChild(id);
  return child != nullptr && child->readValue();
}

void FXKWizardContainer::update() {
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) child->writeValue();
}

FXKWizardHorizontalItem::FXKWizardHorizontalItem(FXKWizardContainer* previous, int32_t* binding,
                                                 const FXWString& label)
    : FXKWizardContainer(previous, binding, label) {
  layout = PACK_UNIFORM_HEIGHT | LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_CENTER_X | LAYOUT_CENTER_Y |
           LAYOUT_FILL_COLUMN;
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

FXComposite* FXKWizardSwitcher::createWidget(FXComposite* parent) {
  return new FXSwitcher(parent, layout, 0, 0, 0, 0, padLeft, padRight, padTop, padBottom);
}

FXKWizardScrollItem::FXKWizardScrollItem(FXKWizardContainer* previous, int32_t* binding, const FXWString& label)
    : FXKWizardContainer(previous, binding, label) {
  layout = HSCROLLING_OFF | LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_CENTER_X | LAYOUT_CENTER_Y | LAYOUT_FILL_COLUMN |
           LAYOUT_FILL_ROW;
}

FXComposite* FXKWizardScrollItem::createWidget(FXComposite* parent) {
  auto* frame = new FXVerticalFrame(parent, FRAME_LINE | LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_FILL_COLUMN |
                                                LAYOUT_FILL_ROW,
                                    0, 0, 0, 0, padLeft, padRight, padTop, padBottom, hSpacing, vSpacing);
  auto* scroll = new FXScrollWindow(frame, layout);
  scroll->verticalScrollBar()->setLine(parent->getApp()->getNormalFont()->getFontHeight());
  return scroll;
}

FXKWizardMatrixItem::FXKWizardMatrixItem(FXKWizardContainer* previous, int32_t* binding, const FXWString& label,
                                         FXint count)
    : FXKWizardContainer(previous, binding, label), count_(count) {
  layout = MATRIX_BY_COLUMNS | LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_CENTER_X | LAYOUT_CENTER_Y | LAYOUT_FILL_COLUMN;
}

FXComposite* FXKWizardMatrixItem::createWidget(FXComposite* parent) {
  return new FXMatrix(parent, count_, layout, 0, 0, 0, 0, padLeft, padRight, padTop, padBottom, hSpacing, vSpacing);
}

FXKWizardChooseItem::FXKWizardChooseItem(FXKWizardContainer* previous, int32_t* binding, const FXWString& label)
    : FXKWizardContainer(previous, binding, label) {
  setPadding(30, 20, 10, 10);
  setSpacing(10, 4);
  layout = PACK_UNIFORM_HEIGHT | LAYOUT_FILL_X | LAYOUT_FILL_COLUMN;
}

FXComposite* FXKWizardChooseItem::createWidget(FXComposite* parent) {
  return new FXVerticalFrame(parent, layout, 0, 0, 0, 0, padLeft, padRight, padTop, padBottom, hSpacing, vSpacing);
}

void FXKWizardChooseItem::finishWidget(FXComposite* made) {
  auto* packer = dynamic_cast<FXPacker*>(made);
  if (packer == nullptr || vSpacing == 0) return;
  FXint children = 0;
  for (FXKWizardItem* child = firstChild; child != nullptr; child = child->next) ++children;
  packer->setVSpacing(45 / (children + 1));
}

FXKWizardItemsPacker::FXKWizardItemsPacker(FXKWizardContainer* previous, int32_t packerKind, FXuint layout,
                                           FXint count, FXint x, FXint y, FXint width, FXint height, FXint padLeft,
                                           FXint padRight, FXint padTop, FXint padBottom, FXint hSpacing,
                                           FXint vSpacing)
    : FXKWizardContainer(previous, nullptr, FXWString()), count_(count), x_(x), y_(y), width_(width),
      height_(height) {
  kind = packerKind >= WIZPACK_HORIZONTAL && packerKind <= WIZPACK_END ? packerKind : WIZPACK_END;
  this->layout = layout;
  setPadding(padLeft, padRight, padTop, padBottom);
  setSpacing(vSpacing, hSpacing);
}

FXComposite* FXKWizardItemsPacker::createWidget(FXComposite* parent) {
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
      scroll_ = new FXScrollWindow(parent, layout);
      return new FXVerticalFrame(scroll_, LAYOUT_FILL_X | LAYOUT_FILL_Y, x_, y_, width_, height_, padLeft, padRight,
                                 padTop, padBottom, hSpacing, vSpacing);
    default:
      return nullptr;
  }
}

void FXKWizardItemsPacker::onEnter() {
  if (kind != WIZPACK_SCROLL || scroll_ == nullptr || composite == nullptr) return;
  FXint step = INT_MAX;
  for (FXWindow* w = composite->getFirst(); w != nullptr; w = w->getNext()) step = FXMIN(step, w->getHeight());
  if (step != INT_MAX && step > 0) scroll_->verticalScrollBar()->setLine(step);
}
