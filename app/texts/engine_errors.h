// engine_errors.h --- texts of the engine's error codes and start-up failures
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

// The catalogue message of engine error `code` (2 to 33), or 0 when the
// engine's own English text is shown.
uint32_t engineErrorMessageId(uint32_t code);
// The text of engine error `code`: empty for 0; the catalogue's for 2 to 33;
// otherwise `englishText` (system code page), or "Unknown resize error" when
// there is none.
FXWString engineErrorText(uint32_t code, const char* englishText);
// The text of a start-up failure of the engine session (query 117): empty
// for 0; 1 modules not found, 2 not initialised, 3 no exclusive access,
// above 3 no access.
FXWString engineStartErrorText(uint32_t code);
