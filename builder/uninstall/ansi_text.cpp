// ansi_text.cpp --- checked conversion to the ANSI code page
#include "builder/uninstall/ansi_text.h"

#include "platform/win32/codepage.h"

// Both directions convert in two calls, one to measure and one to fill a string of exactly that
// size. Lengths are passed explicitly, so the counts include no terminator.
bool to_ansi(const FXWString& text, size_t buffer, std::string* out) {
  out->clear();
  if (text.length() == 0) return buffer > 0;
  int n = WideCharToMultiByte(CP_ACP, 0, text.text(), text.length(), nullptr, 0, nullptr, nullptr);
  // The + 1 is the terminator's byte: 259 bytes fit a buffer of 260, 260 are refused with `out`
  // empty.
  if (n <= 0 || static_cast<size_t>(n) + 1 > buffer) return false;
  out->resize(static_cast<size_t>(n));
  return WideCharToMultiByte(CP_ACP, 0, text.text(), text.length(), out->data(), n, nullptr, nullptr) == n;
}

FXWString from_ansi(const std::string& text) {
  if (text.empty()) return FXWString();
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return FXWString();
  std::u16string wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return FXWString(wide.data(), n);
}
