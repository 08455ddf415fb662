// system_parameters.h --- SystemParametersInfo of the stand-in
//
// Answers the few settings the toolkit asks for: the non-client metrics (with
// the profile's dialog face), the work area (STAVEMARK_WORKAREA="WIDTHxHEIGHT",
// default 1024x768) and the wheel's scroll lines. Every other action fails
// with ERROR_INVALID_PARAMETER.
#pragma once

#include "platform/win32/fonts.h"
#include "platform/win32/types.h"

#define SPI_GETNONCLIENTMETRICS 0x0029u
#define SPI_GETWORKAREA 0x0030u
#define SPI_GETWHEELSCROLLLINES 0x0068u

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// The record's size field must hold its size, else ERROR_INVALID_PARAMETER.
struct NONCLIENTMETRICSW {
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONTW lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
};
struct NONCLIENTMETRICSA {
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONTA lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONTA lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONTA lfMenuFont;
  LOGFONTA lfStatusFont;
  LOGFONTA lfMessageFont;
};
static_assert(sizeof(NONCLIENTMETRICSW) == 500 && sizeof(NONCLIENTMETRICSA) == 340);

BOOL SystemParametersInfoW(UINT action, UINT parameter, void* data, UINT update);
BOOL SystemParametersInfoA(UINT action, UINT parameter, void* data, UINT update);
