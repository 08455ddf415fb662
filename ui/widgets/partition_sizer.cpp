// partition_sizer.cpp --- FXKPartitionSizer: drag steps as engine commands, the box as a partition
//
// Notes: the sizer never moves its box itself. A drag step sends the new
// start (command 56, from the start of the free region) or the new size
// (command 70) and then takes start, end and limits back from the engine's
// edit; while the edit is not valid (query 173) the box stays where it was.
#include "ui/widgets/partition_sizer.h"

#include <algorithm>

#include "engine/command/session.h"
#include "library/size_format.h"
#include "ui/look/paint_buffer.h"

using namespace FX;

namespace {

uint32_t query32(uint8_t code) { return static_cast<uint32_t>(engineQuery(code)); }

}  // namespace

FXIMPLEMENT(FXKPartitionSizer, FXKFollowBox, nullptr, 0)

FXKPartitionSizer::FXKPartitionSizer(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options,
                                     FXint x, FXint y, FXint w, FXint h, FXint padLeft, FXint padRight, FXint padTop,
                                     FXint padBottom)
    : FXKFollowBox(parent, target, selector, options, x, y, w, h, padLeft, padRight, padTop, padBottom) {
  readColors();
}

FXint FXKPartitionSizer::getDefaultHeight() { return 2 * font_->getFontHeight() + 24; }

void FXKPartitionSizer::readColors() {
  colors_ = readPartitionColors(getApp());
  applyColor();
}

void FXKPartitionSizer::applyColor() {
  const FXColor color = colorOfKinds(item_.kinds, colors_);
  if (color == item_.getColor()) return;
  item_.setColor(color);
  update();
}

void FXKPartitionSizer::refresh() {
  if (engineQuery(173) == 0) return;
  item_.fill(true);
  const double bytes = static_cast<double>(item_.size) * item_.sectorSize;
  const int unit = chooseSizeUnit(bytes, kSizeBytes);
  item_.setSizeFormat(unit, sizeDecimals(bytes, unit, 1000));
  divisor_ = 1;
  const uint32_t regionStart = query32(159);
  total_ = query32(161) / divisor_;
  start_ = (item_.start - regionStart) / divisor_;
  end_ = start_ + item_.size / divisor_;
  minimumSize_ = query32(195) / divisor_;
  maximumSize_ = query32(194) / divisor_;
  applyColor();
  recalc();
  update();
}

bool FXKPartitionSizer::accepted() {
  if (engineQuery(173) == 0) return false;
  refresh();
  return true;
}

bool FXKPartitionSizer::setStart(uint32_t value) {
  engineCommand(56, query32(159) + static_cast<uint64_t>(value) * divisor_);
  return accepted();
}

bool FXKPartitionSizer::setEnd(uint32_t value) {
  // An end at or before the start asks for the smallest partition, one unit.
  const uint32_t last = std::max<uint32_t>(value, start_ + 1);
  engineCommand(70, static_cast<uint64_t>(divisor_) * (last - start_));
  return accepted();
}

bool FXKPartitionSizer::setSize(uint32_t value) {
  engineCommand(70, static_cast<uint64_t>(value) * divisor_);
  return accepted();
}

bool FXKPartitionSizer::finishDrag() {
  engineCommand(56, static_cast<uint64_t>(start_) * divisor_ + query32(159));
  refresh();
  return true;
}

void FXKPartitionSizer::drawBox(FXDC& dc, FXint x, FXint y, FXint w, FXint h) {
  if (w <= 0 || h <= 0) return;
  item_.setGeometry(0, 0, w, h);
  FXKPaintBuffer buffer(getApp(), w, h, backColor);
  item_.paint(getApp(), buffer.canvas(), 0, 0, nullptr, nullptr);
  buffer.render();
  dc.drawImage(buffer.image(), x, y);
  item_.drawTexts(dc, font_, x, y, true);
}
