// The toolkit's operations of the Win32 facade on both families: clipboard
// formats, window texts, system metrics, fonts, file dialogs, keys, shell items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/win32_facade.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"
#include "tests/host/host_drive.h"

namespace {

using hosttest::TempDrive;

// Checks the facade calls that a window toolkit needs, table by table, against a Windows simulated
// on the host. Windows 9x, told by the top bit of GetVersion, passes texts through code page 1252,
// so through_family works out what should come back there. Helpers in win32 add windows, queue
// dialog answers and reveal the host font behind a handle. Windows, dialog requests and the
// STAVEMARK variables outlive a single call, so tests clear up what could mislead a later one.
bool nine() { return (GetVersion() & 0x80000000u) != 0; }

// What a text becomes on the way through the family's code page: characters
// that 1252 lacks turn into '?' on Windows 9x only.
std::u16string through_family(const std::u16string& text) {
  if (!nine()) return text;
  std::u16string out = text;
  // Only the two Greek letters used in this file are replaced. A test text with another character
  // outside 1252 needs it added here, or the comparison fails on Windows 9x.
  for (char16_t& c : out)
    if (c == u'\u03b1' || c == u'\u03b2') c = u'?';
  return out;
}

class FacadeToolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    facade.reset(newWin32Facade());
    ASSERT_NE(facade, nullptr);
  }
  std::unique_ptr<FXWin32> facade;
};

TEST_F(FacadeToolkit, ClipboardFormatNamesRoundTrip) {
  struct Case {
    std::u16string name;
    std::u16string other_spelling;  // names the same format
  } cases[] = {
      {u"Stavemark Partition", u"STAVEMARK partition"},
      {u"Caf\u00e9 Liste", u"CAF\u00c9 LISTE"},
      {u"\u03b1\u03b2 list", u""},  // outside the ANSI code page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    UINT format = facade->RegisterClipboardFormat(c.name.c_str());
    // Registered formats are numbered from 0xC000 up; lower numbers are left to predefined ones.
    ASSERT_GE(format, 0xC000u);
    // An empty spelling means that the case has no second name to try.
    if (!c.other_spelling.empty()) {
      EXPECT_EQ(facade->RegisterClipboardFormat(c.other_spelling.c_str()), format);
    }
    // The old text would show through if the call reported a length without writing the name.
    char16_t name[64] = u"stale";
    int n = facade->GetClipboardFormatName(format, name, 64);
    EXPECT_EQ(std::u16string(name, n), through_family(c.name));
    // A small buffer gets the start of the name, terminated.
    n = facade->GetClipboardFormatName(format, name, 5);
    // The length leaves out the terminator: five places hold "Stav" and a zero, so the answer is
    // 4.
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::u16string(name), through_family(c.name).substr(0, 4));
  }
}

