// host_path.cpp --- name resolution of host directories
#include "host/host_path.h"

#include "platform/win32/codepage.h"

namespace {

bool is_sep(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t upper_ascii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool bad_char(char16_t c) {
  return (c >= 1 && c <= 31) || c == u'"' || c == u'*' || c == u':' || c == u'<' || c == u'>' ||
         c == u'?' || c == u'|';
}

}  // namespace

// The prefix of `name` picks the starting directory `res` and the index `i` behind it; the loop
// then applies the parts one by one. `*out` is written only on success.
bool parse_host_path(const std::u16string& dir, const char16_t* name, std::u16string* out) {
  std::u16string n = name != nullptr ? name : u"";
  // Answers 0 past the end, so the prefix tests can look as far as index 7 of a short name.
  auto at = [&](size_t i) -> char16_t { return i < n.size() ? n[i] : 0; };
  std::u16string res;
  size_t i = 0;
  if (is_sep(at(0)) && is_sep(at(1))) {
    if (at(2) == u'?' && is_sep(at(3))) {
      if (upper_ascii(at(4)) == u'U' && upper_ascii(at(5)) == u'N' && upper_ascii(at(6)) == u'C' &&
          is_sep(at(7))) {
        res = u"\\\\";
        i = 8;
      } else {
        i = 4;  // a drive after "\\?\" then fails: no part may follow an empty result
      }
    } else {
      res = u"\\\\";
      i = 2;
    }
  } else if (is_sep(at(0))) {
    if (dir.size() < 3) return false;
    if (dir[0] == u'\\') {
      // Keep "\\server\share\": up to and including the fourth backslash.
      size_t seen = 0, k = 0;
      for (; k < dir.size() && seen < 4; ++k)
        if (dir[k] == u'\\') ++seen;
      // In "\\srv\share\x\" the fourth backslash ends the share, so k is 12 and "\\srv\share\" is
      // kept; "\\srv\" has only three and gives no root.
      if (seen < 4) return false;
      res = dir.substr(0, k);
    } else {
      res = dir.substr(0, 3);
    }
    i = 1;
  } else if (((at(0) >= u'A' && at(0) <= u'Z') || (at(0) >= u'a' && at(0) <= u'z')) && at(1) == u':') {
    char16_t letter = upper_ascii(at(0));
    // Against "C:\a\", "C:x" continues in "C:\a\" while "D:x" starts at "D:\", because only the
    // drive of `dir` has a known directory.
    if (is_sep(at(2)) || dir.empty() || letter != dir[0])
      res = std::u16string{letter, u':', u'\\'};
    else
      res = dir;
    i = 2;
  } else {
    res = dir;
  }

  while (i < n.size()) {
    while (i < n.size() && is_sep(n[i])) ++i;
    if (i >= n.size()) break;
    size_t start = i;
    while (i < n.size() && !is_sep(n[i])) ++i;
    std::u16string part = n.substr(start, i - start);
    for (char16_t c : part)
      if (bad_char(c)) return false;
    if (part == u".") continue;
    if (part == u"..") {
      if (res.empty()) continue;
      // The search starts before the final backslash: "C:\x\" is cut to "C:\", while "C:\" finds
      // no earlier one and becomes the empty machine level.
      size_t cut = res.size() >= 2 ? res.rfind(u'\\', res.size() - 2) : std::u16string::npos;
      if (cut == std::u16string::npos || cut + 1 < 3)
        res.clear();
      else
        res.resize(cut + 1);
      continue;
    }
    if (res.empty()) return false;
    while (!part.empty() && (part.back() == u' ' || part.back() == u'.')) part.pop_back();
    // Trailing spaces and dots are gone by now, so "a. " counts as "a" and "..." is refused as
    // empty.
    if (part.empty() || part.size() > 255) return false;
    res += part;
    res += u'\\';
  }
  // Only the two backslashes of a UNC prefix are left, with no server behind them.
  if (res.size() == 2) return false;
  *out = res;
  return true;
}

bool add_long_path_prefix(const std::u16string& resolved, std::u16string* out) {
  if (resolved.empty()) return false;
  std::u16string p = resolved.substr(0, resolved.size() - 1);
  if (!p.empty() && p[0] == u'\\')
    *out = u"\\" + std::u16string(u"\\?\\UNC") + p.substr(1);
  else
    *out = u"\\\\?\\" + p;
  return true;
}

bool ansi_path(const std::u16string& resolved, std::string* out) {
  if (resolved.empty()) return false;
  std::u16string p = resolved.substr(0, resolved.size() - 1);
  char buf[260];
  // The length is passed without a terminator, so n counts path bytes only; a result over 259
  // bytes makes the conversion return 0.
  int n = WideCharToMultiByte(CP_ACP, 0, p.data(), static_cast<int>(p.size()), buf, sizeof buf - 1,
                              nullptr, nullptr);
  if (n <= 0) return false;
  out->assign(buf, static_cast<size_t>(n));
  return true;
}
