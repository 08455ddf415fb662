// dismount_list.cpp --- FXKDismountList: the bus, each device's record, its cells
#include "ui/widgets/dismount_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/command/labels.h"
#include "library/endian.h"
#include "library/size_format.h"
#include "platform/stvattach/stvattach.h"
#include "ui/app/ui_texts.h"
#include "ui/widgets/partition_texts.h"
#include "ui/widgets/strip_icon.h"

using namespace FX;

// Lists the devices the mounting library reports, each row holding its own copy of the library's
// device record. fillItems fetches the bus's ids, growing its buffer when it is refused as too
// small, queries one record per id and stores it in a row from createItem. The cell texts are then
// decoded from that copy through the little-endian accessors.
FXIMPLEMENT(FXKDismountListItem, FXKListViewItem, nullptr, 0)

uint32_t FXKDismountListItem::setRecord(const uint8_t* source) {
  if (source != nullptr) std::memcpy(record_.data(), source, record_.size());
  return static_cast<uint32_t>(record_.size());
}

uint32_t FXKDismountListItem::getRecord(uint8_t* destination) const {
  if (destination != nullptr) std::memcpy(destination, record_.data(), record_.size());
  return static_cast<uint32_t>(record_.size());
}

uint32_t FXKDismountListItem::letterMask() const { return le::get32(&record_[VB_DEVICE_LETTERS]); }
uint64_t FXKDismountListItem::diskBytes() const { return le::get64(&record_[VB_DEVICE_BYTES]); }
uint8_t FXKDismountListItem::fsKind() const { return record_[VB_DEVICE_KIND]; }
const uint8_t* FXKDismountListItem::label() const { return &record_[VB_DEVICE_LABEL]; }

bool FXKDismountListItem::getSubitemText(int column, FXWString& text, int) {
  text.remove();
  switch (column) {
    case FXKDismountList::COLUMN_LETTER: {
      // The lowest hard-disk letter; A and B are never shown.
      const uint32_t mask = letterMask();
      // Bit 0 stands for A, so the scan starts at bit 2. A mask of 0x28 (bits 3 and 5) gives "D:";
      // one with bits 0 and 1 alone leaves the text empty.
      for (int n = 'C' - 'A'; n <= 'Z' - 'A'; ++n) {
        if (mask & (1u << n)) {
          text.append(static_cast<char16_t>(u'A' + n)).append(u':');
          break;
        }
      }
      break;
    }
    case FXKDismountList::COLUMN_LABEL: {
      // A kind without a label (0 among them) has nothing to show: kind 0
      // would make the conversion ask the engine for its current object.
      const uint8_t kind = fsKind();
      if (kind != 0) text = volumeTextToString(label(), kind);
      break;
    }
    case FXKDismountList::COLUMN_SIZE: {
      const auto bytes = static_cast<double>(diskBytes());
      // Each row starts again from unit 0, so the unit follows this device's size alone and rows
      // may differ in it.
      const int unit = chooseSizeUnit(bytes, 0);
      text = formatSize(bytes, unit, sizeDecimals(bytes, unit, 1000));
      break;
    }
    case FXKDismountList::COLUMN_FS: text = FXWString(fileSystemName(fsKind(), 16)); break;
    default: break;
  }
  return !text.isEmpty();
}

bool FXKDismountListItem::getSubitemIcon(int column, FXIcon*& icon) {
  icon = column == FXKDismountList::COLUMN_LETTER ? getIcon() : nullptr;
  return icon != nullptr;
}

FXIMPLEMENT(FXKDismountList, FXKListView, nullptr, 0)

FXKDismountList::FXKDismountList(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options,
                                 FXint x, FXint y, FXint w, FXint h)
    : FXKListView(parent, target, selector, options, x, y, w, h) {}

void FXKDismountList::create() {
  // Loaded before the base class is created, because createItem hands each row the pointer's
  // present value: a row made earlier would keep a null icon.
  icon_ = stripIcon(getApp(), "list-attached.png", 16);
  if (icon_ != nullptr) icon_->create();
  FXKListView::create();
}

FXKListViewItem* FXKDismountList::createItem(const FXString&, FXIcon*, void*) {
  auto* item = new FXKDismountListItem(icon_);
  item->setHeader(header());
  return item;
}

bool FXKDismountList::getColumnInfo(ColumnInfo& info) {
  static const UiText captions[] = {UiText::AttachedColLetter, UiText::AttachedColLabel, UiText::AttachedColSize,
                                    UiText::AttachedColFs};
  // The column id is the index into captions, so that array has to stay in the order of the
  // COLUMN_ values.
  if (info.id >= 0 && info.id < 4) info.text = uiText(captions[info.id]);
  info.flags = COLUMN_STRETCH;
  return true;
}

void FXKDismountList::addColumns() {
  for (int id : {COLUMN_LETTER, COLUMN_LABEL, COLUMN_SIZE, COLUMN_FS}) addColumn(id);
}

void FXKDismountList::fillItems() {
  // Room for one id first; a larger bus says how many it has. A disk attached
  // between two calls makes the second one too small as well: one more try.
  std::vector<uint8_t> bus(12, 0);
  // The buffer's first field tells the library how large it is. It has to be written again after
  // each assign, which zeroes the whole buffer.
  le::put32(bus.data(), static_cast<uint32_t>(bus.size()));
  uint32_t result = vbGetBusInfo(bus.data());
  // Three calls at most; each retry takes its size from the count the refused call left in the
  // buffer.
  for (int retry = 0; retry < 2 && result == VB_ERROR_INSUFFICIENT_BUFFER; ++retry) {
    const uint32_t needed = le::get32(&bus[VB_BUS_COUNT]);
    // Keeps needed * 4 + VB_BUS_IDS within 32 bits, as the size field is a uint32_t.
    if (needed == 0 || needed > (UINT32_MAX - VB_BUS_IDS) / 4) break;
    bus.assign(size_t{needed} * 4 + VB_BUS_IDS, 0);
    le::put32(bus.data(), static_cast<uint32_t>(bus.size()));
    result = vbGetBusInfo(bus.data());
  }
  if (result == VB_OK) {
    // Never more ids than the buffer holds, whatever the count says.
    uint32_t count = std::min<uint32_t>(le::get32(&bus[VB_BUS_COUNT]),
                                        static_cast<uint32_t>((bus.size() - VB_BUS_IDS) / 4));
    while (count > 0) {
      --count;
      // With count already lowered, the index runs from the last id down to 0, and the unsigned
      // counter stops before it could wrap.
      const uint32_t id = le::get32(&bus[VB_BUS_IDS + 4 * count]);
      DeviceRecord record{};
      le::put32(record.data(), VB_DEVICE_RECORD_SIZE);
      vbGetDeviceInfo(id, record.data());  // a failure leaves the zeroed record
      auto* item = static_cast<FXKDismountListItem*>(createItem(FXString(), nullptr, nullptr));
      item->setRecord(record.data());
      appendItem(item);
    }
  }
  recalc();
}