TEST_F(FacadeToolkit, ClipboardFormatsNeverRegisteredHaveNoName) {
  char16_t name[16] = u"stale";
  // The first two are predefined formats, which have no registered name. The third lies in the
  // registered range, but far above the few numbers handed out here.
  for (UINT format : {CF_TEXT, CF_UNICODETEXT, 0xC000u + 4000u}) {
    EXPECT_EQ(facade->GetClipboardFormatName(format, name, 16), 0) << format;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(facade->RegisterClipboardFormat(u""), 0u);
  // A format name is kept as an atom, whose limit is 255 characters, so 256 is the first length
  // refused.
  EXPECT_EQ(facade->RegisterClipboardFormat(std::u16string(256, u'x').c_str()), 0u);
}

TEST_F(FacadeToolkit, WindowTextIsReplacedWhole) {
  HWND window = win32::AddTopLevelWindow({GetCurrentProcessId(), u"Stavemark"});
  std::u16string long_text;
  // Four hundred times five characters makes 2000, long enough to expose a conversion through a
  // small fixed buffer.
  for (int i = 0; i < 400; ++i) long_text += u"Caf\u00e9 ";
  // The texts run from long to short to empty, so a remainder of the previous one would be seen.
  for (const std::u16string& text : {long_text, std::u16string(u"\u03b1 Image"), std::u16string()}) {
    ASSERT_TRUE(facade->SetWindowText(window, text.c_str()));
    std::vector<char16_t> back(4096, u'x');
    int n = GetWindowTextW(window, back.data(), static_cast<int>(back.size()));
    EXPECT_EQ(std::u16string(back.data(), n), through_family(text));
  }
  // The address of a local string is no window, and the call must find that out without using what
  // it points to.
  EXPECT_FALSE(facade->SetWindowText(reinterpret_cast<HWND>(&long_text), u"x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // The window list belongs to the process, so the window is taken out before other tests run.
  win32::RemoveAllWindows();
}

TEST_F(FacadeToolkit, NonClientMetricsCarryTheDialogFace) {
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  ASSERT_TRUE(facade->SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
  EXPECT_EQ(m.cbSize, sizeof m);
  // Tahoma became the dialog face with Windows 2000; NT 4 still shares the older face with Windows
  // 9x.
  const bool before_2000 = nine() || std::string(win32::CurrentProfile().name) == "nt4";
  const std::u16string face = before_2000 ? u"MS Sans Serif" : u"Tahoma";
  for (const LOGFONTW* f : {&m.lfCaptionFont, &m.lfSmCaptionFont, &m.lfMenuFont, &m.lfStatusFont, &m.lfMessageFont}) {
    EXPECT_EQ(std::u16string(f->lfFaceName), face);
    // A negative height is the height of the characters, without the internal leading that a
    // positive one includes.
    EXPECT_EQ(f->lfHeight, -11);
  }
  EXPECT_EQ(m.lfCaptionFont.lfWeight, FW_BOLD);
  EXPECT_EQ(m.lfMessageFont.lfWeight, FW_NORMAL);
  EXPECT_GT(m.iScrollWidth, 0);
  EXPECT_GT(m.iMenuHeight, 0);
  // A record of another size is refused, not overrun.
  NONCLIENTMETRICSW small{};
  small.cbSize = sizeof small - 4;
  EXPECT_FALSE(facade->SystemParametersInfo(SPI_GETNONCLIENTMETRICS, 0, &small, 0));
  // The refused record must come back untouched, so its zero is still there.
  EXPECT_EQ(small.iScrollWidth, 0);
}

TEST_F(FacadeToolkit, WorkAreaFollowsTheSetting) {
  // Only a complete setting with two usable numbers counts. A missing height, a zero width or
  // trailing text gives the default of 1024 by 768, never half of the setting.
  struct Case {
    const char* setting;
    LONG right, bottom;
  } cases[] = {{nullptr, 1024, 768}, {"800x600", 800, 600}, {"800x", 1024, 768}, {"0x600", 1024, 768},
               {"1280x1024junk", 1024, 768}};
  for (const Case& c : cases) {
    // One facade serves all the cases, so the variable has to be read at each call and not just
    // once.
    if (c.setting) setenv("STAVEMARK_WORKAREA", c.setting, 1); else unsetenv("STAVEMARK_WORKAREA");
    // Starts at -1 so that the zeros expected for left and top must be written by the call.
    RECT r{-1, -1, -1, -1};
    ASSERT_TRUE(facade->SystemParametersInfo(SPI_GETWORKAREA, 0, &r, 0));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, c.right) << (c.setting ? c.setting : "(unset)");
    EXPECT_EQ(r.bottom, c.bottom);
  }
  unsetenv("STAVEMARK_WORKAREA");
  UINT lines = 0;
  EXPECT_TRUE(facade->SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  EXPECT_EQ(lines, 3u);
  // An action the facade does not know is refused.
  EXPECT_FALSE(facade->SystemParametersInfo(0x1234, 0, &lines, 0));
}

LOGFONTW font_record(const std::u16string& face, LONG height, LONG weight = FW_NORMAL, BYTE pitch = 0) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfPitchAndFamily = pitch;
  // The terminator is not copied; it comes from the zero-filled record. The field holds 32 units,
  // so a face may have at most 31 characters.
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  return lf;
}

TEST_F(FacadeToolkit, FontsAnswerAHostFontAndItsMetrics) {
  const std::u16string dialog = win32::DialogFace();
  // Names are matched without regard to case and answered in their usual spelling. An unknown face
  // with fixed pitch falls back to Courier New, and an empty one to the dialog face.
  struct Case {
    LOGFONTW request;
    std::u16string face;
    std::string family;
    int pixels;  // character height
    bool fixed;
  } cases[] = {
      {font_record(u"Tahoma", -11), u"Tahoma", "DejaVu Sans", 11, false},
      {font_record(u"ms sans serif", -13, FW_BOLD), u"MS Sans Serif", "DejaVu Sans", 13, false},
      {font_record(u"Courier New", 16), u"Courier New", "DejaVu Sans Mono", 14, true},  // cell height 16
      {font_record(u"No Such Face", -12, FW_NORMAL, FIXED_PITCH), u"Courier New", "DejaVu Sans Mono", 12, true},
      {font_record(u"", 0), dialog, "DejaVu Sans", 14, false},
      {font_record(u"Tahoma", INT32_MIN), u"Tahoma", "DejaVu Sans", 16384, false},  // clamped, no overflow
  };
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face.begin(), c.face.end()) + " " + std::to_string(c.request.lfHeight));
    HFONT font = facade->CreateFontIndirect(&c.request);
    ASSERT_NE(font, nullptr);
    win32::HostFont host;
    ASSERT_TRUE(win32::HostFontOf(font, &host));
    EXPECT_EQ(host.face, c.face);
    EXPECT_EQ(host.family, c.family);
    EXPECT_EQ(host.pixelHeight, c.pixels);
    EXPECT_EQ(host.fixedPitch, c.fixed);
    EXPECT_EQ(host.weight, c.request.lfWeight);

    // The previous font is kept because a font must not be deleted while a device context has it
    // selected; it goes back in before DeleteObject.
    HGDIOBJ old = SelectObject(dc, font);
    ASSERT_NE(old, nullptr);
    TEXTMETRICW tm{};
    ASSERT_TRUE(facade->GetTextMetrics(dc, &tm));
    EXPECT_EQ(tm.tmHeight, host.cellHeight);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    // Internal leading is the cell less the characters. Courier New asked for with height 16 has
    // 14 pixel characters, which leaves 2.
    EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - c.pixels);
    // A positive height asks for the cell, so it must come back exactly; negative and zero
    // requests are covered by the character height above.
    if (c.request.lfHeight > 0) {
      EXPECT_EQ(tm.tmHeight, c.request.lfHeight);
    }
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    EXPECT_EQ(tm.tmWeight, c.request.lfWeight);
    // The bit is set for variable pitch, as on Windows.
    EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, c.fixed);
    EXPECT_EQ(tm.tmBreakChar, u' ');
    // Windows 9x keeps this field in a single byte, so it cannot go beyond 0xFF.
    EXPECT_EQ(tm.tmLastChar, nine() ? u'\u00ff' : u'\ufffc');
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(font));
  }
  EXPECT_TRUE(ReleaseDC(nullptr, dc));
  EXPECT_EQ(facade->CreateFontIndirect(nullptr), nullptr);
  TEXTMETRICW tm;
  EXPECT_FALSE(facade->GetTextMetrics(nullptr, &tm));
}

