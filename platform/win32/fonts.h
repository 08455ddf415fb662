// fonts.h --- font records, font handles and device contexts of the stand-in
//
// Linux has no GDI: fonts come from a small built-in table of the faces the
// system asks for, each standing on a DejaVu family (fonts-dejavu-core), with
// metrics scaled from that family's design values. A font handle keeps the
// record it was made from; win32::HostFontOf tells a caller which host font
// and pixel size stand for it. Device contexts only hold the selected font.
#pragma once

#include <string>

#include "platform/win32/handles.h"
#include "platform/win32/types.h"

typedef void* HDC;
typedef void* HFONT;
typedef void* HGDIOBJ;

#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define TMPF_FIXED_PITCH 0x01  // set for variable-pitch fonts, as on Windows
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TRUETYPE_FONTTYPE 0x4
#define NTM_REGULAR 0x40u

struct LOGFONTW {
  LONG lfHeight;  // < 0: character height in pixels; > 0: cell height; 0: default
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92 && sizeof(LOGFONTA) == 60);

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
static_assert(sizeof(TEXTMETRICW) == 60 && sizeof(TEXTMETRICA) == 56);

// What a font enumeration hands its callback: the metrics record grows by the
// TrueType fields and the signature, the font record by its names.
struct NEWTEXTMETRICW : TEXTMETRICW {
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};
struct NEWTEXTMETRICA : TEXTMETRICA {
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};
struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
};
struct NEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
};
struct NEWTEXTMETRICEXA {
  NEWTEXTMETRICA ntmTm;
  FONTSIGNATURE ntmFontSig;
};
struct ENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
};
struct ENUMLOGFONTEXA {
  LOGFONTA elfLogFont;
  BYTE elfFullName[LF_FULLFACESIZE];
  BYTE elfStyle[LF_FACESIZE];
  BYTE elfScript[LF_FACESIZE];
};
static_assert(sizeof(NEWTEXTMETRICEXW) == 100 && sizeof(NEWTEXTMETRICEXA) == 96);
static_assert(sizeof(ENUMLOGFONTEXW) == 348 && sizeof(ENUMLOGFONTEXA) == 188);

// The font record points at an ENUMLOGFONTEX, the metrics at a NEWTEXTMETRICEX.
typedef int (*FONTENUMPROCW)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM parameter);
typedef int (*FONTENUMPROCA)(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD fontType, LPARAM parameter);

// A font for the record: its face when the table has it (any case), else the
// fixed face for a fixed-pitch or modern request and the system's dialog face
// otherwise. Null with ERROR_INVALID_PARAMETER for a null record.
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontIndirectA(const LOGFONTA* font);

// A device context of the screen (any window); it starts with the dialog
// face at the default size selected.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// Selects a font; answers the previously selected one (the stock font at
// first), or null with ERROR_INVALID_HANDLE.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Frees a font made by CreateFontIndirect; the stock font stays.
BOOL DeleteObject(HGDIOBJ object);

// Metrics of the font selected into the context.
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

// One call per face of the table that matches the record's face (every face
// when it is empty) and character set (ANSI_CHARSET or DEFAULT_CHARSET; the
// table has no other). Stops when the callback answers 0; answers the
// callback's last answer, or 1 when nothing matched.
int EnumFontFamiliesExW(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM parameter, DWORD flags);
int EnumFontFamiliesExA(HDC dc, LOGFONTA* font, FONTENUMPROCA callback, LPARAM parameter, DWORD flags);

namespace win32 {

// The host font that stands for a Windows font.
struct HostFont {
  std::u16string face;     // the Windows face it answers for
  std::string family;      // fontconfig family, e.g. "DejaVu Sans"
  int pixelHeight = 0;     // character (em) height
  int cellHeight = 0;      // ascent + descent
  int weight = FW_NORMAL;
  bool italic = false;
  bool fixedPitch = false;
};
bool HostFontOf(HFONT font, HostFont* out);

// The face the profile's dialogs and menus use: "MS Sans Serif" before
// Windows 2000, "Tahoma" from it on.
const char16_t* DialogFace();

}  // namespace win32
