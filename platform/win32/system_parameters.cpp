// system_parameters.cpp --- metrics, work area and wheel lines the stand-in answers
#include "platform/win32/system_parameters.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"

namespace {

// The size of the work area when the setting is absent or malformed.
constexpr LONG kDefaultWidth = 1024;
constexpr LONG kDefaultHeight = 768;
constexpr UINT kWheelLines = 3;

// The %c catches trailing text: "1280x720" converts two values and is taken, "1280x720p" converts
// three and keeps the default. The setting is read anew on each call.
RECT WorkArea() {
  RECT r{0, 0, kDefaultWidth, kDefaultHeight};
  const char* env = std::getenv("STAVEMARK_WORKAREA");
  unsigned w = 0, h = 0;
  char end = 0;
  // Exactly "WIDTHxHEIGHT" with sizes a screen can have; anything else keeps the default.
  if (env != nullptr && std::sscanf(env, "%ux%u%c", &w, &h, &end) == 2 && w > 0 && h > 0 && w <= 65535 &&
      h <= 65535) {
    // The area starts at 0,0, so width and height are also its right and bottom edges.
    r.right = static_cast<LONG>(w);
    r.bottom = static_cast<LONG>(h);
  }
  return r;
}

// The dialog face at 8 points on a 96-dpi screen.
LOGFONTW DialogFont(LONG weight) {
  LOGFONTW lf{};
  // 8 points at 96 dpi are 8 * 96 / 72 = 10.67 pixels, rounded to 11; the minus sign asks for
  // character height rather than cell height.
  lf.lfHeight = -11;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  std::u16string face = win32::DialogFace();
  // Copies at most LF_FACESIZE - 1 characters; the zeroed record supplies the closing null.
  std::copy(face.begin(), face.begin() + std::min<size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
  return lf;
}

// Fills the whole record. The caller sets cbSize beforehand: it is saved across the clearing and
// put back.
void Metrics(NONCLIENTMETRICSW* m) {
  UINT size = m->cbSize;
  std::memset(m, 0, sizeof *m);
  m->cbSize = size;
  m->iBorderWidth = 1;
  m->iScrollWidth = m->iScrollHeight = 16;
  m->iCaptionWidth = m->iCaptionHeight = 18;
  m->lfCaptionFont = DialogFont(FW_BOLD);
  m->iSmCaptionWidth = 12;
  m->iSmCaptionHeight = 15;
  m->lfSmCaptionFont = DialogFont(FW_BOLD);
  m->iMenuWidth = m->iMenuHeight = 18;
  m->lfMenuFont = m->lfStatusFont = m->lfMessageFont = DialogFont(FW_NORMAL);
}

// The two font records are alike up to the face name, so that part is copied as bytes and only the
// name is converted. Clearing the name first ends a shortened one with a null.
void FontToAnsi(const LOGFONTW& w, LOGFONTA* a) {
  std::memcpy(a, &w, offsetof(LOGFONTW, lfFaceName));
  std::string face = win32::WideToAnsi(w.lfFaceName);
  std::memset(a->lfFaceName, 0, LF_FACESIZE);
  std::memcpy(a->lfFaceName, face.data(), std::min<size_t>(face.size(), LF_FACESIZE - 1));
}

// Answers the actions that carry no text; false when `action` is not one.
bool Plain(UINT action, void* data, BOOL* answer) {
  // The return value says only whether the action belongs here. A null `data` still returns true,
  // with the failure in `answer`, so the callers stop there.
  if (action != SPI_GETWORKAREA && action != SPI_GETWHEELSCROLLLINES) return false;
  if (data == nullptr) {
    *answer = win32::Fail(ERROR_INVALID_PARAMETER);
  } else {
    if (action == SPI_GETWORKAREA) *static_cast<RECT*>(data) = WorkArea();
    else *static_cast<UINT*>(data) = kWheelLines;
    *answer = TRUE;
  }
  return true;
}

}  // namespace

BOOL SystemParametersInfoW(UINT action, UINT, void* data, UINT) {
  BOOL answer;
  if (Plain(action, data, &answer)) return answer;
  if (action != SPI_GETNONCLIENTMETRICS) return win32::Fail(ERROR_INVALID_PARAMETER);
  auto* m = static_cast<NONCLIENTMETRICSW*>(data);
  // The size is checked before anything is written, so a wide record passed with the ANSI size,
  // 340 instead of 500, is refused untouched.
  if (m == nullptr || m->cbSize != sizeof *m) return win32::Fail(ERROR_INVALID_PARAMETER);
  Metrics(m);
  return TRUE;
}

// Builds the wide metrics locally and converts them, so both versions report the same values.
BOOL SystemParametersInfoA(UINT action, UINT, void* data, UINT) {
  BOOL answer;
  if (Plain(action, data, &answer)) return answer;
  if (action != SPI_GETNONCLIENTMETRICS) return win32::Fail(ERROR_INVALID_PARAMETER);
  auto* a = static_cast<NONCLIENTMETRICSA*>(data);
  if (a == nullptr || a->cbSize != sizeof *a) return win32::Fail(ERROR_INVALID_PARAMETER);
  NONCLIENTMETRICSW w;
  // Metrics reads this field, so it must be set first.
  w.cbSize = sizeof w;
  Metrics(&w);
  // Up to the first font both records have the same layout. This also copies the wide size over
  // cbSize, which the next line puts right.
  std::memcpy(a, &w, offsetof(NONCLIENTMETRICSW, lfCaptionFont));
  a->cbSize = sizeof *a;
  // From here on the offsets differ, because the ANSI fonts are smaller, so each field is copied
  // by itself.
  FontToAnsi(w.lfCaptionFont, &a->lfCaptionFont);
  a->iSmCaptionWidth = w.iSmCaptionWidth;
  a->iSmCaptionHeight = w.iSmCaptionHeight;
  FontToAnsi(w.lfSmCaptionFont, &a->lfSmCaptionFont);
  a->iMenuWidth = w.iMenuWidth;
  a->iMenuHeight = w.iMenuHeight;
  FontToAnsi(w.lfMenuFont, &a->lfMenuFont);
  FontToAnsi(w.lfStatusFont, &a->lfStatusFont);
  FontToAnsi(w.lfMessageFont, &a->lfMessageFont);
  return TRUE;
}