struct Enumerated {
  std::vector<std::u16string> faces;
  // With -1 the callback never stops, as the number of faces seen is at least 1 when it is
  // compared.
  int stop_after = -1;
};

int collect(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM parameter) {
  auto* seen = reinterpret_cast<Enumerated*>(parameter);
  // For this enumeration the two pointers lead to larger records that begin with the plain ones,
  // which is why they may be cast to read the full name, the style and the em size.
  const auto* elf = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
  const auto* ntm = reinterpret_cast<const NEWTEXTMETRICEXW*>(metrics);
  EXPECT_EQ(std::u16string(elf->elfFullName), std::u16string(font->lfFaceName));
  EXPECT_EQ(std::u16string(elf->elfStyle), u"Regular");
  EXPECT_EQ(ntm->ntmTm.ntmSizeEM, 2048u);
  EXPECT_EQ(ntm->ntmTm.tmAscent + ntm->ntmTm.tmDescent, ntm->ntmTm.tmHeight);
  EXPECT_EQ(type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
  seen->faces.push_back(font->lfFaceName);
  // Zero ends the enumeration. The 7 stands for any other value, chosen so that it can be
  // recognised when the enumeration hands it back.
  return static_cast<int>(seen->faces.size()) == seen->stop_after ? 0 : 7;
}

TEST_F(FacadeToolkit, FontFamiliesAreEnumeratedThroughTheCallback) {
  struct Case {
    std::u16string face;
    BYTE charset;
    int stop_after;
    // The callback's last value: 7 after a full run, 0 when it stopped. If no face matched and it
    // was never called, the answer is 1.
    int answer;
    std::vector<std::u16string> faces;
  } cases[] = {
      {u"", DEFAULT_CHARSET, -1, 7, {u"MS Sans Serif", u"Tahoma", u"Courier New"}},
      {u"", ANSI_CHARSET, 1, 0, {u"MS Sans Serif"}},  // the callback stops it
      {u"TAHOMA", DEFAULT_CHARSET, -1, 7, {u"Tahoma"}},
      {u"No Such Face", DEFAULT_CHARSET, -1, 1, {}},
      {u"", 2 /* symbol */, -1, 1, {}},
  };
  HDC dc = GetDC(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face.begin(), c.face.end()));
    LOGFONTW want = font_record(c.face, 0);
    want.lfCharSet = c.charset;
    Enumerated seen;
    seen.stop_after = c.stop_after;
    EXPECT_EQ(facade->EnumFontFamiliesEx(dc, &want, collect, reinterpret_cast<LPARAM>(&seen), 0), c.answer);
    EXPECT_EQ(seen.faces, c.faces);
  }
  ReleaseDC(nullptr, dc);
}

