// text_case.h --- comparing names without regard to case, as the system's atoms and faces are, and as file names are
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// True when the two texts are equal after Unicode case folding.
bool SameTextNoCase(const std::u16string& a, const std::u16string& b);

// A file name's character as names are compared case aside: upper-cased
// alone, one UTF-16 unit at a time, as the file systems of Windows do.
char16_t NameUpper(char16_t c);

// Whether two file names are equal case aside (NameUpper).
bool SameNameNoCase(std::u16string_view a, std::u16string_view b);

// Whether `name` matches `pattern`, case aside: "*" stands for any run of
// characters, "?" for any one, and every other character for itself.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name);

}  // namespace win32
