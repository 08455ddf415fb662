// resize_params_fs.cpp --- the file-system radios and their description
#include "ui/widgets/resize_params_fs.h"

#include "engine/command/session.h"
#include "engine/disk/partition_type.h"
#include "library/fxwstring_fox.h"
#include "library/message_catalog.h"
#include "ui/app/ui_texts.h"
#include "ui/look/radio_button.h"
#include "ui/toolkit/fx_options.h"

using namespace FX;

namespace {

// Catalogue ids of each kind's name and description; kind 8 has neither.
constexpr uint32_t kNoText = 0;
// Indexed by kind, like kDescriptions; both need an entry for each of the kKinds kinds. An entry
// left out at the end would become 0, which is kNoText.
constexpr std::array<uint32_t, FXKResizeParamsFS::kKinds> kNames = {1480, 1481, 1482, 1483, 1484,
                                                                     1485, 1486, 1487, kNoText};
constexpr std::array<uint32_t, FXKResizeParamsFS::kKinds> kDescriptions = {1488, 1489, 1490, 1491, 1492,
                                                                            1493, 1494, 1495, kNoText};

// kNoText yields an empty string without asking the catalogue.
FXString catalogueText(uint32_t id) { return id == kNoText ? FXString() : toFXString(FXWString(messageText(id))); }

// TEXT_WORDWRAP and HSCROLLING_OFF keep long descriptions inside the box.
constexpr FXuint kTextOptions = TEXT_READONLY | TEXT_WORDWRAP | HSCROLLING_OFF | LAYOUT_FILL_X | LAYOUT_FILL_Y;

}  // namespace

FXDEFMAP(FXKResizeParamsFS) FXKResizeParamsFSMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXKResizeParamsFS::ID_KIND, FXKResizeParamsFS::onCmdKind),
};
FXIMPLEMENT(FXKResizeParamsFS, FXVerticalFrame, FXKResizeParamsFSMap, ARRAYNUMBER(FXKResizeParamsFSMap))

FXKResizeParamsFS::FXKResizeParamsFS(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options,
                                     FXint x, FXint y, FXint w, FXint h, FXint padding, FXint spacing)
    : FXVerticalFrame(parent, options, x, y, w, h, padding, padding, padding, padding, spacing, spacing) {
  // The FXVerticalFrame constructor takes no target or selector, so they are set here.
  setTarget(target);
  setSelector(selector);
  // The engine answers the kind as a signed byte: no open edit reads as -1.
  const auto offered = static_cast<intptr_t>(engineQuery(121));
  auto* kinds = new FXVerticalFrame(this, LAYOUT_FILL_X, 0, 0, 0, 0, 30, 20, 10, 10, 4, 10);
  for (int kind = 0; kind < kKinds; ++kind) {
    // Every radio is created, even one that will be hidden, so radios_ has no null entry and
    // choose can walk the whole array.
    auto* radio = new FXKRadioButton(kinds, catalogueText(kNames[static_cast<size_t>(kind)]), this, ID_KIND,
                                     ICON_BEFORE_TEXT, 0, 0, 0, 0, 2, 2, 2, 2);
    // The range test comes first because the cast would turn -1 into 255. With no open edit all
    // radios stay hidden.
    const bool shown = offered >= 0 && offered < kKinds &&
                       volcore::fsKindsCompatible(static_cast<uint8_t>(offered), static_cast<uint8_t>(kind));
    if (!shown) radio->hide();
    radios_[static_cast<size_t>(kind)] = radio;
  }
  auto* box = new FXGroupBox(this, toFXString(uiText(UiText::Description)),
                             fxOptions(FRAME_GROOVE, LAYOUT_FILL_X, LAYOUT_FILL_Y, LAYOUT_FILL_COLUMN, LAYOUT_FILL_ROW),
                             0, 0, 0, 0, 4, 0, 0, 0, 4, 4);
  description_ = new FXText(box, this, ID_KIND, kTextOptions);
  description_->setBackColor(getApp()->getBaseColor());
  // Comes last because choose writes to description_. Without a valid offered kind nothing is
  // checked, the description stays empty and selectedKind keeps 0.
  if (offered >= 0 && offered < kKinds) choose(static_cast<int>(offered));
}

// Keeps radios, description and selectedKind in step. The kind must lie between 0 and kKinds - 1,
// since it indexes the arrays unchecked; kind 8 clears the description.
void FXKResizeParamsFS::choose(int kind) {
  for (int k = 0; k < kKinds; ++k) radios_[static_cast<size_t>(k)]->setCheck(k == kind ? TRUE : FALSE);
  description_->setText(catalogueText(kDescriptions[static_cast<size_t>(kind)]));
  selectedKind = static_cast<uint8_t>(kind);
}

long FXKResizeParamsFS::onCmdKind(FXObject* sender, FXSelector, void*) {
  for (int kind = 0; kind < kKinds; ++kind) {
    // All radios send the same ID_KIND, so the sender tells them apart. The description box uses
    // that id too, but matches no radio and so changes nothing.
    if (sender == radios_[static_cast<size_t>(kind)]) {
      choose(kind);
      break;
    }
  }
  // Unhandled, so that the radio's own check logic still runs.
  return 0;
}