// Dialog records as the toolkit fills them.
class FileDialogs : public FacadeToolkit {
 protected:
  void SetUp() override {
    // The base class makes the facade, so leaving this call out would leave a null pointer for the
    // tests.
    FacadeToolkit::SetUp();
    // Drops requests recorded earlier, because the tests count exactly those they cause.
    win32::TakeFileDialogRequests();
  }
  void TearDown() override { win32::TakeFileDialogRequests(); }

  // The record points into the caller's vector and the fixture's title, so the vector must live on
  // and keep its size while the record is in use.
  OPENFILENAMEW record(std::vector<char16_t>* file, DWORD capacity, const char16_t* extension) {
    file->assign(capacity, 0);
    std::u16string start = u"start.vkz";
    // Copies at most capacity - 1 characters and so keeps a terminator. With a capacity of 10, the
    // nine of "start.vkz" just fit.
    std::copy(start.begin(), start.begin() + std::min<size_t>(start.size(), capacity - 1), file->begin());
    OPENFILENAMEW d{};
    d.lStructSize = sizeof d;
    // Labels and patterns alternate, each ended by a zero. The literal's own terminator adds the
    // second zero that closes the list.
    d.lpstrFilter = u"Archives\0*.vkz\0All files\0*.*\0";
    d.nFilterIndex = 1;
    d.lpstrFile = file->data();
    d.nMaxFile = capacity;
    d.lpstrFileTitle = title;
    d.nMaxFileTitle = 64;
    d.lpstrInitialDir = u"T:\\Sicherung";
    d.lpstrTitle = u"Archiv w\u00e4hlen";
    d.lpstrDefExt = extension;
    return d;
  }
  char16_t title[64] = u"";
};

