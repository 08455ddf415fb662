// engine_errors.cpp --- texts of the engine's error codes and start-up failures
#include "app/texts/engine_errors.h"

#include "library/message_catalog.h"

namespace {

// Catalogue message of each engine error code from 2 to 33.
constexpr uint32_t kErrorMessages[34] = {
    0,    0,    1149, 1150, 1161, 1146, 1147, 1141, 1151, 1156, 1159, 1129, 1140, 1130, 1128, 1145, 1148,
    1132, 1134, 1142, 1143, 1139, 1127, 1135, 1136, 1131, 1144, 1126, 1138, 1137, 1157, 1160, 1133, 1155,
};
constexpr uint32_t kUnknownResizeError = 1158;

}  // namespace

// Codes 0 and 1 find a zero in the table, and codes from 34 up are stopped before the lookup, so
// both give 0.
uint32_t engineErrorMessageId(uint32_t code) { return code < 34 ? kErrorMessages[code] : 0; }

FXWString engineErrorText(uint32_t code, const char* englishText) {
  if (code == 0) return FXWString();
  // The catalogue goes first, so an English text passed with code 5 is ignored. It is used for
  // code 1 and from 34 up, and a null one there gives message 1158.
  if (uint32_t id = engineErrorMessageId(code)) return FXWString(messageText(id));
  if (englishText == nullptr) return FXWString(messageText(kUnknownResizeError));
  return FXWString(englishText, static_cast<const char*>(nullptr));
}

// These codes are numbered separately from those of engineErrorText, so the two must not be
// swapped.
FXWString engineStartErrorText(uint32_t code) {
  switch (code) {
    case 0:
      return FXWString();
    case 1:
      return FXWString(messageText(397));
    case 2:
      return FXWString(messageText(396));
    case 3:
      return FXWString(messageText(390));
    default:
      return FXWString(messageText(210));
  }
}
