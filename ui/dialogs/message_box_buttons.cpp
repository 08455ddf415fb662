// message_box_buttons.cpp --- the message box's button table
#include "ui/dialogs/message_box_buttons.h"

#include "ui/app/ui_texts.h"

namespace {

// Turns flag bits into the ordered button list, the default's index and a kind's fallback flags.
// The rows of kStandard set the screen order, and default indexes count positions in the resulting
// list, so moving a row can change which button a caller's default names.
struct Standard {
  uint32_t flag;
  UiText label;
};

constexpr Standard kStandard[] = {
    {mb::kOk, UiText::Ok},         {mb::kYes, UiText::Yes},       {mb::kQuit, UiText::Quit},
    {mb::kReboot, UiText::Reboot}, {mb::kRetry, UiText::Retry},   {mb::kIgnore, UiText::Ignore},
    {mb::kIgnoreAll, UiText::IgnoreAll}, {mb::kNo, UiText::No},   {mb::kCancel, UiText::Cancel},
};

constexpr uint32_t kCustom[] = {mb::kCustom1, mb::kCustom2, mb::kCustom3, mb::kCustom4};

}  // namespace

std::vector<MessageBoxButton> messageBoxButtons(uint32_t flags, const FXWString& customLabels) {
  std::vector<MessageBoxButton> buttons;
  for (const Standard& s : kStandard) {
    if ((flags & s.flag) != 0) buttons.push_back({s.flag, uiText(s.label), false});
  }
  for (int i = 0; i < 4; ++i) {
    // The field follows the bit, not the place on screen: kCustom2 alone still takes the second
    // field.
    if ((flags & kCustom[i]) != 0) buttons.push_back({kCustom[i], customLabels.section(i, u'\t'), true});
  }
  return buttons;
}

int messageBoxDefaultIndex(uint32_t flags, size_t buttonCount) {
  // 0x1000000C shows Yes and No and gives index 1, No; 0x2000000C gives 2, which is past the two
  // buttons, so -1.
  size_t index = flags >> mb::kDefaultShift;
  return index < buttonCount ? static_cast<int>(index) : -1;
}

uint32_t messageKindDefaultFlags(uint8_t kind) {
  switch (kind) {
    case MSG_ERROR:
    case MSG_INFORMATION:
    case MSG_WARNING:
      return mb::kOk;
    case MSG_CONFIRMATION:
      return mb::kYes | mb::kNo;
    default:
      return 0;
  }
}