TEST_F(FileDialogs, AnswerTheQueuedPathOrCancel) {
  struct Case {
    bool save;
    bool queued;             // false: nothing queued
    win32::FileDialogAnswer answer;
    const char16_t* extension;
    DWORD capacity;
    BOOL result;
    DWORD error;
    std::u16string path;     // the buffer afterwards
    // Offsets in characters. In "T:\dir\image.vkz" the name starts at 7 and the extension at 13,
    // behind its dot; 0 stands for no extension. "backup" gains the default extension first, which
    // puts it at 14.
    WORD name_at, extension_at;
    // An answer with filter 0 leaves the caller's index of 1, while one with 2 replaces it.
    DWORD filter_index;
  } cases[] = {
      {false, true, {true, u"T:\\dir\\image.vkz", 0}, u"vkz", 260, TRUE, 0, u"T:\\dir\\image.vkz", 7, 13, 1},
      {true, true, {true, u"T:\\dir\\backup", 2}, u"vkz", 260, TRUE, 0, u"T:\\dir\\backup.vkz", 7, 14, 2},
      {false, true, {true, u"T:\\Caf\u00e9\\x.vkz", 0}, nullptr, 260, TRUE, 0, u"T:\\Caf\u00e9\\x.vkz", 8, 10, 1},
      {true, true, {true, u"noext", 0}, nullptr, 260, TRUE, 0, u"noext", 0, 0, 1},
      {false, true, {false, u"", 0}, u"vkz", 260, FALSE, 0, u"start.vkz", 0, 0, 1},
      {false, false, {}, u"vkz", 260, FALSE, 0, u"start.vkz", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer.path.begin(), c.answer.path.end()) + (c.save ? " save" : " open"));
    if (c.queued) win32::QueueFileDialogAnswer(c.answer);
    std::vector<char16_t> file;
    OPENFILENAMEW d = record(&file, c.capacity, c.extension);
    BOOL ok = c.save ? facade->GetSaveFileName(&d) : facade->GetOpenFileName(&d);
    EXPECT_EQ(ok, c.result);
    // Zero after a cancelled dialog is what tells the caller that the user declined and nothing
    // failed.
    EXPECT_EQ(CommDlgExtendedError(), c.error);
    EXPECT_EQ(std::u16string(file.data()), c.path);
    EXPECT_EQ(d.nFilterIndex, c.filter_index);
    // After a cancel the offsets and the title carry no result, so only the unchanged buffer and
    // index are compared.
    if (!ok) continue;
    EXPECT_EQ(d.nFileOffset, c.name_at);
    EXPECT_EQ(d.nFileExtension, c.extension_at);
    EXPECT_EQ(std::u16string(title), c.path.substr(c.name_at));
  }
  // Each call asked with the caller's texts, converted on Windows 9x.
  auto asked = win32::TakeFileDialogRequests();
  // Cancelled dialogs and the one without a queued answer are recorded as well, one request for
  // each case.
  ASSERT_EQ(asked.size(), std::size(cases));
  EXPECT_EQ(asked[1].save, true);
  EXPECT_EQ(asked[0].title, u"Archiv w\u00e4hlen");
  EXPECT_EQ(asked[0].initialDir, u"T:\\Sicherung");
  EXPECT_EQ(asked[0].initialFile, u"start.vkz");
  EXPECT_EQ(asked[0].defaultExtension, u"vkz");
  EXPECT_EQ(asked[0].filter, (std::vector<std::u16string>{u"Archives", u"*.vkz", u"All files", u"*.*"}));
}

