// keyboard.h --- key translation of the stand-in over the US keyboard layout
//
// Every layout handle answers the US layout: letters, digits, the punctuation
// keys with and without Shift, Space, Enter, Tab, Backspace and Escape, and
// Ctrl with a letter for the control characters. It has no dead keys and
// nothing on AltGr.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

typedef int16_t SHORT;
typedef void* HKL;

#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// The calling thread's layout: US English (0x04090409).
HKL GetKeyboardLayout(DWORD thread);

// The key that types `c`: virtual key in the low byte, Shift (1), Ctrl (2)
// and Alt (4) in the high byte; -1 when no key of the layout types it.
SHORT VkKeyScanExW(WCHAR c, HKL layout);
// As VkKeyScanExW for the character the byte stands for in the ANSI code page.
SHORT VkKeyScanExA(CHAR c, HKL layout);

// The characters a key gives in the 256-byte key state (bit 7: down; bit 0 of
// VK_CAPITAL: Caps Lock on). Answers the count stored (the layout gives one at
// most), 0 when the key gives none, a key release (bit 15 of `scanCode`) or
// when there is no room.
int ToUnicodeEx(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int capacity, UINT flags,
                HKL layout);
// As ToUnicodeEx, the character as a byte of the ANSI code page in the low
// byte of `buffer`.
int ToAsciiEx(UINT virtualKey, UINT scanCode, const BYTE* keyState, WORD* buffer, UINT flags, HKL layout);
