// message_box_buttons.h --- which buttons a message box shows, in which order, and its default
#pragma once

#include <cstdint>
#include <vector>

#include "library/fxwstring.h"

// Button flags; the box answers the flag of the pressed button.
namespace mb {
constexpr uint32_t kOk = 0x1;
constexpr uint32_t kCancel = 0x2;
constexpr uint32_t kYes = 0x4;
constexpr uint32_t kNo = 0x8;
constexpr uint32_t kQuit = 0x10;
constexpr uint32_t kReboot = 0x20;
constexpr uint32_t kRetry = 0x40;
constexpr uint32_t kIgnore = 0x80;
constexpr uint32_t kIgnoreAll = 0x100;
constexpr uint32_t kCustom1 = 0x200;
constexpr uint32_t kCustom2 = 0x400;
constexpr uint32_t kCustom3 = 0x800;
constexpr uint32_t kCustom4 = 0x1000;
// Bits 28 to 31: index of the default button among those shown.
constexpr int kDefaultShift = 28;
}  // namespace mb

// Message box kinds.
enum MessageKind : uint8_t { MSG_ERROR = 0, MSG_INFORMATION = 1, MSG_WARNING = 2, MSG_CONFIRMATION = 3 };

struct MessageBoxButton {
  uint32_t flag;
  FXWString label;
  bool custom;
};

// Every button in screen order (OK, Yes, Quit, Reboot, Retry, Ignore, Ignore
// all, No, Cancel, then the custom ones), whatever order the bits name them.
// Custom button i takes field i of the tab-separated `customLabels`.
std::vector<MessageBoxButton> messageBoxButtons(uint32_t flags, const FXWString& customLabels);

// Index of the default button, or -1 when the index is past the buttons.
int messageBoxDefaultIndex(uint32_t flags, size_t buttonCount);

// The buttons a kind shows when none are asked for.
uint32_t messageKindDefaultFlags(uint8_t kind);