TEST_F(FileDialogs, PathLongerThanTheBufferFailsWithTheSizeNeeded) {
  std::u16string path = u"T:\\a rather long folder\\archive.vkz";
  win32::QueueFileDialogAnswer({true, path, 0});
  std::vector<char16_t> file;
  OPENFILENAMEW d = record(&file, 10, u"vkz");
  EXPECT_FALSE(facade->GetOpenFileName(&d));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  // The first unit of the buffer carries the size needed instead of text: 35 characters and a
  // terminator make 36.
  EXPECT_EQ(file[0], path.size() + 1);
  // A record of the wrong size is refused before anything is asked.
  d.lStructSize = 12;
  EXPECT_FALSE(facade->GetOpenFileName(&d));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

// The key state with the given modifiers down (1 Shift, 2 Ctrl, 4 Alt).
std::vector<BYTE> keys_down(int modifiers, bool caps_lock = false) {
  std::vector<BYTE> state(256, 0);
  // The high bit of a state byte means that the key is held down. Caps Lock uses the low bit
  // instead, which means switched on.
  if (modifiers & 1) state[VK_SHIFT] = 0x80;
  if (modifiers & 2) state[VK_CONTROL] = 0x80;
  if (modifiers & 4) state[VK_MENU] = 0x80;
  if (caps_lock) state[VK_CAPITAL] = 1;
  return state;
}

TEST_F(FacadeToolkit, KeysAndCharactersRoundTripOverTheUsLayout) {
  HKL us = GetKeyboardLayout(0);
  struct Case {
    char16_t c;
    int vk;
    int modifiers;
  } cases[] = {
      {u'a', 'A', 0},         {u'z', 'Z', 0},        {u'Q', 'Q', 1},         {u'0', '0', 0},
      {u'9', '9', 0},         {u')', '0', 1},        {u'!', '1', 1},         {u'@', '2', 1},
      {u'?', VK_OEM_2, 1},    {u'/', VK_OEM_2, 0},   {u'~', VK_OEM_3, 1},    {u'"', VK_OEM_7, 1},
      {u'\\', VK_OEM_5, 0},   {u' ', VK_SPACE, 0},   {u'\r', VK_RETURN, 0},  {u'\t', VK_TAB, 0},
      {u'\x01', 'A', 2},      {u'\x1a', 'Z', 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.c));
    // The answer packs the key into the low byte and the modifiers into the high one: ')' gives
    // 0x130, key '0' (0x30) with Shift (1). Feeding both halves back must produce the same
    // character.
    SHORT key = facade->VkKeyScanEx(c.c, us);
    EXPECT_EQ(key & 0xFF, c.vk);
    EXPECT_EQ(key >> 8, c.modifiers);
    std::vector<BYTE> state = keys_down(key >> 8);
    char16_t out[4] = {};
    // The same scan code goes with every key, so the character has to come from the virtual key
    // and the state.
    EXPECT_EQ(facade->ToUnicodeEx(key & 0xFF, 0x1E, state.data(), out, 4, 0, us, 1252), 1);
    EXPECT_EQ(out[0], c.c);
  }
  // Characters no key of the layout types, also those the ANSI code page
  // lacks (which must not come out as the key of '?').
  for (char16_t c : {u'\u00e9', u'\u03b1', u'\u20ac', u'\u00a7'})
    EXPECT_EQ(facade->VkKeyScanEx(c, us), -1) << static_cast<int>(c);
}

