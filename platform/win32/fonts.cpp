// fonts.cpp --- the built-in face table, font handles and screen contexts
//
// Notes: the metrics are DejaVu's design values (units per em, ascender,
// descender, average and widest advance from its head, hhea and OS/2 tables)
// scaled to the requested size, so sizes and line heights come out as the
// host will draw them. Every face is regular; the weight and slant of the
// request are kept in the font and reported as asked.
#include "platform/win32/fonts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"
#include "platform/win32/text_case.h"

namespace win32 {
namespace {

// Answers font and text metric requests from a small fixed table, so no font file is opened here.
// A logical font record is resolved to a table face when the font is created, and a screen context
// holds a copy of whichever font was selected last. Metric queries scale that copy's face from
// design units to pixels, and enumeration runs the same calculation on a temporary font for each
// face. The work is done in wide form, with the ANSI entry points converting at the edges. Fonts
// and contexts live on the heap until DeleteObject or ReleaseDC, except for one shared stock font
// that is never freed.
struct Face {
  const char16_t* name;
  const char* family;
  bool fixed;
  int unitsPerEm, ascender, descender, averageWidth, maxAdvance;
};
// Enumeration reports faces in this order. "Courier New" and both names DialogFace can return must
// stay in the table, because FaceFor and FaceOf rely on finding them.
const Face faces[] = {
    {u"MS Sans Serif", "DejaVu Sans", false, 2048, 1901, 483, 1038, 3838},
    {u"Tahoma", "DejaVu Sans", false, 2048, 1901, 483, 1038, 3838},
    {u"Courier New", "DejaVu Sans Mono", true, 2048, 1901, 483, 1233, 1233},
};
constexpr int kDefaultCellHeight = 16;  // the size a record with height 0 gets
constexpr LONG kMaxHeight = 16384;      // larger requests are clamped

// value * pixels / units, rounded.
int Scale(int64_t value, int64_t pixels, int64_t units) {
  // The product is formed in 64 bits, and adding half the divisor rounds to nearest for values
  // that are not negative: 1901 * 14 / 2048 gives (26614 + 1024) / 2048 = 13.
  return static_cast<int>((value * pixels + units / 2) / units);
}

// Returns a pointer into `faces` itself, so callers may compare addresses to tell faces apart;
// null when no name matches.
const Face* FaceNamed(const std::u16string& name) {
  for (const Face& f : faces)
    if (SameTextNoCase(f.name, name))
      return &f;
  return nullptr;
}

// Tries the name first, then the pitch and family bits, then the dialog face. An unknown name with
// FIXED_PITCH therefore becomes "Courier New", and an unknown name without fixed or modern bits
// becomes the profile's dialog face.
const Face* FaceFor(const LOGFONTW& lf) {
  // The search stops at LF_FACESIZE, so a name that fills the array without a terminator is still
  // read within bounds.
  std::u16string name(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
  if (const Face* f = FaceNamed(name)) return f;
  // The low two bits hold the pitch and the high four the family; either one alone is enough to
  // choose the fixed face.
  if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN)
    return FaceNamed(u"Courier New");
  return FaceNamed(DialogFace());
}

class FontObject : public HandleObject {
 public:
  LOGFONTW record{};
  const Face* face = nullptr;  // null: the profile's dialog face (the stock font)
};

// A null face is looked up again on each call, which is how the stock font follows a profile
// switch. The lookup is dereferenced unchecked, so the dialog face has to be in the table.
const Face& FaceOf(const FontObject& f) { return f.face != nullptr ? *f.face : *FaceNamed(DialogFace()); }

class DcObject : public HandleObject {
 public:
  // Kept only to be handed back by the next SelectObject; metrics are read from `font`, not
  // through this handle.
  HGDIOBJ selected = nullptr;
  FontObject font;  // a copy, so a font deleted while selected leaves no dangling pointer
};

// Never changed after it is made; its face follows the profile, which a test may switch.
FontObject* StockFont() {
  // Built once, on the first call. Its face stays null and its height 0, so it takes the dialog
  // face at the default cell height.
  static FontObject* stock = [] {
    auto* f = new FontObject;
    f->record.lfWeight = FW_NORMAL;
    return f;
  }();
  return stock;
}

// Character and cell height in pixels of a font record on a face.
void Heights(const FontObject& f, int* em, int* ascent, int* descent) {
  const Face& face = FaceOf(f);
  // Clamping both signs to the same limit bounds the products below and makes the negation of a
  // negative height harmless.
  int64_t h = std::clamp<LONG>(f.record.lfHeight, -kMaxHeight, kMaxHeight);
  int cell = face.ascender + face.descender;
  // A negative height asks for the character height (em) directly, a positive one for the whole
  // cell. Height 0 means a cell of 16: em = 16 * 2048 / 2384, rounded to 14, with ascent 13 and
  // descent 3. The two parts are rounded separately, so the cell can differ from the request: 17
  // gives em 15, ascent 14 and descent 4, which is 18.
  if (h < 0) *em = static_cast<int>(-h);
  else *em = Scale(h == 0 ? kDefaultCellHeight : h, face.unitsPerEm, cell);
  *ascent = Scale(face.ascender, *em, face.unitsPerEm);
  *descent = Scale(face.descender, *em, face.unitsPerEm);
}

// The metrics every entry point answers, with wide character fields.
void Metrics(const FontObject& f, NEWTEXTMETRICW* tm) {
  std::memset(tm, 0, sizeof *tm);
  int em, ascent, descent;
  Heights(f, &em, &ascent, &descent);
  const Face& face = FaceOf(f);
  tm->tmHeight = ascent + descent;
  tm->tmAscent = ascent;
  tm->tmDescent = descent;
  // The part of the cell beyond the em: 16 - 14 = 2 at the default height.
  tm->tmInternalLeading = tm->tmHeight - em;
  // A positive requested width is reported as asked; zero or a negative one falls back to the
  // face's scaled average.
  tm->tmAveCharWidth = f.record.lfWidth > 0 ? f.record.lfWidth : Scale(face.averageWidth, em, face.unitsPerEm);
  tm->tmMaxCharWidth = Scale(face.maxAdvance, em, face.unitsPerEm);
  tm->tmWeight = f.record.lfWeight == FW_DONTCARE ? FW_NORMAL : f.record.lfWeight;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x1E;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = f.record.lfItalic ? 1 : 0;
  tm->tmUnderlined = f.record.lfUnderline ? 1 : 0;
  tm->tmStruckOut = f.record.lfStrikeOut ? 1 : 0;
  // TMPF_FIXED_PITCH has the reverse of its apparent meaning in Windows: the bit set means
  // variable pitch. It therefore goes with the proportional faces and is left out for the fixed
  // one.
  tm->tmPitchAndFamily = static_cast<BYTE>(TMPF_VECTOR | TMPF_TRUETYPE |
                                           (face.fixed ? FF_MODERN : FF_SWISS | TMPF_FIXED_PITCH));
  tm->tmCharSet = f.record.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : f.record.lfCharSet;
  tm->ntmFlags = NTM_REGULAR;
  tm->ntmSizeEM = static_cast<UINT>(face.unitsPerEm);
  tm->ntmCellHeight = static_cast<UINT>(face.ascender + face.descender);
  tm->ntmAvgWidth = static_cast<UINT>(face.averageWidth);
}

// Falls back to '?' unless the conversion yields exactly one byte.
BYTE AnsiByte(WCHAR c) {
  char b = '?';
  return WideCharToMultiByte(CP_ACP, 0, &c, 1, &b, 1, nullptr, nullptr) == 1 ? static_cast<BYTE>(b) : '?';
}

void MetricsToAnsi(const NEWTEXTMETRICW& w, NEWTEXTMETRICA* a) {
  // The two layouts agree up to tmFirstChar, where the character fields change width. From there
  // on each field has to be copied by name.
  std::memcpy(a, &w, offsetof(TEXTMETRICW, tmFirstChar));
  a->tmFirstChar = AnsiByte(w.tmFirstChar);
  a->tmLastChar = 0xFF;  // the last character of a single-byte code page
  a->tmDefaultChar = AnsiByte(w.tmDefaultChar);
  a->tmBreakChar = AnsiByte(w.tmBreakChar);
  a->tmItalic = w.tmItalic;
  a->tmUnderlined = w.tmUnderlined;
  a->tmStruckOut = w.tmStruckOut;
  a->tmPitchAndFamily = w.tmPitchAndFamily;
  a->tmCharSet = w.tmCharSet;
  a->ntmFlags = w.ntmFlags;
  a->ntmSizeEM = w.ntmSizeEM;
  a->ntmCellHeight = w.ntmCellHeight;
  a->ntmAvgWidth = w.ntmAvgWidth;
}

void CopyFace(const std::u16string& text, WCHAR* out, size_t capacity) {
  // `capacity` counts the terminator and must be at least 1, or the unsigned subtraction wraps.
  // Longer text is cut to fit and still terminated.
  size_t n = std::min(text.size(), capacity - 1);
  std::copy(text.begin(), text.begin() + n, out);
  out[n] = 0;
}

void CopyFace(const std::string& text, CHAR* out, size_t capacity) {
  size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

LOGFONTW ToWide(const LOGFONTA& a) {
  LOGFONTW w{};
  // Everything before the face name has the same layout in both records, so only the name needs
  // converting.
  std::memcpy(&w, &a, offsetof(LOGFONTA, lfFaceName));
  std::string face(a.lfFaceName, std::find(a.lfFaceName, a.lfFaceName + LF_FACESIZE, '\0'));
  CopyFace(AnsiToWide(face.c_str()), w.lfFaceName, LF_FACESIZE);
  return w;
}

// The enumeration's records of one face, in wide form.
void EnumRecords(const Face& face, ENUMLOGFONTEXW* elf, NEWTEXTMETRICEXW* ntm) {
  std::memset(elf, 0, sizeof *elf);
  std::memset(ntm, 0, sizeof *ntm);
  // The temporary font has height 0, so each face is described at the default size: "Tahoma" is
  // reported with height 16 and average width 7.
  FontObject f;
  f.face = &face;
  f.record.lfWeight = FW_NORMAL;
  Metrics(f, &ntm->ntmTm);
  LOGFONTW& lf = elf->elfLogFont;
  lf.lfHeight = ntm->ntmTm.tmHeight;
  lf.lfWidth = ntm->ntmTm.tmAveCharWidth;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfPitchAndFamily = static_cast<BYTE>(face.fixed ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS);
  CopyFace(face.name, lf.lfFaceName, LF_FACESIZE);
  CopyFace(face.name, elf->elfFullName, LF_FULLFACESIZE);
  CopyFace(u"Regular", elf->elfStyle, LF_FACESIZE);
  CopyFace(u"Western", elf->elfScript, LF_FACESIZE);
  ntm->ntmFontSig.fsCsb[0] = 1;  // code page 1252
}

// Calls `each` for every matching face; answers as EnumFontFamiliesEx does.
template <class Each>
int EnumFaces(HDC dc, const LOGFONTW& want, Each each) {
  if (FromHandle<DcObject>(dc) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // Only the Western set is offered. A request for another one is not an error: it answers 1
  // without calling back.
  if (want.lfCharSet != DEFAULT_CHARSET && want.lfCharSet != ANSI_CHARSET) return 1;
  std::u16string name(want.lfFaceName, std::find(want.lfFaceName, want.lfFaceName + LF_FACESIZE, u'\0'));
  // Stays 1 when no face matches; otherwise the last callback's value is returned, and a 0 ends
  // the loop early.
  int answer = 1;
  for (const Face& face : faces) {
    // An empty name matches every face. The test compares addresses, so the loop must go by
    // reference; an unknown name gives null and matches none.
    if (!name.empty() && FaceNamed(name) != &face) continue;
    ENUMLOGFONTEXW elf;
    NEWTEXTMETRICEXW ntm;
    EnumRecords(face, &elf, &ntm);
    answer = each(elf, ntm);
    if (answer == 0) break;
  }
  return answer;
}

}  // namespace

// Only the low byte of the version decides: 0x0A04 gives 4 and "MS Sans Serif", 0x0105 gives 5 and
// "Tahoma".
const char16_t* DialogFace() { return (CurrentProfile().version & 0xFF) < 5 ? u"MS Sans Serif" : u"Tahoma"; }

bool HostFontOf(HFONT font, HostFont* out) {
  auto* f = FromHandle<FontObject>(font);
  if (f == nullptr || out == nullptr) return Fail(ERROR_INVALID_HANDLE);
  int em, ascent, descent;
  Heights(*f, &em, &ascent, &descent);
  out->face = FaceOf(*f).name;
  out->family = FaceOf(*f).family;
  // This is the em height, not the cell height: a font asked for with height 16 gives 14 here and
  // 16 in `cellHeight`.
  out->pixelHeight = em;
  out->cellHeight = ascent + descent;
  out->weight = f->record.lfWeight == FW_DONTCARE ? FW_NORMAL : f->record.lfWeight;
  out->italic = f->record.lfItalic != 0;
  out->fixedPitch = FaceOf(*f).fixed;
  return true;
}

}  // namespace win32

using namespace win32;

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* f = new FontObject;
  f->record = *font;
  // The face is fixed at creation, so a font that fell back to the dialog face keeps it after a
  // profile switch, unlike the stock font.
  f->face = FaceFor(*font);
  return f;
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW w = ToWide(*font);
  return CreateFontIndirectW(&w);
}

// The window is ignored. Each call allocates a new context, with the stock font selected, that the
// caller must give back through ReleaseDC.
HDC GetDC(HWND) {
  auto* dc = new DcObject;
  dc->selected = StockFont();
  dc->font.record = StockFont()->record;
  dc->font.face = StockFont()->face;
  return dc;
}

int ReleaseDC(HWND, HDC dc) {
  auto* d = FromHandle<DcObject>(dc);
  if (d == nullptr) return 0;
  delete d;
  return 1;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto* d = FromHandle<DcObject>(dc);
  FontObject* f = object == StockFont() ? StockFont() : FromHandle<FontObject>(object);
  // Both handles are checked before anything changes, so a failed call leaves the context's
  // selection as it was. Only fonts can be selected.
  if (d == nullptr || f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ previous = d->selected;
  d->selected = object;
  d->font.record = f->record;
  d->font.face = f->face;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  // The stock font is shared by every new context, so deleting it reports success and does
  // nothing.
  if (object == StockFont()) return TRUE;
  auto* f = FromHandle<FontObject>(object);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  delete f;
  return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  auto* d = FromHandle<DcObject>(dc);
  if (d == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (metrics == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  NEWTEXTMETRICW all;
  Metrics(d->font, &all);
  // TEXTMETRICW is the leading part of NEWTEXTMETRICW, so copying its size leaves out just the ntm
  // fields.
  std::memcpy(metrics, &all, sizeof *metrics);
  return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  auto* d = FromHandle<DcObject>(dc);
  if (d == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (metrics == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  NEWTEXTMETRICW w;
  NEWTEXTMETRICA a;
  Metrics(d->font, &w);
  MetricsToAnsi(w, &a);
  std::memcpy(metrics, &a, sizeof *metrics);
  return TRUE;
}

int EnumFontFamiliesExW(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM parameter, DWORD) {
  if (font == nullptr || callback == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return EnumFaces(dc, *font, [&](const ENUMLOGFONTEXW& elf, const NEWTEXTMETRICEXW& ntm) {
    // Each pointer is to the first member of a larger record, which lets the callback cast to the
    // extended types. The records are locals of the enumeration loop and last only for the call.
    return callback(&elf.elfLogFont, &ntm.ntmTm, TRUETYPE_FONTTYPE, parameter);
  });
}

int EnumFontFamiliesExA(HDC dc, LOGFONTA* font, FONTENUMPROCA callback, LPARAM parameter, DWORD) {
  if (font == nullptr || callback == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return EnumFaces(dc, ToWide(*font), [&](const ENUMLOGFONTEXW& elf, const NEWTEXTMETRICEXW& ntm) {
    ENUMLOGFONTEXA a{};
    // The fields before the face name match in both forms; the four strings that follow are
    // converted one at a time.
    std::memcpy(&a.elfLogFont, &elf.elfLogFont, offsetof(LOGFONTW, lfFaceName));
    CopyFace(WideToAnsi(elf.elfLogFont.lfFaceName), a.elfLogFont.lfFaceName, LF_FACESIZE);
    CopyFace(WideToAnsi(elf.elfFullName), reinterpret_cast<CHAR*>(a.elfFullName), LF_FULLFACESIZE);
    CopyFace(WideToAnsi(elf.elfStyle), reinterpret_cast<CHAR*>(a.elfStyle), LF_FACESIZE);
    CopyFace(WideToAnsi(elf.elfScript), reinterpret_cast<CHAR*>(a.elfScript), LF_FACESIZE);
    NEWTEXTMETRICEXA m{};
    MetricsToAnsi(ntm.ntmTm, &m.ntmTm);
    m.ntmFontSig = ntm.ntmFontSig;
    return callback(&a.elfLogFont, &m.ntmTm, TRUETYPE_FONTTYPE, parameter);
  });
}
