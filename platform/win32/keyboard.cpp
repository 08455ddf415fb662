// keyboard.cpp --- the US layout table and the translations over it
#include "platform/win32/keyboard.h"

#include "platform/win32/codepage.h"

namespace {

// These bits are also the high byte of a VkKeyScan result, so their values cannot be chosen
// freely.
constexpr BYTE kShift = 1;
constexpr BYTE kCtrl = 2;

// One character under one exact set of modifiers. Letters, and Ctrl with a letter, are not in the
// table: Translate and VkKeyScanExW compute them.
struct Key {
  char16_t c;
  BYTE vk;
  BYTE modifiers;
};

// Characters in the order VkKeyScan finds them; the first key that types a
// character wins.
const Key layout[] = {
    {u' ', VK_SPACE, 0},      {u'\r', VK_RETURN, 0},    {u'\t', VK_TAB, 0},        {u'\b', VK_BACK, 0},
    {0x1B, VK_ESCAPE, 0},     {u'\n', VK_RETURN, kCtrl}, {u'0', '0', 0},           {u'1', '1', 0},
    {u'2', '2', 0},           {u'3', '3', 0},           {u'4', '4', 0},            {u'5', '5', 0},
    {u'6', '6', 0},           {u'7', '7', 0},           {u'8', '8', 0},            {u'9', '9', 0},
    {u')', '0', kShift},      {u'!', '1', kShift},      {u'@', '2', kShift},       {u'#', '3', kShift},
    {u'$', '4', kShift},      {u'%', '5', kShift},      {u'^', '6', kShift},       {u'&', '7', kShift},
    {u'*', '8', kShift},      {u'(', '9', kShift},      {u';', VK_OEM_1, 0},       {u':', VK_OEM_1, kShift},
    {u'=', VK_OEM_PLUS, 0},   {u'+', VK_OEM_PLUS, kShift}, {u',', VK_OEM_COMMA, 0}, {u'<', VK_OEM_COMMA, kShift},
    {u'-', VK_OEM_MINUS, 0},  {u'_', VK_OEM_MINUS, kShift}, {u'.', VK_OEM_PERIOD, 0}, {u'>', VK_OEM_PERIOD, kShift},
    {u'/', VK_OEM_2, 0},      {u'?', VK_OEM_2, kShift}, {u'`', VK_OEM_3, 0},       {u'~', VK_OEM_3, kShift},
    {u'[', VK_OEM_4, 0},      {u'{', VK_OEM_4, kShift}, {u'\\', VK_OEM_5, 0},      {u'|', VK_OEM_5, kShift},
    {u']', VK_OEM_6, 0},      {u'}', VK_OEM_6, kShift}, {u'\'', VK_OEM_7, 0},      {u'"', VK_OEM_7, kShift},
    {0x1B, VK_OEM_4, kCtrl},  {0x1C, VK_OEM_5, kCtrl},  {0x1D, VK_OEM_6, kCtrl},   {0x7F, VK_BACK, kCtrl},
};

// The high bit of a state byte means held down; the low bit is the toggle, which Type reads for
// Caps Lock.
bool Down(const BYTE* state, int vk) { return (state[vk] & 0x80) != 0; }

// The character of a key under the given modifiers, 0 for none.
char16_t Translate(UINT vk, BYTE modifiers, bool capsLock) {
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl+C gives 0x43 - 0x41 + 1 = 3.
    if (modifiers & kCtrl) return static_cast<char16_t>(vk - 'A' + 1);
    // Shift and Caps Lock cancel each other: with both on, the letter is lower case.
    bool upper = ((modifiers & kShift) != 0) != capsLock;
    return static_cast<char16_t>(upper ? vk : vk + 32);
  }
  // Caps Lock plays no part from here on, so it leaves digits and punctuation unchanged.
  for (const Key& k : layout)
    if (k.vk == vk && k.modifiers == modifiers) return k.c;
  return 0;
}

// Returns the number of characters typed, 0 or 1. Bit 15 of the scan code marks a key being
// released, which types nothing.
int Type(UINT vk, UINT scanCode, const BYTE* state, char16_t* out) {
  if (state == nullptr || vk > 0xFF || (scanCode & 0x8000) != 0) return 0;
  bool shift = Down(state, VK_SHIFT) || Down(state, VK_LSHIFT) || Down(state, VK_RSHIFT);
  bool ctrl = Down(state, VK_CONTROL) || Down(state, VK_LCONTROL) || Down(state, VK_RCONTROL);
  // Ctrl with Alt is AltGr, which gives nothing on this layout; Shift does not
  // change a control character.
  if (ctrl && Down(state, VK_MENU)) return 0;
  // Ctrl hides Shift, so the two are never passed on together: Ctrl+Shift+C gives 3, just as
  // Ctrl+C does.
  BYTE modifiers = ctrl ? kCtrl : (shift ? kShift : 0);
  *out = Translate(vk, modifiers, (state[VK_CAPITAL] & 1) != 0);
  return *out != 0 ? 1 : 0;
}

}  // namespace

HKL GetKeyboardLayout(DWORD) { return reinterpret_cast<HKL>(static_cast<uintptr_t>(0x04090409u)); }

SHORT VkKeyScanExW(WCHAR c, HKL) {
  if (c >= u'a' && c <= u'z') return static_cast<SHORT>(c - 32);
  // The high byte holds the modifiers and the low byte the key: 'A' gives 0x0141, while 'a' above
  // gives 0x0041.
  if (c >= u'A' && c <= u'Z') return static_cast<SHORT>(kShift << 8 | c);
  // Searched before the Ctrl range below, because the two overlap: 13 is found here as the Return
  // key and would otherwise come out as Ctrl+M.
  for (const Key& k : layout)
    if (k.c == c) return static_cast<SHORT>(k.modifiers << 8 | k.vk);
  // Character 3 gives 0x0243, Ctrl with the C key, the reverse of what Translate does.
  if (c >= 1 && c <= 26) return static_cast<SHORT>(kCtrl << 8 | ('A' + c - 1));
  return -1;
}

SHORT VkKeyScanExA(CHAR c, HKL layout) {
  WCHAR w;
  // A byte that is not a whole character in the ANSI code page has no key.
  if (MultiByteToWideChar(CP_ACP, 0, &c, 1, &w, 1) != 1) return -1;
  return VkKeyScanExW(w, layout);
}

int ToUnicodeEx(UINT vk, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int capacity, UINT, HKL) {
  char16_t c;
  if (buffer == nullptr || capacity < 1 || Type(vk, scanCode, keyState, &c) == 0) return 0;
  buffer[0] = c;
  // The terminator is written only when there is room; with a capacity of 1 the caller must go by
  // the returned count.
  if (capacity > 1) buffer[1] = 0;
  return 1;
}

int ToAsciiEx(UINT vk, UINT scanCode, const BYTE* keyState, WORD* buffer, UINT, HKL) {
  char16_t c;
  if (buffer == nullptr || Type(vk, scanCode, keyState, &c) == 0) return 0;
  char b;
  // The one-byte buffer makes a character that needs more bytes fail, and the key then counts as
  // typing nothing.
  if (WideCharToMultiByte(CP_ACP, 0, &c, 1, &b, 1, nullptr, nullptr) != 1) return 0;
  *buffer = static_cast<BYTE>(b);
  return 1;
}