TEST_F(FacadeToolkit, KeyTranslationFollowsTheKeyState) {
  HKL us = GetKeyboardLayout(0);
  // Shift and Caps Lock cancel each other for letters, and Caps Lock leaves digits alone. A
  // release is marked by 0x8000 in the scan code, so 0x801E is the release of 0x1E.
  struct Case {
    UINT vk;
    UINT scan;
    int modifiers;
    bool caps_lock;
    int answer;
    char16_t c;
  } cases[] = {
      {'A', 0x1E, 0, true, 1, u'A'},         {'A', 0x1E, 1, true, 1, u'a'},  {'1', 0x02, 0, true, 1, u'1'},
      {'A', 0x1E, 6, false, 0, 0},           // Ctrl+Alt: nothing on this layout
      {'A', 0x801E, 0, false, 0, 0},         // a release gives nothing
      {0x70 /* F1 */, 0x3B, 0, false, 0, 0}, {VK_OEM_4, 0x1A, 2, false, 1, u'\x1b'},
      {VK_BACK, 0x0E, 0, false, 1, u'\b'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    std::vector<BYTE> state = keys_down(c.modifiers, c.caps_lock);
    char16_t out[4] = {};
    EXPECT_EQ(facade->ToUnicodeEx(c.vk, c.scan, state.data(), out, 4, 0, us, 1252), c.answer);
    EXPECT_EQ(out[0], c.c);
  }
  std::vector<BYTE> state = keys_down(0);
  char16_t out[1] = {u'x'};
  // With no room in the buffer nothing may be written, so the x has to survive.
  EXPECT_EQ(facade->ToUnicodeEx('A', 0x1E, state.data(), out, 0, 0, us, 1252), 0);
  EXPECT_EQ(out[0], u'x');
}

// An item of an item-id list as the stand-in writes it.
std::string item(char kind, const std::u16string& text) {
  std::string bytes;
  // The size counts itself (2 bytes), the kind (1) and two bytes a character: "x" makes 5. It is
  // written low byte first, as are the characters.
  size_t size = 3 + text.size() * 2;
  bytes += static_cast<char>(size & 0xFF);
  bytes += static_cast<char>(size >> 8);
  bytes += kind;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}
// The length is given because a string built from the pointer alone would stop at the first zero
// and be empty.
const std::string end_of_list("\0\0", 2);

TEST_F(FacadeToolkit, ItemListsGiveTheirPathOnMappedDrives) {
  TempDrive t;
  std::filesystem::create_directories(t.file("Sub Dir"));
  // Only "Sub Dir" exists on the drive; the folder below it does not, and its list must work all
  // the same.
  for (std::u16string path : {u"T:\\Sub Dir\\Caf\u00e9", u"t:/Sub Dir", u"T:\\"}) {
    LPITEMIDLIST list = ILCreateFromPathW(path.c_str());
    ASSERT_NE(list, nullptr);
    char16_t out[MAX_PATH];
    EXPECT_TRUE(facade->SHGetPathFromIDList(list, out));
    // A small drive letter and a forward slash come back in the usual form.
    std::u16string want = path == u"t:/Sub Dir" ? u"T:\\Sub Dir" : path;
    EXPECT_EQ(std::u16string(out), want);
    ILFree(list);
  }
  // A list stays valid while its drive is mapped.
  LPITEMIDLIST list = ILCreateFromPathW(u"T:\\Sub Dir");
  // Replaces the whole drive map, so T: is gone although the list itself has not changed.
  setenv("STAVEMARK_DRIVES", "Q=/tmp", 1);
  char16_t out[MAX_PATH] = u"stale";
  EXPECT_FALSE(facade->SHGetPathFromIDList(list, out));
  EXPECT_EQ(out[0], 0);
  ILFree(list);
}

TEST_F(FacadeToolkit, MalformedItemListsGiveNoPath) {
  TempDrive t;
  std::u16string long_name(200, u'n');
  // Each list breaks one rule: a root comes first and ends in a separator, sizes cover whole
  // two-byte characters, and names are neither empty, nor "..", nor contain a separator. Two names
  // of 200 make a path of 404 characters, beyond MAX_PATH (260).
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty list", end_of_list},
      {"name first", item('N', u"x") + end_of_list},
      {"item without text", item('R', u"T:\\") + std::string("\3\0N", 3) + end_of_list},
      {"odd size", item('R', u"T:\\") + std::string("\6\0Nab\0", 6) + end_of_list},
      {"separator in a name", item('R', u"T:\\") + item('N', u"a\\b") + end_of_list},
      {"parent name", item('R', u"T:\\") + item('N', u"..") + end_of_list},
      {"unknown kind", item('R', u"T:\\") + item('X', u"a") + end_of_list},
      {"root without separator", item('R', u"T:") + end_of_list},
      {"unmapped drive", item('R', u"Q:\\") + end_of_list},
      {"path too long", item('R', u"T:\\") + item('N', long_name) + item('N', long_name) + end_of_list},
  };
  for (const Case& c : cases) {
    char16_t out[MAX_PATH] = u"stale";
    EXPECT_FALSE(facade->SHGetPathFromIDList(reinterpret_cast<LPCITEMIDLIST>(c.bytes.data()), out)) << c.what;
    // A refused list must also empty the buffer, so that a caller who ignores the result does not
    // go on with an old path.
    EXPECT_EQ(out[0], 0) << c.what;
  }
  char16_t out[MAX_PATH];
  EXPECT_FALSE(facade->SHGetPathFromIDList(nullptr, out));
}

}  // namespace
